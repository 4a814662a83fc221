// The device's state machine over a backend of the test's own: what a pty
// cannot show (a modem-line call reaching the platform, a loss that the
// serial library reports instead of the read's end).
#include "fakeplatform.h"
#include "modemwatch.h"
#include "portdevice.h"

#include <QSignalSpy>
#include <QtTest>

using comm::DeviceError;
using comm::PortDevice;

namespace {

// A device node that tells a return apart from the one that went.
comm::DeviceNode Node(quint64 n)
{
    comm::DeviceNode node;
    node.id[0] = n;
    node.valid = true;
    return node;
}

} // namespace

class TestFakePlatform : public QObject {
    Q_OBJECT
private slots:
    void modemLinesAndBreakReachThePlatform()
    {
        FakePlatform platform;
        PortDevice device;
        // Closed: refused in the layer, nothing reaches the platform.
        QCOMPARE(device.setModemLines(comm::LineDtr, 0).kind, DeviceError::Kind::NotOpen);
        QCOMPARE(device.setBreak(true).kind, DeviceError::Kind::NotOpen);
        unsigned lines = 0;
        QCOMPARE(device.modemLines(&lines).kind, DeviceError::Kind::NotOpen);
        QVERIFY(platform.opened.isEmpty());

        QVERIFY(device.open(QStringLiteral("/dev/fake0"), comm::LineSettings(), nullptr));
        QCOMPARE(platform.opened, QStringList{QStringLiteral("/dev/fake0")});
        FakePort* port = platform.port;
        QVERIFY(port);

        QVERIFY(!device.setModemLines(comm::LineDtr, 0).failed());
        QVERIFY(!device.setModemLines(comm::LineRts | comm::LineDtr, comm::LineRts).failed());
        QCOMPARE(port->modemCalls.size(), 2);
        QCOMPARE(port->modemCalls[0], qMakePair(unsigned(comm::LineDtr), 0u));
        QVERIFY(!device.modemLines(&lines).failed());
        QCOMPARE(lines, unsigned(comm::LineRts));
        QVERIFY(!device.setBreak(true).failed());
        QVERIFY(!device.setBreak(false).failed());
        QCOMPARE(port->breaks, (QList<bool>{true, false}));

        DeviceError error;
        QVERIFY(device.write("hi", &error));
        QCOMPARE(port->written, QByteArray("hi"));

        QPointer<FakePort> watched = port;
        device.close();
        QVERIFY(!watched);  // the layer lets the platform's port go at its close
        QCOMPARE(platform.closes, QList<bool>{false});
        QCOMPARE(device.setModemLines(comm::LineDtr, comm::LineDtr).kind, DeviceError::Kind::NotOpen);
    }

    // The serial library's report of a loss: the bytes read before still
    // come, the system's words are kept for the message, and the platform
    // is told the device is gone (nothing handed over or put back).
    void lossReportedByTheBackend()
    {
        FakePlatform platform;
        PortDevice device;
        device.setReconnects(false);
        QVERIFY(device.open(QStringLiteral("/dev/fake1"), comm::LineSettings(), nullptr));
        QPointer<FakePort> port = platform.port;
        QSignalSpy vanished(&device, &PortDevice::vanished);
        QSignalSpy ready(&device, &PortDevice::readyRead);
        port->send("before");
        QTRY_COMPARE(ready.size(), 1);  // from an event of its own
        QCOMPARE(device.bytesAvailable(), qint64(6));

        port->loseDevice(QStringLiteral("The device was removed"));
        QVERIFY(device.lossNoticed());
        QCOMPARE(device.lossError().kind, DeviceError::Kind::Unplugged);
        QCOMPARE(device.lossError().system, QStringLiteral("The device was removed"));
        QTRY_COMPARE(vanished.size(), 1);
        QCOMPARE(device.state(), PortDevice::State::Draining);
        QVERIFY(!port);  // released at once
        QCOMPARE(platform.closes, QList<bool>{true});
        QCOMPARE(device.read(100), QByteArray("before"));

        device.finishLoss();
        QCOMPARE(device.state(), PortDevice::State::Closed);
        DeviceError error;
        QVERIFY(!device.write("x", &error));
        QCOMPARE(error.kind, DeviceError::Kind::NotOpen);
    }

    // The system raises DTR and RTS at every open; a board resets on the
    // edge. Those to be low go low before anything else reaches the
    // device, at the open and again at a return; with both to be raised,
    // nothing is added to what the system does.
    void dtrAndRtsAtOpenComeFirst_data()
    {
        QTest::addColumn<unsigned>("raised");
        QTest::addColumn<QStringList>("first");
        QTest::newRow("both low") << 0u << QStringList{"modem DTR=0 RTS=0", "line 115200"};
        QTest::newRow("DTR low") << unsigned(comm::LineRts) << QStringList{"modem DTR=0", "line 115200"};
        QTest::newRow("RTS low") << unsigned(comm::LineDtr) << QStringList{"modem RTS=0", "line 115200"};
        QTest::newRow("both raised") << unsigned(comm::LineDtr | comm::LineRts) << QStringList{"line 115200"};
    }
    void dtrAndRtsAtOpenComeFirst()
    {
        QFETCH(unsigned, raised);
        QFETCH(QStringList, first);
        FakePlatform platform;
        PortDevice device;
        device.setModemLinesAtOpen(raised);
        device.setWatchInterval(5);
        comm::LineSettings line;
        line.baud = 115200;
        line.flow = comm::LineSettings::Flow::XonXoff;
        QVERIFY(device.open(QStringLiteral("/dev/fake3"), line, nullptr));
        DeviceError error;
        QVERIFY(device.write("x", &error));
        QCOMPARE(platform.port->calls, first + QStringList{"write x"});
        QCOMPARE(platform.port->modem, raised);

        // Lost and back: the new open of the device starts the same way.
        platform.nodeNow = Node(1);
        QSignalSpy vanished(&device, &PortDevice::vanished);
        QSignalSpy returned(&device, &PortDevice::returned);
        platform.port->loseDevice(QStringLiteral("gone"));
        QTRY_COMPARE(vanished.size(), 1);
        device.finishLoss();
        QCOMPARE(device.state(), PortDevice::State::Waiting);
        platform.nodeNow = Node(2);
        QTRY_COMPARE(returned.size(), 1);
        QCOMPARE(platform.opened.size(), 2);
        QVERIFY(device.write("y", &error));
        QCOMPARE(platform.port->calls, first + QStringList{"write y"});
        QVERIFY(platform.port->lines.last() == line);  // the flow control too
    }

    // Prompt input reaches the backend's reader when set, and every later
    // open of the device (a reopen, a return after a loss) starts with it,
    // until it is turned off.
    void promptInputReachesEveryOpen()
    {
        FakePlatform platform;
        PortDevice device;
        device.setWatchInterval(5);
        device.setPromptInput(true);  // closed: kept for the open
        QVERIFY(device.open(QStringLiteral("/dev/fake5"), comm::LineSettings(), nullptr));
        QVERIFY(platform.port->in.prompt);
        device.close();
        QVERIFY(device.open(QStringLiteral("/dev/fake5"), comm::LineSettings(), nullptr));
        QVERIFY(platform.port->in.prompt);

        platform.nodeNow = Node(1);
        QSignalSpy vanished(&device, &PortDevice::vanished);
        QSignalSpy returned(&device, &PortDevice::returned);
        platform.port->loseDevice(QStringLiteral("gone"));
        QTRY_COMPARE(vanished.size(), 1);
        device.finishLoss();
        platform.nodeNow = Node(2);
        QTRY_COMPARE(returned.size(), 1);
        QVERIFY(platform.port->in.prompt);

        device.setPromptInput(false);
        QVERIFY(!platform.port->in.prompt);
        device.close();
        QVERIFY(device.open(QStringLiteral("/dev/fake5"), comm::LineSettings(), nullptr));
        QVERIFY(!platform.port->in.prompt);
    }

    // A device without modem lines (a pty) still opens with them to be low.
    void dtrLowOnADeviceWithoutModemLinesOpens()
    {
        FakePlatform platform;
        platform.hasModemLines = false;
        PortDevice device;
        device.setModemLinesAtOpen(0);
        DeviceError error;
        QVERIFY(device.open(QStringLiteral("/dev/fake4"), comm::LineSettings(), &error));
        QCOMPARE(platform.port->calls, (QStringList{"modem DTR=0 RTS=0", "line 9600"}));
    }

    // A line refused at the open fails it whole: nothing stays held, and
    // the message can name the path and the line.
    void lineRefusedAtOpenFailsIt()
    {
        FakePlatform platform;
        platform.driverRate = [](qint32) { return 0; };
        PortDevice device;
        comm::LineSettings line;
        line.baud = 1234;
        DeviceError error;
        QVERIFY(!device.open(QStringLiteral("/dev/fake5"), line, &error));
        QCOMPARE(error.kind, DeviceError::Kind::BaudRateRefused);
        QCOMPARE(error.path, QStringLiteral("/dev/fake5"));
        QCOMPARE(error.settings, QStringLiteral("1234,n,8,1"));
        QCOMPARE(platform.closes, QList<bool>{false});
        QCOMPARE(device.state(), PortDevice::State::Closed);
    }

    // Break goes on at the call, which returns at once, and off by a timer
    // of the event loop (the bound is generous: only a fault runs it out);
    // a close ends it early, before the device is let go.
    void breakEndsByItselfOrAtTheClose()
    {
        FakePlatform platform;
        PortDevice device;
        QVERIFY(device.open(QStringLiteral("/dev/fake6"), comm::LineSettings(), nullptr));
        QPointer<FakePort> port = platform.port;
        QVERIFY(!device.sendBreak(20).failed());
        QCOMPARE(port->breaks, QList<bool>{true});
        QVERIFY(device.breakOn());
        QTRY_COMPARE_WITH_TIMEOUT(port->breaks, (QList<bool>{true, false}), 10000);
        QVERIFY(!device.breakOn());

        QVERIFY(!device.sendBreak(10000).failed());
        platform.calls.clear();
        device.close();
        QCOMPARE(platform.calls, (QStringList{"break off", "close"}));
        QVERIFY(!device.breakOn());

        // Refused where the device carries none: no timer, no "off".
        platform.hasBreak = false;
        QVERIFY(device.open(QStringLiteral("/dev/fake6"), comm::LineSettings(), nullptr));
        QCOMPARE(device.sendBreak(100).kind, DeviceError::Kind::NotSupported);
        QVERIFY(!device.breakOn());
    }

    // A change of an input line is told at the first poll after it: with
    // one poll every kPollMs, within 100 ms. The test is the clock: it
    // runs the polls itself.
    void modemWatchTellsChangesAtTheNextPoll()
    {
        static_assert(comm::ModemWatch::kPollMs <= 100, "a change is told within 100 ms");
        FakePlatform platform;
        PortDevice device;
        comm::ModemWatch watch(&device);
        QSignalSpy changed(&watch, &comm::ModemWatch::changed);
        watch.step();
        QVERIFY(!watch.known());  // closed
        QCOMPARE(changed.size(), 0);

        QVERIFY(device.open(QStringLiteral("/dev/fake8"), comm::LineSettings(), nullptr));
        FakePort* port = platform.port;
        port->modem = comm::LineDtr | comm::LineRts | comm::LineCts;
        watch.step();
        QCOMPARE(changed.size(), 1);
        QVERIFY(watch.known());
        QCOMPARE(watch.lines() & comm::ModemWatch::kInputs, unsigned(comm::LineCts));

        struct Change {
            unsigned lines;
            bool told;
        };
        const Change changes[] = {
            {comm::LineCts | comm::LineDsr, true},
            {comm::LineCts | comm::LineDsr, false},  // nothing changed
            {comm::LineDsr | comm::LineDcd, true},
            {comm::LineDsr | comm::LineDcd | comm::LineRi, true},
            {comm::LineDsr | comm::LineDcd | comm::LineRi | comm::LineRts, false},  // ours, not an input
            {0, true},
        };
        for (const Change& c : changes) {
            const qsizetype before = changed.size();
            port->modem = c.lines;
            watch.step();
            QCOMPARE(changed.size(), before + (c.told ? 1 : 0));
            QCOMPARE(watch.lines(), c.lines);
        }

        // Closed: unknown, told once.
        device.close();
        watch.step();
        watch.step();
        QCOMPARE(changed.size(), qsizetype(6));
        QVERIFY(!watch.known());
        QCOMPARE(watch.lines(), 0u);
    }

    void modemWatchOfADeviceWithoutModemLines()
    {
        FakePlatform platform;
        platform.hasModemLines = false;
        PortDevice device;
        QVERIFY(device.open(QStringLiteral("/dev/fake9"), comm::LineSettings(), nullptr));
        comm::ModemWatch watch(&device);
        QSignalSpy changed(&watch, &comm::ModemWatch::changed);
        watch.start();
        watch.step();
        QVERIFY(!watch.known());
        QCOMPARE(changed.size(), 0);
    }

    void refusalOfTheBackendComesBackWhole()
    {
        FakePlatform platform;
        platform.refuse = DeviceError::Of(DeviceError::Kind::TimedOut, QStringLiteral("/dev/fake2"));
        PortDevice device;
        DeviceError error;
        QVERIFY(!device.open(QStringLiteral("/dev/fake2"), comm::LineSettings(), &error));
        QCOMPARE(error.kind, DeviceError::Kind::TimedOut);
        QCOMPARE(error.path, QStringLiteral("/dev/fake2"));
        QCOMPARE(device.state(), PortDevice::State::Closed);
        QVERIFY(device.path().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFakePlatform)
#include "comm_fakeplatform.moc"
