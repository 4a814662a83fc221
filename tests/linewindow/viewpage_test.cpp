// The page "显示" over the fake main window: each box switches its view
// option, and a switch made elsewhere (the system menu) ticks the box.
#include "fakelinehost.h"
#include "viewpage.h"

#include <QCheckBox>
#include <QTest>

class ViewPageTest : public QObject {
    Q_OBJECT
private slots:
    void boxesFollowTheOptionsBothWays();
};

void ViewPageTest::boxesFollowTheOptionsBothWays()
{
    FakeLineHost host;
    host.setViewOption(fw::ViewOption::EventMarks, true);   // on before the page exists
    ViewPage page(&host);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const struct {
        const char* name;
        const char* text;
        fw::ViewOption option;
    } boxes[] = {
        {"arrivalTimes", "到达时间", fw::ViewOption::ArrivalTimes},
        {"eventMarks", "事件标记", fw::ViewOption::EventMarks},
        {"colourEscapes", "颜色转义", fw::ViewOption::ColourEscapes},
    };
    for (const auto& b : boxes) {
        auto* box = page.findChild<QCheckBox*>(QLatin1String(b.name));
        QVERIFY(box);
        QCOMPARE(box->text(), QString::fromUtf8(b.text));
        const bool start = host.viewOption(b.option);
        QCOMPARE(box->isChecked(), start);
        box->click();
        QCOMPARE(host.viewOption(b.option), !start);
        QCOMPARE(box->isChecked(), !start);
        // From elsewhere: the box follows, and nothing is switched back.
        host.setViewOption(b.option, start);
        QCOMPARE(box->isChecked(), start);
        QCOMPARE(host.viewOption(b.option), start);
    }
    // Each box switched its own option only.
    QCOMPARE(host.viewOptions, 1u << unsigned(fw::ViewOption::EventMarks));
}

QTEST_MAIN(ViewPageTest)
#include "viewpage_test.moc"
