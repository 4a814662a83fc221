// The Linux backend's calls beyond the line, on a pseudo-terminal: any
// rate read back as set, and modem-line calls that a pty cannot carry
// refused as such rather than taken silently.
#include "platform.h"
#include "ptypair.h"

#include <QtTest>

#include <cerrno>

#include "ttybaud.h"

using comm::DeviceError;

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
