// The capture file against pseudo-terminal pairs: the test is the board on
// the master end, the device records what it reads into real files in a
// temporary folder.
#include "capture.h"
#include "devicemessage.h"
#include "capturefile.h"
#include "deviceroots.h"
#include "portdevice.h"
#include "portmap.h"
#include "portprobe.h"
#include "ptypair.h"
#include "serialcontrol.h"
#include "settingstext.h"
#include "services.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads from the device until `count` bytes came in all.
QByteArray ReadAll(comm::PortDevice& device, qsizetype count, QByteArray got = {})
{
    QDeadlineTimer deadline(60000);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += device.read(1 << 20);
    }
    return got;
}

// Bytes without a short period, so that a gap or a doubled block shows.
QByteArray Pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return out;
}

// Message boxes shown meanwhile, answered at once.
struct Boxes {
    QList<fw::MessageBoxRequest> shown;
    Boxes()
    {
        fw::testing::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            shown << r;
            return 1;
        });
    }
    ~Boxes() { fw::testing::SetMessageBoxHook({}); }
};

// Reads the component's Input until it ends with `tail`.
QByteArray InputUntil(SerialControl& control, const QByteArray& tail, QByteArray got = {})
{
    QDeadlineTimer deadline(10000);
    while (!got.endsWith(tail) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += control.input().toByteArray();
    }
    return got;
}

// A capture into a FIFO in a folder of its own, read (without blocking)
// by the test or by nobody, and a pty mapped to COM9.
struct FifoRig {
    QTemporaryDir dir;
    QString fifo;
    int reader = -1;
    bool ready = false;
    Pty pty;
    FifoRig(const char* name, bool withReader)
        : fifo(dir.filePath(QString::fromLatin1(name)))
    {
        const QByteArray path = QFile::encodeName(fifo);
        if (::mkfifo(path.constData(), 0600) != 0)
            return;
        if (withReader && (reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            return;
        comm::SetCapturePattern(fifo);
        ready = comm::ParsePortMapping(QStringLiteral("COM9=") + pty.path);
    }
    ~FifoRig() { closeReader(); }
    void closeReader()
    {
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }
};

comm::LineSettings Line()
{
    comm::LineSettings line;
    comm::ParseSettings(QStringLiteral("115200,n,8,1"), &line);
    return line;
}

} // namespace

class CaptureTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        comm::SetCaptureTimestamps(false);
        comm::SetIdentityRoots({});
    }
    void cleanup()
    {
        comm::SetCapturePattern({});
        comm::SetCaptureTimestamps(false);
        comm::SetIdentityRoots({});
        fw::testing::SetMessageBoxHook({});
    }

    void expandsFields_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("session file") << "logs/%P-%Y%m%d-%H%M%S.log" << "COM3" << "logs/COM3-20261216-154309.log";
        QTest::newRow("%P is the port, not am/pm") << "%P_%p" << "COM12" << "COM12_PM";
        QTest::newRow("percent signs") << "100%%-%%P-%%Y" << "COM3" << "100%-%P-%Y";
        QTest::newRow("port name is no field") << "%P.log" << "a%Y%%" << "a%Y%%.log";
        QTest::newRow("trailing percent") << "x%" << "COM1" << "x%";
        QTest::newRow("modified field") << "%Ey-%Od" << "COM1" << "26-16";
    }
    void expandsFields()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, port);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2026, 12, 16), QTime(15, 43, 9, 123));
        QCOMPARE(comm::ExpandCapturePath(pattern, port, when), expected);
    }

    // All 256 values, then a flood at full speed: the file is the bytes.
    void plainFileEqualsWhatCame()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plain.log"));
        comm::SetCapturePattern(file);
        Pty pty;
        comm::PortDevice device;
        comm::DeviceError reason;
        QVERIFY2(device.open(pty.path, Line(), &reason), qPrintable(comm::DeviceMessage(reason)));

        QByteArray sent;
        for (int i = 0; i < 256; ++i)
            sent += char(i);
        quint32 x = 12345;
        QByteArray flood(8 * 1024 * 1024, Qt::Uninitialized);
        for (char& c : flood) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        sent += flood;
        QByteArray got;
        QVERIFY(pty.Write(sent, [&] { got += device.read(1 << 20); }));
        got = ReadAll(device, sent.size(), got);
        QCOMPARE(got.size(), sent.size());
        device.close();
        const QByteArray recorded = ReadFile(file);
        QCOMPARE(recorded.size(), sent.size());
        QVERIFY(recorded == sent);
    }

    // Missing folders come; a second session appends to the first.
    void createsFoldersAndAppends()
    {
        QTemporaryDir dir;
        comm::SetCapturePattern(dir.filePath(QStringLiteral("a/b/%P.log")));
        const QString file = dir.filePath(QStringLiteral("a/b/COM7.log"));
        Pty pty;
        comm::PortDevice device;
        device.setCaptureName(QStringLiteral("COM7"));
        comm::DeviceError reason;
        for (const QByteArray& part : {QByteArray("first\n"), QByteArray("second\n")}) {
            QVERIFY2(device.open(pty.path, Line(), &reason), qPrintable(comm::DeviceMessage(reason)));
            QVERIFY(pty.Write(part, [] {}));
            QCOMPARE(ReadAll(device, part.size()), part);
            device.close();
        }
        QCOMPARE(ReadFile(file), QByteArray("first\nsecond\n"));
    }

    // Bytes read ahead and not taken when the port closes: the next open
    // of the same device delivers them first and records them then; the
    // open of another device drops them, recorded nowhere.
    void unreadAtCloseGoesWithTheDevice_data()
    {
        QTest::addColumn<bool>("same");
        QTest::newRow("the same device opened again") << true;
        QTest::newRow("another device opened") << false;
    }
    void unreadAtCloseGoesWithTheDevice()
    {
        QFETCH(bool, same);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("carry.log"));
        comm::SetCapturePattern(file);
        Pty first, second;
        comm::PortDevice device;
        comm::DeviceError reason;
        QVERIFY2(device.open(first.path, Line(), &reason), qPrintable(comm::DeviceMessage(reason)));
        QVERIFY(first.Write("taken;", [] {}));
        QCOMPARE(ReadAll(device, 6), QByteArray("taken;"));
        QCOMPARE(::write(first.master, "ahead;", 6), ssize_t(6));
        QDeadlineTimer deadline(10000);
        while (device.bytesAvailable() < 6 && !deadline.hasExpired())
            ::usleep(1000);  // read ahead, not taken
        QCOMPARE(device.bytesAvailable(), qint64(6));
        device.close();
        QCOMPARE(device.bytesAvailable(), qint64(0));

        Pty& next = same ? first : second;
        QVERIFY2(device.open(next.path, Line(), &reason), qPrintable(comm::DeviceMessage(reason)));
        QVERIFY(next.Write("next", [] {}));
        const QByteArray expected = same ? QByteArray("ahead;next") : QByteArray("next");
        QCOMPARE(ReadAll(device, expected.size()), expected);
        device.close();
        QCOMPARE(ReadFile(file), "taken;" + expected);
    }

    // Each line stamped, CR LF one break, and the markers where they
    // happened, across an unplug in mid-line and the device's return by its
    // by-id name; the reader gets the bytes as they came.
    void timestampsAndMarkersAcrossReturn()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("serial/by-id")));
        const QString link = dir.filePath(QStringLiteral("serial/by-id/board"));
        const QString file = dir.filePath(QStringLiteral("stamped.log"));
        comm::SetCapturePattern(file);
        comm::SetCaptureTimestamps(true);
        comm::SetIdentityRoots({dir.filePath(QStringLiteral("sys")), dir.path()});
        auto first = std::make_unique<Pty>();
        const QString first_path = first->path;
        Pty second;
        QVERIFY(QFile::link(first->path, link));

        comm::PortDevice device;
        device.setReconnects(true);
        device.setCaptureName(QStringLiteral("COM4"));
        QSignalSpy vanished(&device, &comm::PortDevice::vanished);
        QSignalSpy returned(&device, &comm::PortDevice::returned);
        comm::DeviceError reason;
        QVERIFY2(device.open(link, Line(), &reason), qPrintable(comm::DeviceMessage(reason)));
        QVERIFY(first->Write("one\r\ntw", [] {}));
        QByteArray got = ReadAll(device, 7);
        QVERIFY(first->Write("o\nhalf", [] {}));
        got = ReadAll(device, 13, got);
        first->HangUp();
        QVERIFY(vanished.wait(5000));
        got += device.read(1 << 20);
        device.finishLoss();
        QFile::remove(link);
        QVERIFY(QFile::link(second.path, link));
        QVERIFY(returned.wait(5000));
        QVERIFY(second.Write("three\n", [] {}));
        got = ReadAll(device, 19, got);
        device.close();
        QCOMPARE(got, QByteArray("one\r\ntwo\nhalfthree\n"));

        const QString settings = QStringLiteral(" 115200,n,8,1");
        const QString at = QStringLiteral("COM4 ") + link;
        const QStringList expected = {
            capturefile::Marker("打开 " + at + " (" + first_path + ")" + settings),
            capturefile::Data("one\r\ntwo\nhalf"),
            capturefile::Marker("设备断开 " + at + " (" + first_path + ")" + settings),
            capturefile::Marker("重新连接 " + at + " (" + second.path + ")" + settings),
            capturefile::Data("three\n"),
            capturefile::Marker("关闭 " + at + " (" + second.path + ")" + settings),
        };
        CAPTURE_COMPARE(capturefile::Parse(ReadFile(file), true), expected);
    }

    // Switching stamping and recording while the port stays open: each
    // switch has the marker of what it switched, never one of an open or a
    // close, and the bytes between the markers are the board's, whether
    // the switch came after a finished line or in the middle of one.
    void switchesWithThePortOpen_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("after finished lines") << QByteArray("\n");
        QTest::newRow("in mid-line") << QByteArray("-");
    }
    void switchesWithThePortOpen()
    {
        QFETCH(QByteArray, end);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("switched.log"));
        comm::SetCapturePattern(file);
        comm::SetCaptureTimestamps(true);
        Pty pty;
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM9=") + pty.path));
        SerialControl control;
        control.setCommPort(9);
        control.setSettings(QStringLiteral("115200,n,8,1"));
        control.setPortOpen(true);
        QByteArray got;
        // Sends and waits until the component has read it all.
        auto board = [&](const QByteArray& bytes) {
            const qsizetype want = got.size() + bytes.size();
            QVERIFY(pty.Write(bytes, [] {}));
            QDeadlineTimer deadline(10000);
            while (got.size() < want && !deadline.hasExpired()) {
                QCoreApplication::processEvents();
                got += control.input().toByteArray();
            }
            QVERIFY(got.endsWith(bytes));
        };
        // A stamped part holds a line that looks like a marker, and one
        // that looks like a stamp: both stay data.
        const QByteArray p1 = "one\r\n*** 关闭 COM9 ***\n[2026-12-16 15:43:09.123] x" + end;
        const QByteArray p2 = "raw\r\n" + end;
        const QByteArray p3 = QByteArray("\x00\xff\n+*** \n", 10) + end;
        const QByteArray p4 = "unrecorded\n";
        const QByteArray p5 = "again" + end;
        board(p1);
        control.setCaptureTimestamps(false);
        board(p2);
        control.setCaptureTimestamps(true);
        board(p3);
        control.setCapturePath(QString());
        board(p4);
        control.setCapturePath(file);
        board(p5);
        QVERIFY(control.portOpen());
        control.setPortOpen(false);
        QCOMPARE(got, p1 + p2 + p3 + p4 + p5);

        const QString at = QStringLiteral("COM9 ") + pty.path + QStringLiteral(" 115200,n,8,1");
        const QStringList expected = {
            capturefile::Marker("打开 " + at),
            capturefile::Data(p1),
            capturefile::Marker("停止加时间戳 " + at),
            capturefile::Data(p2),
            capturefile::Marker("开始加时间戳 " + at),
            capturefile::Data(p3),
            capturefile::Marker("停止记录 " + at),
            capturefile::Marker("开始记录 " + at),
            capturefile::Data(p5),
            capturefile::Marker("关闭 " + at),
        };
        CAPTURE_COMPARE(capturefile::Parse(ReadFile(file), true), expected);
    }

    // An unplug after "abc": the file holds exactly the board's bytes, then
    // the marker set apart as the manual says, with no LF of the board's
    // invented. The port is a plain link the user re-points; the markers
    // name that link and what it led to.
    void unplugInMidLineAndReturnByLink()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("unplug.log"));
        const QString link = dir.filePath(QStringLiteral("board"));
        comm::SetCapturePattern(file);
        comm::SetCaptureTimestamps(true);
        auto first = std::make_unique<Pty>();
        const QString firstPath = first->path;
        QVERIFY(QFile::link(firstPath, link));
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM9=") + link));
        SerialControl control;
        // Reads as the dialog does, from OnComm; held back for "c".
        bool reading = true;
        QByteArray got;
        control.setEventSink([&](int) {
            if (reading && control.commEvent() == comm::CommEvReceive)
                got += control.input().toByteArray();
        });
        control.setAutoReconnect(true);
        control.setCommPort(9);
        control.setRThreshold(1);
        control.setSettings(QStringLiteral("115200,n,8,1"));
        control.setPortOpen(true);
        QVERIFY(first->Write("ab", [] {}));
        QTRY_COMPARE(got, QByteArray("ab"));
        // "c" read ahead and not yet taken when the device goes.
        reading = false;
        QVERIFY(first->Write("c", [] {}));
        QTRY_VERIFY(control.bytesWaiting() == 1);
        reading = true;
        first->HangUp();
        QTRY_VERIFY(control.waitingForDevice());
        QCOMPARE(got, QByteArray("abc"));

        Pty second;
        QFile::remove(link);
        QVERIFY(QFile::link(second.path, link));
        QTRY_VERIFY_WITH_TIMEOUT(control.portOpen(), 10000);
        QVERIFY(second.Write("def\n", [] {}));
        QTRY_COMPARE(got, QByteArray("abcdef\n"));
        control.setPortOpen(false);
        QCOMPARE(got, QByteArray("abcdef\n"));

        const QString settings = QStringLiteral(" 115200,n,8,1");
        const QString at = QStringLiteral("COM9 ") + link;
        const QStringList expected = {
            capturefile::Marker("打开 " + at + " (" + firstPath + ")" + settings),
            capturefile::Data("abc"),
            capturefile::Marker("设备断开 " + at + " (" + firstPath + ")" + settings),
            capturefile::Marker("重新连接 " + at + " (" + second.path + ")" + settings),
            capturefile::Data("def\n"),
            capturefile::Marker("关闭 " + at + " (" + second.path + ")" + settings),
        };
        const QByteArray recorded = ReadFile(file);
        CAPTURE_COMPARE(capturefile::Parse(recorded, true), expected);
        // The layout itself, as the manual shows it.
        const QString ts = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
        const QRegularExpression layout(
            QStringLiteral(R"(\A\*\*\* 打开 [^\n]* \[%1\] \*\*\*\n\[%1\] abc\n\+\*\*\* 设备断开 [^\n]* \[%1\] \*\*\*\n)")
                .arg(ts));
        QVERIFY2(layout.match(QString::fromUtf8(recorded)).hasMatch(), recorded.constData());
    }

    // A full disk: one box naming the file and the reason; receiving goes on.
    void writeErrorStopsWithOneReport()
    {
        QList<fw::MessageBoxRequest> boxes;
        fw::testing::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
            boxes << r;
            return 1;
        });
        comm::SetCapturePattern(QStringLiteral("/dev/full"));
        Pty pty;
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM9=") + pty.path));
        SerialControl control;
        control.setCommPort(9);
        control.setPortOpen(true);
        QByteArray got;
        for (int round = 0; round < 3; ++round) {
            const QByteArray part = QByteArray("line ") + QByteArray::number(round) + '\n';
            QVERIFY(pty.Write(part, [] {}));
            QDeadlineTimer deadline(5000);
            while (!got.endsWith(part) && !deadline.hasExpired()) {
                QCoreApplication::processEvents();
                got += control.input().toByteArray();
            }
            QTest::qWait(comm::Capture::kFlushMs + 50);
        }
        QCOMPARE(got, QByteArray("line 0\nline 1\nline 2\n"));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].text.contains(QStringLiteral("/dev/full")));
        QVERIFY2(boxes[0].text.contains(qt_error_string(ENOSPC)), qPrintable(boxes[0].text));
        QVERIFY(control.device()->capture().stopped());
        control.setPortOpen(false);
        QCOMPARE(boxes.size(), 1);
    }
    // A disk that cannot keep up: a FIFO whose reader takes nothing until
    // the queue overflowed. One box naming the file; every byte still
    // reaches Input; the file holds a prefix of what came, never a gap.
    void fullQueueStopsWithOneReport()
    {
        Boxes boxes;
        FifoRig rig("slow.log", true);
        QVERIFY(rig.ready);
        const QString& fifo = rig.fifo;
        Pty& pty = rig.pty;
        const int reader = rig.reader;
        SerialControl control;
        constexpr qint64 kLimit = 1024 * 1024;
        control.device()->capture().setQueueLimit(kLimit);
        control.setInBufferSize(32000);
        control.setCommPort(9);
        control.setPortOpen(true);
        QVERIFY(control.device()->capture().active());

        const QByteArray sent = Pattern(4 * kLimit);
        QByteArray got;
        QVERIFY(pty.Write(sent, [&] { got += control.input().toByteArray(); }));
        got = InputUntil(control, sent.right(64), got);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QTRY_COMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(fifo), qPrintable(boxes.shown[0].text));
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("记录已停止")), qPrintable(boxes.shown[0].text));
        QVERIFY(control.device()->capture().stopped());

        // Receiving goes on after the report.
        QVERIFY(pty.Write("after\n", [] {}));
        QCOMPARE(InputUntil(control, "after\n"), QByteArray("after\n"));

        // Now the disk catches up: what was queued before the stop is
        // written, and the file ends when the port closes.
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        QByteArray recorded;
        std::thread drain([&] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(reader, buf, sizeof buf);
                if (n > 0)
                    recorded.append(buf, n);
                else if (n == 0 || errno != EINTR)
                    break;
            }
        });
        control.setPortOpen(false);
        drain.join();
        rig.closeReader();
        QVERIFY2(recorded.size() > 0 && recorded.size() <= kLimit,
                 qPrintable(QString::number(recorded.size())));
        QVERIFY(sent.startsWith(recorded));
        QCOMPARE(boxes.shown.size(), 1);
    }

    // A FIFO that nobody reads would hold the open forever: it fails at
    // once with one report, and the port works without recording.
    void fifoWithoutReaderFailsAtOnce()
    {
        Boxes boxes;
        FifoRig rig("nobody.log", false);
        QVERIFY(rig.ready);
        const QString& fifo = rig.fifo;
        Pty& pty = rig.pty;
        SerialControl control;
        control.setCommPort(9);
        control.setPortOpen(true);
        QVERIFY(control.portOpen());
        QVERIFY(!control.device()->capture().active());
        QVERIFY(pty.Write("hello\n", [] {}));
        QCOMPARE(InputUntil(control, "hello\n"), QByteArray("hello\n"));
        QTRY_COMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(fifo), qPrintable(boxes.shown[0].text));
        QVERIFY2(boxes.shown[0].text.contains(qt_error_string(ENXIO)), qPrintable(boxes.shown[0].text));
        control.setPortOpen(false);
        QCOMPARE(boxes.shown.size(), 1);
    }
    // The reader of a FIFO goes away: recording stops with one report of
    // the broken pipe, and the program lives on and goes on receiving.
    void readerGoneStopsWithOneReport()
    {
        Boxes boxes;
        FifoRig rig("pipe.log", true);
        QVERIFY(rig.ready);
        const QString& fifo = rig.fifo;
        Pty& pty = rig.pty;
        const int reader = rig.reader;
        SerialControl control;
        control.setCommPort(9);
        control.setPortOpen(true);
        QVERIFY(pty.Write("one\n", [] {}));
        QCOMPARE(InputUntil(control, "one\n"), QByteArray("one\n"));
        QByteArray recorded;
        QTRY_VERIFY([&] {
            char buf[256];
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0)
                recorded.append(buf, n);
            return recorded == "one\n";
        }());
        rig.closeReader();
        QVERIFY(pty.Write("two\n", [] {}));
        QCOMPARE(InputUntil(control, "two\n"), QByteArray("two\n"));
        QTRY_COMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(fifo), qPrintable(boxes.shown[0].text));
        QVERIFY2(boxes.shown[0].text.contains(qt_error_string(EPIPE)), qPrintable(boxes.shown[0].text));
        QVERIFY(pty.Write("three\n", [] {}));
        QCOMPARE(InputUntil(control, "three\n"), QByteArray("three\n"));
        control.setPortOpen(false);
        QCOMPARE(boxes.shown.size(), 1);
    }
    // A writer stuck in one write (a FIFO nobody reads) does not hold the
    // close of the port: one report, the port and its lock are free, and
    // the file, once the writer gets on, ends with what it had in hand.
    void stuckWriterDoesNotHoldTheClose()
    {
        Boxes boxes;
        FifoRig rig("stuck.log", true);
        QVERIFY(rig.ready);
        const QString& fifo = rig.fifo;
        Pty& pty = rig.pty;
        const int reader = rig.reader;
        SerialControl control;
        control.device()->capture().setStallLimit(300);
        control.setInBufferSize(32000);
        control.setCommPort(9);
        control.setPortOpen(true);
        const QByteArray sent = Pattern(1024 * 1024);  // far more than a pipe holds
        QByteArray got;
        QVERIFY(pty.Write(sent, [&] { got += control.input().toByteArray(); }));
        got = InputUntil(control, sent.right(64), got);
        QVERIFY(got == sent);
        QTest::qWait(2 * comm::Capture::kFlushMs);  // the writer is in its write now

        control.setPortOpen(false);
        QVERIFY(!control.portOpen());
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(0));
        QTRY_COMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(fifo), qPrintable(boxes.shown[0].text));
        QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("记录已停止")), qPrintable(boxes.shown[0].text));

        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        QByteArray recorded;
        char buf[65536];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) != 0;) {
            if (n > 0)
                recorded.append(buf, n);
            else if (errno != EINTR)
                break;
        }
        rig.closeReader();
        QVERIFY(recorded.size() > 0);
        QVERIFY(sent.startsWith(recorded));
        QCOMPARE(boxes.shown.size(), 1);
    }
};

QTEST_MAIN(CaptureTest)
#include "comm_capture.moc"
