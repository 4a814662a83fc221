// The capture file against pseudo-terminal pairs: the test is the board on
// the master end, the device records what it reads into real files in a
// temporary folder.
#include "capture.h"
#include "portdevice.h"
#include "portmap.h"
#include "serialcontrol.h"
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
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pseudo-terminal pair owned by one object. The test writes to the master as the board
// would, and the device under test opens the slave by its path. The object keeps a slave
// descriptor of its own, so the terminal stays in use between two sessions of the device.
class Pty {
public:
    Pty()
    {
        termios raw;
        ::cfmakeraw(&raw);
        char name[128];
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return;
        m_path = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
    ~Pty()
    {
        hangUp();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    const QString& path() const { return m_path; }
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Resetting to -1 lets the destructor call this again after a test has hung up, without
        // closing a descriptor number that may belong to something else by then.
        m_master = -1;
    }
    // Writes `data` as fast as the line takes it while `drain` reads the
    // other end; then drains until `expect` bytes came in all.
    bool send(const QByteArray& data, const std::function<void()>& drain)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(60000);
        // The master does not block, and a write may take only part of the data. When the line is
        // full (EAGAIN), the loop still processes events and drains, because this same thread must
        // empty the other end before more fits.
        while (done < data.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            QCoreApplication::processEvents();
            drain();
        }
        // True means that the line took all bytes, not that the reader has them; ReadAll fetches
        // what is still on its way.
        return done == data.size();
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty one, so a missing
    // capture shows up as wrong content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads from the device until `count` bytes came in all.
QByteArray ReadAll(comm::PortDevice& device, qsizetype count, QByteArray got = {})
{
    QDeadlineTimer deadline(60000);
    // The count is the total including what was passed in as `got`. After the deadline the bytes
    // so far are returned, and the caller's comparison fails on them.
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += device.read(1 << 20);
    }
    return got;
}

comm::LineSettings Line()
{
    comm::LineSettings line;
    comm::ParseSettings(QStringLiteral("115200,n,8,1"), &line);
    return line;
}

} // namespace

// The capture pattern, the timestamps and the link folders are set through free functions and not
// on a device, so they outlast a test. Each test that records sets them before opening the port,
// and init and cleanup put them back.
class CaptureTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        comm::SetCaptureTimestamps(false);
        comm::SetStableLinkFolders({});
    }
    void cleanup()
    {
        comm::SetCapturePattern({});
        comm::SetCaptureTimestamps(false);
        comm::SetStableLinkFolders({});
        // The hook installed by a test refers to that test's local list, so it must not stay in
        // place for the next one.
        fw::testing::SetMessageBoxHook({});
    }

    void expandsFields_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("session file") << "logs/%P-%Y%m%d-%H%M%S.log" << "COM3" << "logs/COM3-20261216-154309.log";
        QTest::newRow("%P is the port, not am/pm") << "%P_%p" << "COM12" << "COM12_PM";
        // A doubled percent sign yields one, and the letter after it is then plain text: "%%P"
        // becomes "%P" and not the port name.
        QTest::newRow("percent signs") << "100%%-%%P-%%Y" << "COM3" << "100%-%P-%Y";
        // The inserted port name must not be expanded again; replacing %P first and the date
        // fields afterwards would turn "a%Y%%" into "a2026%".
        QTest::newRow("port name is no field") << "%P.log" << "a%Y%%" << "a%Y%%.log";
        QTest::newRow("trailing percent") << "x%" << "COM1" << "x%";
        // The modifiers E and O belong to the field, so three characters are consumed: "%Ey" gives
        // 26 and "%Od" gives 16.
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
        QString reason;
        QVERIFY2(device.open(pty.path(), Line(), &reason), qPrintable(reason));

        QByteArray sent;
        // Control characters, CR, LF and zero are among these values, so any translation on the
        // way to the file would show.
        for (int i = 0; i < 256; ++i)
            sent += char(i);
        // A fixed seed gives the same bytes on each run. The top eight bits are taken because the
        // low bits of such a generator repeat after short periods.
        quint32 x = 12345;
        QByteArray flood(8 * 1024 * 1024, Qt::Uninitialized);
        for (char& c : flood) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        sent += flood;
        QByteArray got;
        // The line holds far less than 8 MiB, so the device has to be read while sending; the
        // bytes got here count towards the total that ReadAll waits for.
        QVERIFY(pty.send(sent, [&] { got += device.read(1 << 20); }));
        got = ReadAll(device, sent.size(), got);
        QCOMPARE(got.size(), sent.size());
        // Closing comes before reading the file, so that nothing still held back by the capture is
        // missed.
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
        // The device is opened by its path, so the name that %P stands for has to be given
        // separately.
        device.setCaptureName(QStringLiteral("COM7"));
        QString reason;
        for (const QByteArray& part : {QByteArray("first\n"), QByteArray("second\n")}) {
            QVERIFY2(device.open(pty.path(), Line(), &reason), qPrintable(reason));
            QVERIFY(pty.send(part, [] {}));
            QCOMPARE(ReadAll(device, part.size()), part);
            device.close();
        }
        QCOMPARE(ReadFile(file), QByteArray("first\nsecond\n"));
    }

    // Each line stamped, CR LF one break, and the markers where they
    // happened, across an unplug and the device's return; the reader gets
    // the bytes as they came.
    void timestampsAndMarkersAcrossReturn()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("by-id")));
        const QString link = dir.filePath(QStringLiteral("by-id/board"));
        const QString file = dir.filePath(QStringLiteral("stamped.log"));
        comm::SetCapturePattern(file);
        comm::SetCaptureTimestamps(true);
        comm::SetStableLinkFolders({dir.filePath(QStringLiteral("by-id"))});
        // Both pairs exist at the same time, so their paths differ, and the markers can show which
        // of the two was in use.
        auto first = std::make_unique<Pty>();
        Pty second;
        QVERIFY(QFile::link(first->path(), link));

        comm::PortDevice device;
        device.setReconnects(true);
        device.setCaptureName(QStringLiteral("COM4"));
        QSignalSpy vanished(&device, &comm::PortDevice::vanished);
        QSignalSpy returned(&device, &comm::PortDevice::returned);
        QString reason;
        QVERIFY2(device.open(link, Line(), &reason), qPrintable(reason));
        QVERIFY(first->send("one\r\ntw", [] {}));
        QByteArray got = ReadAll(device, 7);
        QVERIFY(first->send("o\nhalf", [] {}));
        // The counts are running totals: "one\r\ntw" is 7 bytes, "o\nhalf" brings 13 and "three\n"
        // 19. Splitting "two" over two sends shows that a line is stamped once, at its start.
        got = ReadAll(device, 13, got);
        first->hangUp();
        // The spy waits for a signal emitted from now on, so nothing that runs the event loop may
        // stand between the hang-up and this wait.
        QVERIFY(vanished.wait(5000));
        got += device.read(1 << 20);
        device.finishLoss();
        QFile::remove(link);
        // The same link now leads to the second pair, as when a board comes back under another
        // device name.
        QVERIFY(QFile::link(second.path(), link));
        QVERIFY(returned.wait(5000));
        QVERIFY(second.send("three\n", [] {}));
        got = ReadAll(device, 19, got);
        device.close();
        QCOMPARE(got, QByteArray("one\r\ntwo\nhalfthree\n"));

        const QString ts = QStringLiteral(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
        const QString settings = QStringLiteral(" 115200,n,8,1 \\*\\*\\*");
        // "half" had no line break when the device went, yet the marker starts a line of its own,
        // while the reader gets "halfthree" unbroken. The markers name the link up to the loss and
        // the second pair's own path after the return.
        const QStringList expected = {
            ts + "\\*\\*\\* 打开 COM4 " + QRegularExpression::escape(link) + settings,
            ts + "one\r",
            ts + "two",
            ts + "half",
            ts + "\\*\\*\\* 设备断开 COM4 " + QRegularExpression::escape(link) + settings,
            ts + "\\*\\*\\* 重新连接 COM4 " + QRegularExpression::escape(second.path()) + settings,
            ts + "three",
            ts + "\\*\\*\\* 关闭 COM4 " + QRegularExpression::escape(second.path()) + settings,
        };
        QStringList lines = QString::fromUtf8(ReadFile(file)).split(u'\n');
        // The last piece after splitting must be empty, which proves that the file ends with a
        // line break.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(QRegularExpression(QStringLiteral("\\A") + expected[i] + QStringLiteral("\\z"))
                         .match(lines[i]).hasMatch(),
                     qPrintable(lines[i]));
    }

    // A full disk: one box naming the file and the reason; receiving goes on.
    void writeErrorStopsWithOneReport()
    {
        QList<fw::MessageBoxRequest> boxes;
        // The hook answers in place of a real box, which would otherwise wait for a user and stall
        // the test.
        fw::testing::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
            boxes << r;
            return 1;
        });
        // /dev/full opens normally, but writing to it fails with ENOSPC, so the error appears on
        // writing and not on opening.
        comm::SetCapturePattern(QStringLiteral("/dev/full"));
        Pty pty;
        QVERIFY(comm::ParsePortMapping(QStringLiteral("COM9=") + pty.path()));
        SerialControl control;
        control.setCommPort(9);
        control.setPortOpen(true);
        QByteArray got;
        for (int round = 0; round < 3; ++round) {
            const QByteArray part = QByteArray("line ") + QByteArray::number(round) + '\n';
            QVERIFY(pty.send(part, [] {}));
            QDeadlineTimer deadline(5000);
            while (!got.endsWith(part) && !deadline.hasExpired()) {
                QCoreApplication::processEvents();
                got += control.input().toByteArray();
            }
            // Waiting past the flush interval in each round gives a capture that kept trying three
            // chances to fail, and so to report more than once.
            QTest::qWait(comm::Capture::kFlushMs + 50);
        }
        QCOMPARE(got, QByteArray("line 0\nline 1\nline 2\n"));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].text.contains(QStringLiteral("/dev/full")));
        QVERIFY2(boxes[0].text.contains(qt_error_string(ENOSPC)), qPrintable(boxes[0].text));
        QVERIFY(control.device()->capture().stopped());
        control.setPortOpen(false);
        // Closing the port must not report the same failure again.
        QCOMPARE(boxes.size(), 1);
    }
};

QTEST_MAIN(CaptureTest)
#include "comm_capture.moc"
