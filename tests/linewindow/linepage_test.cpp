// The page "线路" on its own, with a small host of the test's around a
// real serial component: on a pty, and over the device test's own
// backend where the page must show modem lines a pty lacks.
#include "fakelinehost.h"
#include "fakeplatform.h"
#include "linepage.h"
#include "modalscript.h"
#include "portmap.h"
#include "ptypair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// What the main window does for the page: a chosen rate goes on the line
// and is told as a change of the settings.
class TestHost : public FakeLineHost {
public:
    TestHost() : FakeLineHost(6) {}

    bool chooseBaudRate(qint32 baud) override
    {
        chosen << baud;
        QStringList fields = control.settings().split(QLatin1Char(','));
        fields[0] = QString::number(baud);
        control.setSettings(fields.join(QLatin1Char(',')));
        emit news.settingsChanged();
        return true;
    }

    QList<qint32> chosen;
};

template <typename T>
T* Part(QWidget& page, const char* name)
{
    T* w = page.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no %s on the page", name);
    return w;
}

QString Lamps(QWidget& page)
{
    QStringList out;
    for (const char* n : {"lampCTS", "lampDSR", "lampDCD", "lampRI"})
        out << Part<QLabel>(page, n)->text();
    return out.join(u' ');
}

// Answers the one box that opens with OK, keeping its text.
struct OneBox {
    QString text;
    ModalScript script{{[this](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        text = box->text();
        box->accept();
    }}};
};

} // namespace

class TestLinePage : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { comm::ResetPortPaths(); }

    void badRatesAreRefusedByThePage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("letters") << "abc" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-1" << true;
        QTest::newRow("above the range") << "12000001" << false;
        QTest::newRow("below the range") << "49" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a fraction") << "9600.5" << true;
    }
    void badRatesAreRefusedByThePage()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        Pty pty;
        TestHost host;
        host.open(pty.path);
        LinePage page(&host, nullptr);
        page.show();
        QCOMPARE(Part<QLabel>(page, "actualRate")->text(), QStringLiteral("9600"));

        auto* box = Part<QComboBox>(page, "rateBox");
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        if (typed.isEmpty())
            box->lineEdit()->clear();
        OneBox answer;
        if (byEnter)
            QTest::keyClick(box, Qt::Key_Return);  // where a real key goes: the box holds the focus
        else
            QTest::mouseClick(Part<QPushButton>(page, "applyRate"), Qt::LeftButton);
        QVERIFY(answer.script.Finished());
        QVERIFY(!answer.script.RejectedAny());
        QVERIFY2(answer.text.contains(QStringLiteral("50 到 12000000")), qPrintable(answer.text));
        QVERIFY(host.chosen.isEmpty());
        QCOMPARE(host.control.settings(), QStringLiteral("9600,n,8,1"));
        QCOMPARE(Part<QLabel>(page, "actualRate")->text(), QStringLiteral("9600"));
    }

    // A rate of the list or any typed one goes to the host; the page
    // shows the rate the driver holds, and "—" while closed.
    void goodRatesReachTheHost()
    {
        Pty pty;
        TestHost host;
        LinePage page(&host, nullptr);
        page.show();
        auto* actual = Part<QLabel>(page, "actualRate");
        QCOMPARE(actual->text(), QStringLiteral("—"));
        host.open(pty.path);
        QCOMPARE(actual->text(), QStringLiteral("9600"));

        auto* box = Part<QComboBox>(page, "rateBox");
        const int listed = box->findText(QStringLiteral("921600"));
        QVERIFY(listed >= 0);
        QVERIFY(box->findText(QStringLiteral("4000000")) >= 0);
        box->setCurrentIndex(listed);
        QTest::mouseClick(Part<QPushButton>(page, "applyRate"), Qt::LeftButton);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral(" 250000 "));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(host.chosen, (QList<qint32>{921600, 250000}));
        QCOMPARE(actual->text(), QStringLiteral("250000"));

        host.close();
        QCOMPARE(actual->text(), QStringLiteral("—"));
    }

    void flowAndControlLinesReachTheControl()
    {
        Pty pty;
        TestHost host;
        host.open(pty.path);
        LinePage page(&host, nullptr);
        page.show();
        auto* flow = Part<QComboBox>(page, "flowBox");
        QCOMPARE(flow->currentText(), QStringLiteral("无"));
        const int xon = flow->findText(QStringLiteral("XON/XOFF"), Qt::MatchStartsWith);
        QVERIFY(xon >= 0);
        flow->setCurrentIndex(xon);
        emit flow->activated(xon);  // as a user's choice in the list
        QCOMPARE(host.control.handshaking(), short(SerialControl::HandshakeXonXoff));
        QVERIFY(LineOf(pty).c_iflag & IXON);

        auto* dtr = Part<QCheckBox>(page, "dtrBox");
        auto* rts = Part<QCheckBox>(page, "rtsBox");
        QVERIFY(dtr->isChecked() && rts->isChecked());
        QTest::mouseClick(dtr, Qt::LeftButton);
        QVERIFY(!host.control.dtrEnable());
        QVERIFY(host.control.rtsEnable());
        QTest::mouseClick(rts, Qt::LeftButton);
        QVERIFY(!host.control.rtsEnable());
        QTest::mouseClick(dtr, Qt::LeftButton);
        QVERIFY(host.control.dtrEnable());
    }

    // Over a backend with modem lines: the boxes act on the open device
    // at once, and the lamps show the lines the other end sets.
    void linesOfADeviceThatHasThem()
    {
        FakePlatform platform;
        TestHost host;
        host.open(QStringLiteral("/dev/fakeL0"));
        LinePage page(&host, nullptr);
        page.show();
        QCOMPARE(Lamps(page), QStringLiteral("○ CTS ○ DSR ○ DCD ○ RI"));

        platform.port->modem |= comm::LineCts | comm::LineDcd;
        // The poll runs every 25 ms; the bound is generous.
        QTRY_COMPARE_WITH_TIMEOUT(Lamps(page), QStringLiteral("● CTS ○ DSR ● DCD ○ RI"), 10000);
        QVERIFY(Part<QLabel>(page, "lampCTS")->styleSheet() != Part<QLabel>(page, "lampDSR")->styleSheet());

        QTest::mouseClick(Part<QCheckBox>(page, "rtsBox"), Qt::LeftButton);
        QCOMPARE(platform.port->calls.last(), QStringLiteral("modem RTS=0"));

        QTest::mouseClick(Part<QPushButton>(page, "sendBreak"), Qt::LeftButton);
        QCOMPARE(platform.port->breaks, QList<bool>{true});
        QCOMPARE(Part<QSpinBox>(page, "breakMs")->value(), 250);

        host.close();
        QCOMPARE(Lamps(page), QStringLiteral("— CTS — DSR — DCD — RI"));
    }

    // A pty has neither modem lines nor break: "—", and a refusal shown.
    void ptyShowsNoLinesAndRefusesBreak()
    {
        Pty pty;
        TestHost host;
        LinePage page(&host, nullptr);
        page.show();
        QCOMPARE(Lamps(page), QStringLiteral("— CTS — DSR — DCD — RI"));
        host.open(pty.path);
        QTest::qWait(100);  // polls run; still nothing known
        QCOMPARE(Lamps(page), QStringLiteral("— CTS — DSR — DCD — RI"));

        OneBox answer;
        QTest::mouseClick(Part<QPushButton>(page, "sendBreak"), Qt::LeftButton);
        QVERIFY(answer.script.Finished());
        QVERIFY2(answer.text.contains(QStringLiteral("不能发送 Break")), qPrintable(answer.text));
    }
};

QTEST_MAIN(TestLinePage)
#include "linepage_test.moc"
