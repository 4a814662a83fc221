// The Windows backend on real COM names: Wine maps \\.\COM31.. to ptys of
// the pty host, whose master end plays the board. Bytes both ways, the
// line as the pty holds it, a flood, an unplug in the middle of one, the
// probe, and the capture file on real files in a temporary folder.
#include "capture.h"
#include "capturesink.h"
#include "ci.h"
#include "devicemessage.h"
#include "platform.h"
#include "portdevice.h"
#include "portprobe.h"
#include "ptyhost.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

using comm::DeviceError;
using comm::LineSettings;
using Kind = comm::DeviceError::Kind;

namespace {

QString ComPath(int com) { return QStringLiteral("\\\\.\\COM%1").arg(com); }

QByteArray AllBytes()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    return all;
}

// Reads what the device brings until `n` bytes came or `ms` passed.
QByteArray ReadAtLeast(comm::PortDevice& dev, qint64 n, int ms)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    while (got.size() < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += dev.read(n - got.size());
    }
    return got;
}

} // namespace

class TestWinDeviceWine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString why;
        m_haveHost = m_host.connect(&why);
        m_why = why;
    }
    void init()
    {
        if (!m_haveHost)
            LUMEO_CANNOT_RUN(qPrintable(m_why));
    }

    void bytesGoBothWaysExact()
    {
        QVERIFY(m_host.map(31));
        comm::PortDevice dev;
        DeviceError error;
        LineSettings line;
        line.baud = 115200;
        QVERIFY2(dev.open(ComPath(31), line, &error), qPrintable(comm::DeviceMessage(error)));
        const QByteArray all = AllBytes();
        // Reads that time out on an idle line are no failure of it.
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        QTest::qWait(1500);
        QCOMPARE(vanished.size(), 0);
        QCOMPARE(dev.state(), comm::PortDevice::State::Open);

        QVERIFY(m_host.write(31, all + all));
        const QByteArray got = ReadAtLeast(dev, 512, 10000);
        QCOMPARE(got.toHex(), (all + all).toHex());

        QVERIFY(dev.write(all, &error));
        const QByteArray out = m_host.readAtLeast(31, 256, 10000);
        QCOMPARE(out.toHex(), all.toHex());
        QTRY_COMPARE_WITH_TIMEOUT(dev.bytesToWrite(), qint64(0), 10000);

        // A pty has no modem lines: refused as such, never taken for a
        // loss, and the port goes on.
        unsigned lines = 0;
        const DeviceError modem = dev.modemLines(&lines);
        const DeviceError dtr = dev.setModemLines(comm::LineDtr, 0);
        QTest::qWait(100);
        QCOMPARE(dev.state(), comm::PortDevice::State::Open);
        QVERIFY2(!modem.failed() || modem.kind == Kind::NotSupported, qPrintable(comm::DeviceMessage(modem)));
        QVERIFY2(!dtr.failed() || dtr.kind == Kind::NotSupported, qPrintable(comm::DeviceMessage(dtr)));
        QVERIFY(m_host.write(31, "still"));
        QCOMPARE(ReadAtLeast(dev, 5, 10000), QByteArray("still"));
        dev.close();
        QVERIFY(m_host.unplug(31));
    }

    // The slave's termios as the master sees it. A Linux pty keeps the
    // rate and the stop bits as set; it holds 8 bits without parity
    // whatever is asked, so those are not what this can show.
    void theLineIsSetOnThePty_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("stopBits");
        QTest::newRow("921600 8N1") << 921600 << 8 << int(LineSettings::Parity::None) << int(LineSettings::Stop::One)
                                    << 1;
        QTest::newRow("250000 7E2") << 250000 << 7 << int(LineSettings::Parity::Even) << int(LineSettings::Stop::Two)
                                    << 2;
    }
    void theLineIsSetOnThePty()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stop);
        QFETCH(int, stopBits);
        QVERIFY(m_host.map(32));
        comm::PortDevice dev;
        LineSettings line;
        line.baud = 9600;
        DeviceError error;
        QVERIFY2(dev.open(ComPath(32), line, &error), qPrintable(comm::DeviceMessage(error)));
        line.baud = baud;
        line.dataBits = dataBits;
        line.parity = LineSettings::Parity(parity);
        line.stop = LineSettings::Stop(stop);
        QVERIFY2(dev.setLine(line, &error), qPrintable(comm::DeviceMessage(error)));
        const PtyLine held = m_host.line(32);
        QVERIFY(held.ok);
        QCOMPARE(held.stopBits, stopBits);
        // What the driver reads back is the rate the line runs at.
        QCOMPARE(dev.actualBaudRate(), held.baud);
        QEXPECT_FAIL("250000 7E2",
                     "Wine sets a rate outside its table of standard rates through the serial driver's custom "
                     "divisor, which a pty does not have: the pty stays at 38400",
                     Continue);
        QCOMPARE(held.baud, baud);
        dev.close();
        QVERIFY(m_host.unplug(32));
    }

    void aFloodIsReceivedExact()
    {
        QVERIFY(m_host.map(33));
        comm::PortDevice dev;
        LineSettings line;
        line.baud = 921600;
        DeviceError error;
        QVERIFY2(dev.open(ComPath(33), line, &error), qPrintable(comm::DeviceMessage(error)));
        const qint64 total = qint64(32) << 20;
        qint64 got = 0;
        qint64 wrong = -1;
        connect(&dev, &comm::PortDevice::readyRead, this, [&] {
            const QByteArray piece = dev.read(dev.bytesAvailable());
            for (qsizetype i = 0; i < piece.size() && wrong < 0; ++i) {
                if (piece[i] != FloodByte(got + i))
                    wrong = got + i;
            }
            got += piece.size();
        });
        QVERIFY(m_host.flood(33, total));
        // A generous bound: a loaded machine takes its time, a lost byte
        // never comes.
        QTRY_VERIFY_WITH_TIMEOUT(got >= total || wrong >= 0, 240000);
        QCOMPARE(wrong, qint64(-1));
        QCOMPARE(got, total);
        dev.close();
        QVERIFY(m_host.unplug(33));
    }

    void anUnplugInTheMiddleOfAFloodIsALoss()
    {
        QVERIFY(m_host.map(34));
        comm::PortDevice dev;
        dev.setReconnects(false);
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY2(dev.open(ComPath(34), LineSettings(), &error), qPrintable(comm::DeviceMessage(error)));
        qint64 got = 0;
        qint64 wrong = -1;
        auto take = [&] {
            const QByteArray piece = dev.read(dev.bytesAvailable());
            for (qsizetype i = 0; i < piece.size() && wrong < 0; ++i) {
                if (piece[i] != FloodByte(got + i))
                    wrong = got + i;
            }
            got += piece.size();
        };
        connect(&dev, &comm::PortDevice::readyRead, this, take);
        QVERIFY(m_host.flood(34, qint64(32) << 20));
        QTRY_VERIFY_WITH_TIMEOUT(got >= (1 << 20), 60000);
        QVERIFY(m_host.unplug(34));
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 20000);
        QCOMPARE(dev.lossError().kind, Kind::Unplugged);
        // Wine tells a pty whose master end closed by a broken pipe.
        QCOMPARE(dev.lossError().sysErrno, int(ERROR_BROKEN_PIPE));
        take();  // what came before the loss is still there, and in order
        QCOMPARE(wrong, qint64(-1));
        QVERIFY(got < (qint64(32) << 20));
        dev.finishLoss();
        QCOMPARE(dev.state(), comm::PortDevice::State::Closed);
    }

    // A COM name the device manager does not list is its own identity:
    // the port comes back when the name opens again.
    void aPortThatComesBackUnderItsNameIsOpenedAgain()
    {
        QVERIFY(m_host.map(37));
        comm::PortDevice dev;
        dev.setWatchInterval(50);
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        QSignalSpy returned(&dev, &comm::PortDevice::returned);
        LineSettings line;
        line.baud = 57600;
        DeviceError error;
        QVERIFY2(dev.open(ComPath(37), line, &error), qPrintable(comm::DeviceMessage(error)));
        QCOMPARE(dev.identity(), ComPath(37));
        QVERIFY(m_host.unplug(37));
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 20000);
        dev.finishLoss();
        QCOMPARE(dev.state(), comm::PortDevice::State::Waiting);
        QTest::qWait(200);  // looked for while gone
        QCOMPARE(returned.size(), 0);

        QVERIFY(m_host.map(37));
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 20000);
        QCOMPARE(dev.state(), comm::PortDevice::State::Open);
        QCOMPARE(m_host.line(37).baud, 57600);  // the line it had
        QVERIFY(m_host.write(37, "back"));
        QCOMPARE(ReadAtLeast(dev, 4, 10000), QByteArray("back"));
        dev.close();
        QVERIFY(m_host.unplug(37));
    }

    void theProbeTellsAMissingNameFromAPresentOne()
    {
        DeviceError error;
        QVERIFY(!comm::ProbePath(ComPath(39), &error));
        QCOMPARE(error.kind, Kind::NotFound);
        QVERIFY(!comm::ProbePath(QStringLiteral("\\\\?\\COM39"), &error));
        QCOMPARE(error.kind, Kind::NotFound);

        QVERIFY(m_host.map(35));
        QVERIFY2(comm::ProbePath(ComPath(35), &error), qPrintable(comm::DeviceMessage(error)));
        QVERIFY(comm::ProbePath(QStringLiteral("COM35"), &error));
        QVERIFY(comm::CurrentPlatform().node(ComPath(35)).valid);
        QVERIFY(!comm::CurrentPlatform().node(ComPath(39)).valid);
        {
            comm::PortDevice dev;
            QVERIFY(dev.open(ComPath(35), LineSettings(), &error));
            QVERIFY(comm::FindDeviceUse(ComPath(35)).own);
            // Ours until closed, without a second open (which Wine, unlike
            // Windows, would let through).
            DeviceError held;
            QVERIFY(!comm::ProbePath(ComPath(35), &held));
            QCOMPARE(held.kind, Kind::Busy);
            QCOMPARE(held.holders.value(0).pid, qint64(GetCurrentProcessId()));
            comm::PortDevice second;
            QVERIFY(!second.open(ComPath(35), LineSettings(), &held));
            QCOMPARE(held.kind, Kind::Busy);
        }
        QVERIFY(!comm::FindDeviceUse(ComPath(35)).own);
        QVERIFY(m_host.unplug(35));
        QVERIFY(!comm::ProbePath(ComPath(35), &error));
        QCOMPARE(error.kind, Kind::NotFound);
    }

    // Two sessions of one port into one file: the second appended after
    // the first, a line the first left open going on.
    void aCaptureFileIsWrittenAndAppended()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pattern = dir.filePath(QStringLiteral("logs/%P.log"));
        comm::SetCapturePattern(pattern);
        comm::SetCaptureTimestamps(false);
        QVERIFY(m_host.map(36));
        const QByteArray first = "line one\r\npart";
        const QByteArray second = AllBytes() + "\n";
        for (const QByteArray& bytes : {first, second}) {
            comm::PortDevice dev;
            dev.setCaptureName(QStringLiteral("COM36"));
            DeviceError error;
            QVERIFY2(dev.open(ComPath(36), LineSettings(), &error), qPrintable(comm::DeviceMessage(error)));
            QVERIFY(dev.capture().active());
            QVERIFY(m_host.write(36, bytes));
            QCOMPARE(ReadAtLeast(dev, bytes.size(), 10000).size(), bytes.size());
            dev.close();
        }
        comm::SetCapturePattern(QString());
        QFile f(dir.filePath(QStringLiteral("logs/COM36.log")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().toHex(), (first + second).toHex());
        QVERIFY(m_host.unplug(36));
    }

    void theSinkTellsWhetherTheFileEndsALine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.log"));
        int err = -1;
        {
            auto sink = comm::OpenCaptureSink(path, &err);
            QVERIFY(sink);
            QVERIFY(sink->endsALine());  // nothing yet
            QCOMPARE(sink->write("abc"), 0);
            QVERIFY(!sink->endsALine());
        }
        {
            auto sink = comm::OpenCaptureSink(path, &err);
            QVERIFY(sink);
            QVERIFY(!sink->endsALine());
            QCOMPARE(sink->write("\n"), 0);
            QVERIFY(sink->endsALine());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc\n"));
    }

    // The code is the system's own: the message reads it with
    // qt_error_string, which on Windows is FormatMessage's.
    void aCapturePathThatCannotBeWrittenGivesTheCodeTheMessageUses_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("sysErrno");
        QTest::newRow("no such folder") << QStringLiteral("missing/x.log") << int(ERROR_PATH_NOT_FOUND);
        QTest::newRow("a folder") << QStringLiteral("folder") << int(ERROR_ACCESS_DENIED);
    }
    void aCapturePathThatCannotBeWrittenGivesTheCodeTheMessageUses()
    {
        QFETCH(QString, relative);
        QFETCH(int, sysErrno);
        const QString words = qt_error_string(sysErrno);
        QVERIFY(!words.isEmpty());
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        int err = 0;
        QVERIFY(!comm::OpenCaptureSink(dir.filePath(relative), &err));
        QCOMPARE(err, sysErrno);
        comm::CaptureError e;
        e.kind = comm::CaptureError::Kind::OpenFailed;
        e.path = dir.filePath(relative);
        e.sysErrno = err;
        const QString message = comm::CaptureMessage(e);
        QVERIFY2(message.contains(words), qPrintable(message));
    }

private:
    PtyHost m_host;
    bool m_haveHost = false;
    QString m_why;
};

QTEST_GUILESS_MAIN(TestWinDeviceWine)
#include "win_device_wine.moc"
