// The Linux backend's calls beyond the line, on a pseudo-terminal: any
// rate read back as set, flow control as the tty holds it and XON/XOFF
// as the other end meets it, and modem-line and break calls that a pty
// cannot carry refused as such rather than taken silently.
#include "modemwatch.h"
#include "platform.h"
#include "portdevice.h"
#include "ptypair.h"

#include <QtTest>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "ttybaud.h"

using comm::DeviceError;
using Flow = comm::LineSettings::Flow;

Q_DECLARE_METATYPE(comm::LineSettings::Flow)

class TestPosixPort : public QObject {
    Q_OBJECT
private slots:
    void anyRateIsSetAndReadBack_data()
    {
        QTest::addColumn<int>("baud");
        QTest::newRow("standard") << 115200;
        QTest::newRow("between the standard ones") << 123456;
        QTest::newRow("slow and odd") << 1234;
    }
    void anyRateIsSetAndReadBack()
    {
        QFETCH(int, baud);
        Pty pty;
        DeviceError error;
        bool claimed = false;
        auto port = comm::CurrentPlatform().open(pty.path, comm::LineSettings(), QDeadlineTimer(5000), &error,
                                                 &claimed);
        QVERIFY2(port, qPrintable(QString::number(int(error.kind))));
        QVERIFY(claimed);
        qint32 actual = 0;
        const DeviceError set = port->setBaudRate(baud, &actual);
        QCOMPARE(set.kind, DeviceError::Kind::None);
        QCOMPARE(actual, baud);
        QCOMPARE(TtyOutputBaud(pty.slave), unsigned(baud));
        QCOMPARE(port->setBaudRate(0, &actual).kind, DeviceError::Kind::SettingRefused);
        port->close(false);
    }

    void modemLinesOnAPtyAreNotSupported()
    {
        Pty pty;
        DeviceError error;
        bool claimed = false;
        auto port = comm::CurrentPlatform().open(pty.path, comm::LineSettings(), QDeadlineTimer(5000), &error,
                                                 &claimed);
        QVERIFY(port);
        QVERIFY(port->isPseudoTerminal());
        const DeviceError set = port->setModemLines(comm::LineDtr, comm::LineDtr);
        QCOMPARE(set.kind, DeviceError::Kind::NotSupported);
        QCOMPARE(set.sysErrno, ENOTTY);
        unsigned lines = 0;
        QCOMPARE(port->modemLines(&lines).kind, DeviceError::Kind::NotSupported);
        int counts[comm::kLineCounts];
        QVERIFY(!port->lineErrorCounts(counts));  // a pty keeps no line errors
        port->close(false);
    }

    // What the tty holds after the line was set, from the other side of
    // it; also after a change back. A pty keeps CRTSCTS without a CTS
    // line to follow.
    void flowControlIsHeldByTheTty_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<bool>("crtscts");
        QTest::addColumn<bool>("xonXoff");
        QTest::newRow("none") << Flow::None << false << false;
        QTest::newRow("RTS/CTS") << Flow::RtsCts << true << false;
        QTest::newRow("XON/XOFF") << Flow::XonXoff << false << true;
    }
    void flowControlIsHeldByTheTty()
    {
        QFETCH(Flow, flow);
        QFETCH(bool, crtscts);
        QFETCH(bool, xonXoff);
        Pty pty;
        comm::PortDevice device;
        comm::LineSettings line;
        line.flow = flow;
        DeviceError error;
        QVERIFY(device.open(pty.path, line, &error));
        auto held = [&] {
            const termios t = LineOf(pty);
            QCOMPARE((t.c_cflag & CRTSCTS) != 0, crtscts);
            QCOMPARE((t.c_iflag & IXON) != 0, xonXoff);
            QCOMPARE((t.c_iflag & IXOFF) != 0, xonXoff);
            QVERIFY(!(t.c_iflag & IXANY));  // any byte would end an XOFF
            if (xonXoff) {
                QCOMPARE(t.c_cc[VSTOP], cc_t(0x13));
                QCOMPARE(t.c_cc[VSTART], cc_t(0x11));
            }
        };
        held();
        // The serial library's setters of another line keep it.
        line.baud = 115200;
        line.stop = comm::LineSettings::Stop::Two;
        QVERIFY(device.setLine(line, &error));
        held();
        comm::LineSettings none;
        QVERIFY(device.setLine(none, &error));
        const termios t = LineOf(pty);
        QVERIFY(!(t.c_cflag & CRTSCTS));
        QVERIFY(!(t.c_iflag & (IXON | IXOFF)));
    }

    // The other end's XOFF holds back what goes out until its XON; without
    // XON/XOFF the same byte is data like any other and nothing waits.
    void xoffFromThePeerPausesOutput_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::newRow("XON/XOFF") << Flow::XonXoff;
        QTest::newRow("none") << Flow::None;
    }
    void xoffFromThePeerPausesOutput()
    {
        QFETCH(Flow, flow);
        Pty pty;
        comm::PortDevice device;
        comm::LineSettings line;
        line.flow = flow;
        DeviceError error;
        QVERIFY(device.open(pty.path, line, &error));
        // The byte after the XOFF arriving tells that the XOFF was taken.
        QVERIFY(pty.Write(QByteArray("\x13m")));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += device.read(100)).endsWith('m'), 15000);
        QVERIFY(device.write("abc", &error));
        if (flow == Flow::XonXoff) {
            QCOMPARE(got, QByteArray("m"));  // the XOFF is the tty's, not data
            QCOMPARE(pty.Drain(300), QByteArray());
            QVERIFY(pty.Write(QByteArray("\x11")));
        } else {
            QCOMPARE(got, QByteArray("\x13m"));
        }
        QCOMPARE(pty.ReadExactly(3), QByteArray("abc"));
    }

    // A pty has neither modem lines nor break: refused, not pretended. An
    // open that is to lower DTR and RTS still opens it.
    // With prompt input a write is on the line before the caller returns
    // to the event loop (a peer that answers each block waits for it);
    // the loop does not run here, so a write left for its next turn
    // never comes.
    void promptInputWritesAtOnce()
    {
        Pty pty;
        comm::PortDevice device;
        comm::LineSettings line;
        line.baud = 115200;
        QVERIFY(device.open(pty.path, line, nullptr));
        device.setPromptInput(true);
        QByteArray block(1029, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        DeviceError error;
        QVERIFY(device.write(block, &error));
        QByteArray got;
        while (got.size() < block.size()) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, qsizetype(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        QVERIFY(got == block);
        device.setPromptInput(false);
        device.close();
    }

    void ptyHasNoBreakAndNoModemLines()
    {
        Pty pty;
        comm::PortDevice device;
        device.setModemLinesAtOpen(0);
        DeviceError error;
        QVERIFY(device.open(pty.path, comm::LineSettings(), &error));
        QCOMPARE(device.setBreak(true).kind, DeviceError::Kind::NotSupported);
        QCOMPARE(device.sendBreak(250).kind, DeviceError::Kind::NotSupported);
        QVERIFY(!device.breakOn());
        comm::ModemWatch watch(&device);
        watch.start();
        QVERIFY(!watch.known());
        QVERIFY(device.write("ok", &error));
        QCOMPARE(pty.ReadExactly(2), QByteArray("ok"));
    }

    void claimRefusalIsAKind()
    {
        DeviceError error;
        bool claimed = false;
        auto port = comm::CurrentPlatform().open(QStringLiteral("/nonexistent/ttyX"), comm::LineSettings(),
                                                 QDeadlineTimer(5000), &error, &claimed);
        QVERIFY(!port);
        QVERIFY(!claimed);
        QCOMPARE(error.kind, DeviceError::Kind::NotFound);
        QCOMPARE(error.sysErrno, ENOENT);
        QCOMPARE(error.path, QStringLiteral("/nonexistent/ttyX"));
    }
};

QTEST_GUILESS_MAIN(TestPosixPort)
#include "comm_posixport.moc"
