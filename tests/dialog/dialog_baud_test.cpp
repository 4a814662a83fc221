// Rates beyond the baud box's list, chosen from outside the box (the
// command line at start-up): the box, the settings string and the rate the
// line really runs at, also when chosen on an open port.
#include "dialogfixture.h"
#include "fakeplatform.h"
#include "ttybaud.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

const QStringList kListed = {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200"};

QStringList Items(const CtavoDlg& d)
{
    QStringList items;
    for (int i = 0; i < d.m_comboBaud.GetCount(); ++i) {
        QString text;
        d.m_comboBaud.GetLBText(i, text);
        items << text;
    }
    return items;
}

QString Selected(const CtavoDlg& d)
{
    QString text;
    d.m_comboBaud.GetLBText(d.m_comboBaud.GetCurSel(), text);
    return text;
}

} // namespace

class DialogBaudTest : public QObject {
    Q_OBJECT
private slots:
    void startRateIsInForce_data();
    void startRateIsInForce();
    void addedItemIsReplaced();
    void outOfRangeChangesNothing_data();
    void outOfRangeChangesNothing();
    void choiceWhileOpenReconfigures_data();
    void choiceWhileOpenReconfigures();
    void refusedRateKeepsTheOld_data();
    void refusedRateKeepsTheOld();
    void roundedRateIsReadBack();
};

void DialogBaudTest::startRateIsInForce_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("index");  // of the selected item
    QTest::newRow("above the list") << 921600 << 10;
    QTest::newRow("non-standard") << 1234567 << 10;
    QTest::newRow("non-standard, low") << 250000 << 10;
    QTest::newRow("slowest") << 50 << 10;
    QTest::newRow("fastest") << 12000000 << 10;
    QTest::newRow("listed, last") << 115200 << 9;
    QTest::newRow("listed, first") << 1200 << 0;
}

void DialogBaudTest::startRateIsInForce()
{
    QFETCH(int, rate);
    QFETCH(int, index);
    DialogFixture f;
    f.Build();
    f.dlg->m_nStartBaud = rate;
    QVERIFY(f.dlg->Create());
    CtavoDlg& d = *f.dlg;

    QStringList want = kListed;
    if (index == kListed.size())
        want << QString::number(rate);
    QCOMPARE(Items(d), want);
    QCOMPARE(d.m_comboBaud.GetCurSel(), index);

    f.OpenPort();
    QVERIFY2(f.boxes.empty(), qPrintable(f.boxes.empty() ? QString() : f.boxes[0].text));
    QCOMPARE(d.m_strSettings, QStringLiteral("%1,n,8,1").arg(rate));
    QCOMPARE(f.Serial()->settings(), d.m_strSettings);
    QCOMPARE(TtyOutputBaud(f.pty.slave), unsigned(rate));
    QCOMPARE(f.Serial()->actualBaudRate(), qint32(rate));
    f.pty.Write("r");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 1; }));
}

void DialogBaudTest::addedItemIsReplaced()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    struct Step {
        qint32 rate;
        QString added;  // the item after the ten, empty for none
        QString selected;
    };
    const Step steps[] = {
        {921600, "921600", "921600"},
        {1234567, "1234567", "1234567"},  // replaces it: one added item at most
        {57600, "1234567", "57600"},       // a listed rate keeps the added item
        {1234567, "1234567", "1234567"},   // chosen again: still one
        {500000, "500000", "500000"},
    };
    for (const Step& s : steps) {
        QVERIFY(d.ChooseBaudRate(s.rate));
        QStringList want = kListed;
        if (!s.added.isEmpty())
            want << s.added;
        QCOMPARE(Items(d), want);
        QCOMPARE(Selected(d), s.selected);
    }
    f.OpenPort();
    QCOMPARE(d.m_strSettings, QStringLiteral("500000,n,8,1"));
    QCOMPARE(TtyOutputBaud(f.pty.slave), 500000u);
    QVERIFY(f.boxes.empty());
}

void DialogBaudTest::outOfRangeChangesNothing_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {0, -1, 49, 12000001})
        QTest::addRow("%d", rate) << rate;
}

void DialogBaudTest::outOfRangeChangesNothing()
{
    QFETCH(int, rate);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QVERIFY(d.ChooseBaudRate(250000));
    f.OpenPort();
    QVERIFY(!d.ChooseBaudRate(rate));
    QCOMPARE(Items(d), kListed + QStringList{"250000"});
    QCOMPARE(Selected(d), QStringLiteral("250000"));
    QCOMPARE(TtyOutputBaud(f.pty.slave), 250000u);
    QVERIFY(f.PortOpen());
    QVERIFY(f.boxes.empty());
}

void DialogBaudTest::choiceWhileOpenReconfigures_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("listed to above the list") << 19200 << 921600;
    QTest::newRow("listed to non-standard") << 19200 << 1234567;
    QTest::newRow("non-standard to non-standard") << 1234567 << 250000;
    QTest::newRow("non-standard to listed") << 1234567 << 9600;
}

void DialogBaudTest::choiceWhileOpenReconfigures()
{
    QFETCH(int, from);
    QFETCH(int, to);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QVERIFY(d.ChooseBaudRate(from));
    // The parity chosen before the open stays in the settings string.
    d.m_comboParity.SetCurSel(2);
    f.OpenPort();
    QCOMPARE(TtyOutputBaud(f.pty.slave), unsigned(from));

    // Bytes on their way while the port is reopened: none may be lost.
    const QByteArray before("before\x01\xfe", 8);
    f.pty.Write(before);
    QElapsedTimer took;
    took.start();
    QVERIFY(d.ChooseBaudRate(to));
    const qint64 ms = took.elapsed();

    QVERIFY2(f.boxes.empty(), qPrintable(f.boxes.empty() ? QString() : f.boxes[0].text));
    QVERIFY(f.PortOpen());
    QCOMPARE(Selected(d), QString::number(to));
    QCOMPARE(d.m_strSettings, QStringLiteral("%1,e,8,1").arg(to));
    QCOMPARE(f.Serial()->settings(), d.m_strSettings);
    QCOMPARE(TtyOutputBaud(f.pty.slave), unsigned(to));
    QCOMPARE(f.Serial()->actualBaudRate(), qint32(to));
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    // The reconfiguration's pause, as after a choice in the box.
    QVERIFY2(ms >= 290, qPrintable(QStringLiteral("took %1 ms").arg(ms)));

    const QByteArray after("after");
    f.pty.Write(after);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == before.size() + after.size(); }));
    QCOMPARE(d.m_strReceive.str(), QString::fromLatin1(before + after));
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("back"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(4), QByteArray("back"));
}

// A driver that refuses the rate: said in a box, and the old rate stays in
// force on the open port and selected in the box.
void DialogBaudTest::refusedRateKeepsTheOld_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("listed rate kept") << 19200 << 3000000 << kListed;
    QTest::newRow("added item kept") << 250000 << 1234567 << kListed + QStringList{"250000"};
    QTest::newRow("listed refused") << 1234567 << 115200 << kListed + QStringList{"1234567"};
}

void DialogBaudTest::refusedRateKeepsTheOld()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, items);
    FakePlatform platform;
    platform.driverRate = [to](qint32 rate) { return rate == to ? 0 : rate; };
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QVERIFY(d.ChooseBaudRate(from));
    f.OpenPort();
    QVERIFY(platform.port);

    QVERIFY(!d.ChooseBaudRate(to));
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].caption, QStringLiteral("波特率"));
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("串口驱动不支持波特率 %1（Invalid argument）").arg(to)),
             qPrintable(f.boxes[0].text));
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("仍使用原来的波特率 %1").arg(from)), qPrintable(f.boxes[0].text));
    QCOMPARE(Items(d), items);
    QCOMPARE(Selected(d), QString::number(from));
    QVERIFY(f.PortOpen());
    QCOMPARE(platform.opened.size(), 1);  // not reopened
    QCOMPARE(f.Serial()->settings(), QStringLiteral("%1,n,8,1").arg(from));
    QCOMPARE(platform.port->lines.last().baud, qint32(from));  // put back on the line
    QCOMPARE(f.Serial()->actualBaudRate(), qint32(from));

    // The next open runs at the old rate too.
    f.Click(IDC_BUTTON_OPENPORT);
    f.OpenPort();
    QCOMPARE(platform.port->heldRate, qint32(from));
}

// A driver that rounds: the box and the settings string keep the rate
// asked, the control tells the rate the line runs at.
void DialogBaudTest::roundedRateIsReadBack()
{
    FakePlatform platform;
    platform.driverRate = [](qint32 rate) { return rate / 1000 * 1000; };
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QVERIFY(d.ChooseBaudRate(1234567));
    f.OpenPort();
    QCOMPARE(f.Serial()->settings(), QStringLiteral("1234567,n,8,1"));
    QCOMPARE(f.Serial()->actualBaudRate(), 1234000);

    QVERIFY(d.ChooseBaudRate(2500001));  // while open
    QVERIFY2(f.boxes.empty(), qPrintable(f.boxes.empty() ? QString() : f.boxes[0].text));
    QCOMPARE(Selected(d), QStringLiteral("2500001"));
    QCOMPARE(d.m_strSettings, QStringLiteral("2500001,n,8,1"));
    QCOMPARE(f.Serial()->actualBaudRate(), 2500000);
}

QTEST_MAIN(DialogBaudTest)
#include "dialog_baud_test.moc"
