// The serial component's flow control, DTR and RTS, break and modem
// lines: over the device test's own backend, which sees every call in
// order and has the modem lines a pty lacks, and on a pty for what a
// real tty shows.
#include "errors.h"
#include "fakeplatform.h"
#include "mscomm.h"
#include "portmap.h"
#include "ptypair.h"
#include "serialcontrol.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// The message of the refusal `call` throws; empty when it throws none.
QString Refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const fw::DispatchError& e) {
        return e.message();
    }
    return {};
}

const QString kFake = QStringLiteral("/dev/fakeS0");

} // namespace

class TestCommLines : public QObject {
    Q_OBJECT
private slots:
    void init() { comm::SetPortPath(4, kFake); }
    void cleanup() { comm::ResetPortPaths(); }

    void handshakingIsOnTheLine()
    {
        FakePlatform platform;
        SerialControl control;
        control.setCommPort(4);
        // Chosen while closed: the open runs with it.
        control.setHandshaking(SerialControl::HandshakeRtsCts);
        control.setPortOpen(true);
        QCOMPARE(platform.port->lines.size(), 1);
        QCOMPARE(platform.port->lines.last().flow, comm::LineSettings::Flow::RtsCts);
        QCOMPARE(control.settings(), QStringLiteral("9600,n,8,1"));  // not part of the text

        // At once on the open port; a new Settings string keeps it.
        control.setHandshaking(SerialControl::HandshakeXonXoff);
        QCOMPARE(platform.port->lines.last().flow, comm::LineSettings::Flow::XonXoff);
        control.setSettings(QStringLiteral("19200,e,7,1"));
        QCOMPARE(platform.port->lines.last().baud, 19200);
        QCOMPARE(platform.port->lines.last().flow, comm::LineSettings::Flow::XonXoff);

        // No such mode: refused, nothing reaches the line.
        const qsizetype sets = platform.port->lines.size();
        for (short bad : {short(3), short(-1)}) {
            QVERIFY(Refusal([&] { control.setHandshaking(bad); }).contains(QString::number(bad)));
            QCOMPARE(control.handshaking(), short(SerialControl::HandshakeXonXoff));
        }
        QCOMPARE(platform.port->lines.size(), sets);

        control.setHandshaking(SerialControl::HandshakeNone);
        QCOMPARE(platform.port->lines.last().flow, comm::LineSettings::Flow::None);

        // The wrapper reaches the same property.
        CMscomm comm;
        comm.Attach(&control, 1002, nullptr);
        comm.SetHandshaking(2);
        QCOMPARE(comm.GetHandshaking(), short(2));
        QCOMPARE(platform.port->lines.last().flow, comm::LineSettings::Flow::RtsCts);
    }

    // What the tty holds, seen from the other side of it.
    void handshakingOnAPty()
    {
        Pty pty;
        comm::SetPortPath(5, pty.path);
        SerialControl control;
        control.setCommPort(5);
        control.setPortOpen(true);
        QVERIFY(!(LineOf(pty).c_iflag & IXON));
        control.setHandshaking(SerialControl::HandshakeXonXoff);
        QVERIFY(LineOf(pty).c_iflag & IXON);
        control.setHandshaking(SerialControl::HandshakeRtsCts);
        QVERIFY(!(LineOf(pty).c_iflag & IXON));
        QVERIFY(LineOf(pty).c_cflag & CRTSCTS);
        control.setPortOpen(false);
    }

    // Chosen while closed: lowered before the line at the next open. While
    // open: at the device before the next byte that goes out.
    void dtrAndRtsReachTheDeviceInOrder()
    {
        FakePlatform platform;
        SerialControl control;
        CMscomm comm;
        comm.Attach(&control, 1002, nullptr);
        control.setCommPort(4);
        comm.SetDTREnable(false);
        QVERIFY(!comm.GetDTREnable());
        QVERIFY(comm.GetRTSEnable());
        QVERIFY(platform.calls.isEmpty());
        control.setPortOpen(true);
        QCOMPARE(platform.calls, (QStringList{"modem DTR=0", "line 9600"}));

        comm.SetRTSEnable(false);
        control.output(QByteArray("a"));
        control.setDtrEnable(true);
        control.output(QByteArray("b"));
        QCOMPARE(platform.calls.mid(2), (QStringList{"modem RTS=0", "write a", "modem DTR=1", "write b"}));
        QVERIFY(!control.rtsEnable());
        QCOMPARE(platform.port->modem, unsigned(comm::LineDtr));

        // The next open starts from the choice now.
        control.setPortOpen(false);
        platform.calls.clear();
        control.setPortOpen(true);
        QCOMPARE(platform.calls, (QStringList{"modem RTS=0", "line 9600"}));
    }

    // A device without modem lines keeps the choice quietly: there is no
    // line to set, and the next device may have them.
    void dtrOnADeviceWithoutModemLines()
    {
        FakePlatform platform;
        platform.hasModemLines = false;
        SerialControl control;
        control.setCommPort(4);
        control.setPortOpen(true);
        QCOMPARE(Refusal([&] { control.setDtrEnable(false); }), QString());
        QVERIFY(!control.dtrEnable());
        unsigned lines = 0;
        QVERIFY(!control.modemLines(&lines));
    }

    void breakIsTimedAndRefusedWhereItCannotBe()
    {
        FakePlatform platform;
        SerialControl control;
        control.setCommPort(4);
        QVERIFY(Refusal([&] { control.sendBreak(250); }).contains(QStringLiteral("串口未打开")));
        control.setPortOpen(true);
        for (int bad : {0, -5, 10001}) {
            const QString why = Refusal([&] { control.sendBreak(bad); });
            QVERIFY2(why.contains(QStringLiteral("1 到 10000")), qPrintable(why));
        }
        QCOMPARE(platform.port->breaks, QList<bool>{});

        control.sendBreak(10);  // returns with the break on
        QCOMPARE(platform.port->breaks, QList<bool>{true});
        QTRY_COMPARE_WITH_TIMEOUT(platform.port->breaks, (QList<bool>{true, false}), 10000);
        control.sendBreak(10000);
        control.setPortOpen(false);  // ends it
        QCOMPARE(platform.calls.mid(platform.calls.size() - 2), (QStringList{"break off", "close"}));

        platform.hasBreak = false;
        control.setPortOpen(true);
        const QString why = Refusal([&] { control.sendBreak(250); });
        QVERIFY2(why.contains(QStringLiteral("不能发送 Break")) && why.contains(kFake), qPrintable(why));
    }

    void breakOnAPtyIsRefused()
    {
        Pty pty;
        comm::SetPortPath(5, pty.path);
        SerialControl control;
        control.setCommPort(5);
        control.setPortOpen(true);
        const QString why = Refusal([&] { control.sendBreak(250); });
        QVERIFY2(why.contains(QStringLiteral("不能发送 Break")) && why.contains(pty.path), qPrintable(why));
    }

    // Followed while something listens; told at an open and a close at
    // once, and a change of the other end by the poll (the bound is
    // generous: the poll runs every 25 ms).
    void modemLinesAreFollowed()
    {
        FakePlatform platform;
        SerialControl control;
        control.setCommPort(4);
        QSignalSpy changed(&control, &SerialControl::modemLinesChanged);
        unsigned lines = 0;
        QVERIFY(!control.modemLines(&lines));
        control.setPortOpen(true);
        QCOMPARE(changed.size(), 1);
        QVERIFY(control.modemLines(&lines));
        QCOMPARE(lines, unsigned(comm::LineDtr | comm::LineRts));

        platform.port->modem |= comm::LineCts | comm::LineDcd;
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
        QVERIFY(control.modemLines(&lines));
        QCOMPARE(lines & (comm::LineCts | comm::LineDsr | comm::LineDcd | comm::LineRi),
                 unsigned(comm::LineCts | comm::LineDcd));

        control.setPortOpen(false);
        QCOMPARE(changed.size(), 3);
        QVERIFY(!control.modemLines(&lines));
    }

    void modemLinesOfAPtyAreUnknown()
    {
        Pty pty;
        comm::SetPortPath(5, pty.path);
        SerialControl control;
        control.setCommPort(5);
        QSignalSpy changed(&control, &SerialControl::modemLinesChanged);
        control.setPortOpen(true);
        unsigned lines = 0;
        QVERIFY(!control.modemLines(&lines));
        QTest::qWait(100);  // polls run: still unknown, nothing to tell
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_MAIN(TestCommLines)
#include "comm_lines.moc"
