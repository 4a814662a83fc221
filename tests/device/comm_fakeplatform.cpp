// The device's state machine over a backend of the test's own: what a pty
// cannot show (a modem-line call reaching the platform, a loss that the
// serial library reports instead of the read's end).
#include "fakeplatform.h"
#include "portdevice.h"

#include <QSignalSpy>
#include <QtTest>

using comm::DeviceError;
using comm::PortDevice;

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
