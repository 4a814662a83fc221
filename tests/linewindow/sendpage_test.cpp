// The page "发送" over a small host: it shows the send options in force,
// a choice of the user's sets them at once, and a change made elsewhere
// (the command line, another page) shows without being set back.
#include "fakelinehost.h"
#include "sendpage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QTest>

// Checks the page against a host that holds the send options and counts the calls that set them.
// Tests read the page through its two button groups, whose ids carry meaning: 0 is text and 1 is
// hex, and a line end button has its LineEnd value as id. The host's count tells a choice of the
// user's from a mere display. The declaration lets LineEnd travel through the data table as a
// column.
Q_DECLARE_METATYPE(LineEnd)

class SendPageTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheOptionsInForce_data();
    void showsTheOptionsInForce();
    void aClickSetsTheOptions();
    void theKeyboardChoosesToo();
    void followsAChangeMadeElsewhere();
};

void SendPageTest::showsTheOptionsInForce_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("end");
    QTest::newRow("text, none") << false << LineEnd::None << "文本" << "无";
    QTest::newRow("hex, cr") << true << LineEnd::Cr << "十六进制" << "CR";
    QTest::newRow("text, lf") << false << LineEnd::Lf << "文本" << "LF";
    QTest::newRow("hex, crlf") << true << LineEnd::CrLf << "十六进制" << "CR LF";
}

void SendPageTest::showsTheOptionsInForce()
{
    QFETCH(bool, hex);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QString, format);
    QFETCH(QString, end);
    FakeLineHost host;
    // The options are in place before the page is built, so the page has to read them while it is
    // constructed; no change signal is sent here.
    host.options = {hex, lineEnd};
    SendPage page(&host, nullptr);
    QCOMPARE(page.formatGroup()->checkedButton()->text(), format);
    QCOMPARE(page.lineEndGroup()->checkedButton()->text(), end);
    // Showing is not choosing.
    QCOMPARE(host.optionsSet, 0);
}

void SendPageTest::aClickSetsTheOptions()
{
    FakeLineHost host;
    SendPage page(&host, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.formatGroup()->button(1), Qt::LeftButton);
    QCOMPARE(host.optionsSet, 1);
    QVERIFY(host.options.hex);
    // A click in one group must hand back the other group's option as it was, since both travel in
    // one SendOptions.
    QCOMPARE(host.options.lineEnd, LineEnd::None);
    QTest::mouseClick(page.lineEndGroup()->button(int(LineEnd::CrLf)), Qt::LeftButton);
    QCOMPARE(host.optionsSet, 2);
    QVERIFY(host.options.hex);
    QCOMPARE(host.options.lineEnd, LineEnd::CrLf);
    // The one already chosen again changes nothing.
    QTest::mouseClick(page.lineEndGroup()->button(int(LineEnd::CrLf)), Qt::LeftButton);
    QCOMPARE(host.optionsSet, 2);
    QTest::mouseClick(page.formatGroup()->button(0), Qt::LeftButton);
    QVERIFY(!host.options.hex);
    QCOMPARE(host.options.lineEnd, LineEnd::CrLf);
}

void SendPageTest::theKeyboardChoosesToo()
{
    FakeLineHost host;
    SendPage page(&host, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QAbstractButton* none = page.lineEndGroup()->button(int(LineEnd::None));
    none->setFocus();
    // An arrow key in an exclusive group moves the focus and the check together, so no click or
    // space is needed.
    QTest::keyClick(none, Qt::Key_Right);
    QCOMPARE(host.options.lineEnd, LineEnd::Cr);
    // The key goes to the button chosen last, because the next step starts from where the focus
    // now is: None, Cr, Lf.
    QTest::keyClick(page.lineEndGroup()->button(int(LineEnd::Cr)), Qt::Key_Right);
    QCOMPARE(host.options.lineEnd, LineEnd::Lf);
    QVERIFY(page.lineEndGroup()->button(int(LineEnd::Lf))->isChecked());
}

void SendPageTest::followsAChangeMadeElsewhere()
{
    FakeLineHost host;
    SendPage page(&host, nullptr);
    host.options = {true, LineEnd::Lf};
    // Writing the field tells nobody, so the signal is sent by hand. The count staying 0 shows
    // that the page does not echo the change back.
    emit host.news.sendOptionsChanged();
    QVERIFY(page.formatGroup()->button(1)->isChecked());
    QVERIFY(page.lineEndGroup()->button(int(LineEnd::Lf))->isChecked());
    QCOMPARE(host.optionsSet, 0);
    // The way back is tried too, so that a page able to follow in one direction only would fail.
    host.options = {false, LineEnd::None};
    emit host.news.sendOptionsChanged();
    QVERIFY(page.formatGroup()->button(0)->isChecked());
    QVERIFY(page.lineEndGroup()->button(int(LineEnd::None))->isChecked());
    QCOMPARE(host.optionsSet, 0);
}

QTEST_MAIN(SendPageTest)
#include "sendpage_test.moc"
