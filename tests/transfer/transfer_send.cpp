// Sending files over a device on a pseudo-terminal: to lrzsz's receivers
// by XMODEM and YMODEM, as they are to a reader of the line, and every way
// a transfer ends early, with the port usable afterwards.
#include "ci.h"
#include "lrzszpeer.h"
#include "ptypair.h"

#include "devicelinks.h"
#include "deviceinput.h"
#include "devicemessage.h"
#include "filesender.h"
#include "linerate.h"
#include "portdevice.h"
#include "xmodemblock.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

using transfer::FileSender;
using transfer::Mode;
using transfer::Outcome;

// Runs a FileSender over a device opened on a pty, with an lrzsz receiver or the test itself at
// the far end. A test builds a Line, starts the peer if it has one, starts the sender, waits for
// the end and then checks the outcome, the bytes and that the port still sends. Incoming bytes go
// from the device's readyRead into the sender, and its finished signal is recorded in the Line.
// Where timeouts or pacing matter, a fake clock replaces waiting: the test moves it and polls the
// sender. The declaration lets a mode be a column of the data tables.
Q_DECLARE_METATYPE(transfer::Mode)

namespace {

QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QByteArray b(n, '\0');
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Opening for writing empties a file of the same name, so the rows of a table can use one name
// again and again. A short write counts as a failure.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Time stands still until a test adds to now. Moving it wakes nobody, so the tests follow a change
// with sender.poll().
class FakeClock : public transfer::Clock {
public:
    qint64 msecs() const override { return now; }
    qint64 now = 1000;
};

// A device open on a pty, a sender over it and what it finished with.
struct Line {
    // The clock is held by pointer and must outlive the Line, which is why the tests declare it
    // before theirs. A failed open doesn't throw: it leaves opened false with the reason beside
    // it, to be checked before anything else.
    explicit Line(int ptyMode, transfer::Clock* clock = nullptr) : pty(ptyMode), sender(&link, clock)
    {
        comm::LineSettings line;
        line.baud = 115200;
        comm::DeviceError why;
        opened = pty.master >= 0 && device.open(pty.path, line, &why);
        if (!opened)
            reason = comm::DeviceMessage(why);
        // Takes everything that is there on each signal and passes it on. With the sender as
        // context the connection ends with the sender, which is destroyed before the device.
        QObject::connect(&device, &comm::PortDevice::readyRead, &sender,
                         [this] { sender.receive(device.read(device.bytesAvailable())); });
        QObject::connect(&sender, &FileSender::finished, &sender, [this](Outcome o, const QString& m) {
            outcome = o;
            message = m;
            ended = true;
        });
    }

    // Returns at once when the end came earlier, as ended stays set. The short waits run the event
    // loop, which the device and the sender need to get on; false means the time ran out.
    bool WaitEnd(int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!ended && !deadline.hasExpired())
            QTest::qWait(5);
        return ended;
    }

    // The far end of the line for a receiver (what it reads, where it
    // writes), bridged to the port's pty.
    std::pair<int, int> FarTerminal() { return farEnd.Open(pty.master); }
    // The bridge stops before the device closes, as the far end goes first.
    ~Line() { farEnd.bridge.reset(); }

    // The port still sends after the end, and nothing waits in its queue.
    bool Usable()
    {
        // The test reads the port's end itself now.
        if (farEnd.bridge)
            farEnd.bridge->Stop();
        // The device's queue empties only while somebody reads the far end, so the loop drains the
        // pty between looks at it. What it reads is thrown away: tests compare received data
        // before they come here.
        QDeadlineTimer deadline(30000);
        while (device.bytesToWrite() > 0 && !deadline.hasExpired()) {
            pty.Drain(5);
        }
        comm::DeviceError why;
        // Writes only when the queue is empty. The five bytes stay on the line, where some tests
        // read them as proof that they came through.
        return device.bytesToWrite() == 0 && device.write("after", &why);
    }

    // The order is needed: link takes the device's address and sender the link's, so each is built
    // after what it points to and destroyed before it.
    Pty pty;
    FarEnd farEnd;
    comm::PortDevice device;
    transfer::PortDeviceLink link{&device};
    FileSender sender;
    bool opened = false;
    QString reason;
    bool ended = false;
    // Starts as Done, so it says nothing until ended is set; the tests check WaitEnd() first.
    Outcome outcome = Outcome::Done;
    QString message;
};

} // namespace

class TestFileSend : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString File(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        return WriteFile(path, data) ? path : QString();
    }

private slots:
    // The block column is the size the sender must end up using, not the one its mode names: a
    // receiver that asks for the checksum gets blocks of 128 even in the 1K mode. The 70001 bytes
    // make 547 blocks of 128, so the one-byte block number wraps round twice; 4096 is four full
    // blocks of 1024 and needs no fill.
    void xmodemToRx_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("block");
        QTest::newRow("checksum, 128") << Mode::Xmodem << false << 1000 << 128;
        QTest::newRow("CRC, 128") << Mode::Xmodem << true << 70001 << 128;
        QTest::newRow("CRC, 1K") << Mode::Xmodem1K << true << 70001 << 1024;
        QTest::newRow("1K, the receiver asks for the checksum") << Mode::Xmodem1K << false << 3000 << 128;
        QTest::newRow("a whole number of blocks") << Mode::Xmodem1K << true << 4096 << 1024;
    }
    void xmodemToRx()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, crc);
        QFETCH(int, size);
        QFETCH(int, block);
        const QString rx = LrzszTool(QStringLiteral("rx"));
        if (rx.isEmpty())
            LUMEO_CANNOT_RUN("lrzsz's rx is not installed");
        // Random bytes hold every control byte the protocol has, XON and
        // XOFF as well.
        const QByteArray data = RandomBytes(size, 7);
        const QString path = File(QStringLiteral("x.bin"), data);
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        LrzszPeer peer;
        QStringList args{QStringLiteral("-b"), QStringLiteral("-q")};
        // With -c rx asks for CRC blocks; without it, for the checksum.
        if (crc)
            args << QStringLiteral("-c");
        QVERIFY(peer.Start(rx, args << QStringLiteral("got.bin"), t.FarTerminal()));
        // Set up before start(), so that no report is missed.
        QSignalSpy progress(&t.sender, &FileSender::progress);
        transfer::Options o;
        o.mode = mode;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        QVERIFY(t.WaitEnd());
        QVERIFY2(t.outcome == Outcome::Done, qPrintable(t.message));
        QVERIFY(peer.Wait());
        // The exit status is there only after Wait() has returned true, hence the order.
        QVERIFY2(peer.ExitedWith(0), peer.Log().constData());
        const QByteArray got = peer.Received(QStringLiteral("got.bin"));
        // Rounds up to whole blocks: 3000 bytes in blocks of 128 give 3127 / 128 = 24 blocks, so
        // 3072 bytes, of which the last 72 must be 0x1A. For 4096 in blocks of 1024 the fill is
        // empty and the comparison below still holds.
        const int padded = (size + block - 1) / block * block;
        QCOMPARE(got.size(), padded);
        QVERIFY(got.left(size) == data);
        QCOMPARE(got.mid(size), QByteArray(padded - size, 0x1A));
        QVERIFY(!progress.isEmpty());
        const auto last = progress.last().at(0).value<transfer::Progress>();
        // Progress counts bytes of the file without the fill: 70001 at the end, not the 70656 that
        // went out in 1K blocks.
        QCOMPARE(last.done, qint64(size));
        QCOMPARE(last.total, qint64(size));
        QVERIFY(t.Usable());
    }

    void ymodemToRb_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("several blocks and a short one") << 100000;
        QTest::newRow("shorter than a block") << 100;
        // No data block is due here, yet the receiver must still create the file: the name travels
        // in a block of its own.
        QTest::newRow("empty") << 0;
    }
    void ymodemToRb()
    {
        QFETCH(int, size);
        const QString rb = LrzszTool(QStringLiteral("rb"));
        if (rb.isEmpty())
            LUMEO_CANNOT_RUN("lrzsz's rb is not installed");
        const QByteArray data = RandomBytes(size, 11);
        // A folder of its own lets the file have a plain name while the path given to the sender
        // has directories in it, which must not reach the receiver.
        QTemporaryDir sub(m_dir.filePath(QStringLiteral("sub-XXXXXX")));
        const QString path = sub.filePath(QStringLiteral("image-1.bin"));
        QVERIFY(WriteFile(path, data));
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        LrzszPeer peer;
        // No file name among the arguments, unlike rx: rb takes it from what the sender tells it.
        QVERIFY(peer.Start(rb, {QStringLiteral("-b"), QStringLiteral("-q")}, t.FarTerminal()));
        transfer::Options o;
        o.mode = Mode::Ymodem;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        QVERIFY(t.WaitEnd());
        QVERIFY2(t.outcome == Outcome::Done, qPrintable(t.message));
        QVERIFY(t.message.contains(QStringLiteral("image-1.bin")));
        QVERIFY(peer.Wait());
        QVERIFY2(peer.ExitedWith(0), peer.Log().constData());
        // Under the base name only, byte for byte: the size ends the padding.
        QVERIFY(peer.Received(QStringLiteral("image-1.bin")) == data);
        QVERIFY(t.Usable());
    }

    // Either side ends a running transfer; the other learns it.
    void cancelled_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("ours");
        QTest::newRow("we cancel XMODEM-1K") << Mode::Xmodem1K << true;
        QTest::newRow("we cancel YMODEM") << Mode::Ymodem << true;
        QTest::newRow("the receiver is stopped (XMODEM)") << Mode::Xmodem << false;
        QTest::newRow("the receiver is stopped (YMODEM)") << Mode::Ymodem << false;
    }
    void cancelled()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, ours);
        const bool batch = mode == Mode::Ymodem;
        const QString tool = LrzszTool(batch ? QStringLiteral("rb") : QStringLiteral("rx"));
        if (tool.isEmpty())
            LUMEO_CANNOT_RUN("lrzsz's rx and rb are not installed");
        // 4 MiB, so that the transfer is still under way when one side ends it.
        const QString path = File(QStringLiteral("big.bin"), RandomBytes(4 << 20, 3));
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        LrzszPeer peer;
        // No -q as in the other tests, because the log is searched for the receiver's word on the
        // cancel.
        QStringList args{QStringLiteral("-b")};
        if (!batch)
            args << QStringLiteral("-c") << QStringLiteral("got.bin");
        QVERIFY(peer.Start(tool, args, t.FarTerminal()));
        transfer::Options o;
        o.mode = mode;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        // Past zero, both sides are in the middle of the transfer; ended earlier, the test would
        // only cover the opening exchange.
        QTRY_VERIFY_WITH_TIMEOUT(t.sender.currentProgress().done > 0, 30000);
        if (ours) {
            t.sender.cancel();
            QVERIFY(!t.sender.running());  // at once
            // running() drops inside cancel(), while the finished signal is waited for on its own,
            // since outcome is filled in by it.
            QVERIFY(t.WaitEnd(5000));
            QVERIFY(t.outcome == Outcome::Cancelled);
            QVERIFY(peer.Wait());
            QVERIFY2(!peer.ExitedWith(0), peer.Log().constData());
            QVERIFY2(peer.Log().toLower().contains("cancel"), peer.Log().constData());
        } else {
            // lrzsz's receivers send their cancel when they are stopped.
            peer.Signal(SIGTERM);
            QVERIFY(t.WaitEnd());
            QVERIFY(t.outcome == Outcome::Failed);
            QVERIFY2(t.message.contains(QStringLiteral("接收方取消了传输")), qPrintable(t.message));
            QVERIFY(peer.Wait());
        }
        QVERIFY(t.Usable());
    }

    // A peer that never answers, one that rejects every block, and a line
    // that goes away: each ends the transfer with its own message.
    void protocolFailures_data()
    {
        // 0 never answers, 1 answers each block with NAK, 2 asks for the first block and then says
        // nothing, 3 closes the line in the third round.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("silent receiver") << 0 << QStringLiteral("接收方无应答");
        QTest::newRow("every block rejected") << 1 << QStringLiteral("已重发 10 次仍未成功");
        QTest::newRow("every answer late") << 2 << QStringLiteral("等待接收方应答超时");
        QTest::newRow("the line hangs up") << 3 << QStringLiteral("发送中止");
    }
    void protocolFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, says);
        FakeClock clock;
        const QByteArray data = RandomBytes(5000, 5);
        const QString path = File(QStringLiteral("p.bin"), data);
        Line t(Pty::Raw | Pty::NonBlocking, &clock);
        QVERIFY2(t.opened, qPrintable(t.reason));
        transfer::Options o;
        o.mode = Mode::Xmodem;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        // The block as it must stand on the wire: number 1, the first 128 bytes, and a CRC, since
        // the receiver opens with 'C'. Built apart from the sender, it can be counted in the
        // stream below.
        const QByteArray firstBlock = transfer::MakeBlock(1, data.left(128), 128, true);
        QByteArray seen;
        if (kind == 1 || kind == 2) {
            // Kinds 1 and 2 need a block on the line before they can fail. Reading its exact
            // length keeps the first copy in seen, so the count later includes it.
            QVERIFY(t.pty.Write("C"));
            seen = t.pty.Read(int(firstBlock.size()));
            QCOMPARE(seen, firstBlock);
        }
        // Each round is one NAK or one full timeout. With ten retries the eleventh NAK ends the
        // transfer, so 40 rounds leave room to spare and only bound a sender that never gives up.
        for (int round = 0; round < 40 && !t.ended; ++round) {
            if (kind == 1)
                QVERIFY(t.pty.Write(QByteArray(1, transfer::kNak)));
            else if (kind == 3 && round == 2)
                t.pty.HangUp();
            else
                clock.now += o.timeoutMs;
            // The wait lets the NAK travel through the pty and the event loop to the sender;
            // poll() then makes it look at the clock that was moved.
            QTest::qWait(60);
            t.sender.poll();
            // After the hang-up there is no far end left to read, so that kind collects nothing,
            // and it skips the check that the port still sends.
            if (kind != 3)
                seen += t.pty.Drain(20);
        }
        QVERIFY(t.WaitEnd(10000));
        QVERIFY(t.outcome == Outcome::Failed);
        QVERIFY2(t.message.contains(says), qPrintable(t.message));
        if (kind == 1 || kind == 2) {
            // Sent once and again ten times, then the receiver is told.
            QCOMPARE(seen.count(firstBlock), o.retries + 1);
            QVERIFY(seen.endsWith(transfer::CancelSequence()));
        }
        // Unasked, the sender puts no block on the line: the cancel is all that a silent receiver
        // would have seen.
        if (kind == 0)
            QCOMPARE(seen, transfer::CancelSequence());
        if (kind != 3)
            QVERIFY(t.Usable());
    }

    // While a protocol runs, each answer reaches the sender as it comes:
    // with the reader's clock stopped, a held-back answer would never be
    // told and the transfer would stall. However the transfer ends, the
    // line gathers a stream again afterwards (a byte after a telling waits
    // for the clock), and a raw send never changes it.
    void answersToldAtOnceOnlyWhileAProtocolRuns_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("end");  // 0 done, 1 we cancel, 2 receiver cancels, 3 receiver falls silent
        QTest::newRow("XMODEM-1K to rx, done") << Mode::Xmodem1K << 0;
        QTest::newRow("YMODEM to rb, done") << Mode::Ymodem << 0;
        QTest::newRow("XMODEM-1K, we cancel") << Mode::Xmodem1K << 1;
        QTest::newRow("XMODEM, the receiver cancels") << Mode::Xmodem << 2;
        QTest::newRow("XMODEM-1K, the receiver falls silent") << Mode::Xmodem1K << 3;
        QTest::newRow("raw") << Mode::Raw << 0;
    }
    void answersToldAtOnceOnlyWhileAProtocolRuns()
    {
        QFETCH(Mode, mode);
        QFETCH(int, end);
        // Static because the clock function below captures nothing, and atomic so that reading it
        // on another thread is well defined. It keeps its value from row to row, so the test
        // relies on differences only, never on the time itself.
        static std::atomic<qint64> readerNs{1'000'000'000};
        comm::SetReaderClock([] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(readerNs.load()));
        });
        // Puts the normal clock back even when a check leaves the test early. Declared before the
        // Line, it acts after the device is gone.
        struct Restore {
            ~Restore() { comm::SetReaderClock(nullptr); }
        } restore;
        const bool protocol = transfer::TakesInput(mode);
        // lrzsz serves only the protocol runs that go to the end; for the others the test plays
        // the receiver, so that it decides which answer comes when.
        const bool lrzsz = protocol && end == 0;
        const QString tool = LrzszTool(mode == Mode::Ymodem ? QStringLiteral("rb") : QStringLiteral("rx"));
        if (lrzsz && tool.isEmpty())
            LUMEO_CANNOT_RUN("lrzsz's rx and rb are not installed");
        const QByteArray data = RandomBytes(20000, 13);
        const QString path = File(QStringLiteral("prompt.bin"), data);
        FakeClock clock;  // the sender's: no timeout but the one the test makes
        Line t(Pty::Raw | Pty::NonBlocking, &clock);
        QVERIFY2(t.opened, qPrintable(t.reason));
        QVERIFY(!t.device.promptInput());
        LrzszPeer peer;
        if (lrzsz) {
            QStringList args{QStringLiteral("-b"), QStringLiteral("-q")};
            if (mode != Mode::Ymodem)
                args << QStringLiteral("-c") << QStringLiteral("got.bin");
            QVERIFY(peer.Start(tool, args, t.FarTerminal()));
        }
        transfer::Options o;
        o.mode = mode;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        // Checked straight after start(), with no event loop in between: the switch belongs to
        // start() itself, and a raw send leaves it alone.
        QCOMPARE(t.device.promptInput(), protocol);
        if (!protocol) {
            QCOMPARE(t.pty.Receive(data.size(), 30000).size(), data.size());
        } else if (!lrzsz) {
            const qsizetype block = mode == Mode::Xmodem ? 128 : 1024;
            // Three bytes of head and two of CRC: 133 for a block of 128, 1029 for one of 1024.
            const qsizetype frame = block + 5;
            QVERIFY(t.pty.Write("C"));
            QVERIFY(t.pty.Read(int(frame)) == transfer::MakeBlock(1, data.left(block), block, true));
            // Told at once although it follows the 'C' closely.
            QVERIFY(t.pty.Write(QByteArray(1, transfer::kAck)));
            // The second block goes out only after the ACK was told, and the reader's clock has
            // not moved since the start, so its arrival shows that the answer wasn't held back.
            QVERIFY(t.pty.Read(int(frame)) == transfer::MakeBlock(2, data.mid(block, block), block, true));
            if (end == 1) {
                t.sender.cancel();
            } else if (end == 2) {
                QVERIFY(t.pty.Write(QByteArray(2, transfer::kCan)));
            } else {
                // One timeout more than there are retries: with ten, ten rounds send the block
                // again and the eleventh gives up. Only the sender's clock moves here; the
                // reader's stays where it was.
                for (int round = 0; round <= o.retries && t.sender.running(); ++round) {
                    clock.now += o.timeoutMs;
                    t.sender.poll();
                }
            }
        }
        QVERIFY(t.WaitEnd(60000));
        // Our own cancel gives Cancelled, a run to the end Done, and both the receiver's cancel
        // and its silence Failed.
        const Outcome expected = end == 1 ? Outcome::Cancelled : end == 0 ? Outcome::Done : Outcome::Failed;
        QVERIFY2(t.outcome == expected, qPrintable(t.message));
        if (lrzsz) {
            QVERIFY(peer.Wait());
            QVERIFY2(peer.ExitedWith(0), peer.Log().constData());
        }
        QVERIFY(!t.device.promptInput());
        QVERIFY(t.Usable());
        t.pty.Drain(100);

        // Gathering again: a first byte is told (once the clock moves, if
        // it came right after the transfer's last answer), and the next
        // one waits for the clock.
        QSignalSpy told(&t.device, &comm::PortDevice::readyRead);
        QVERIFY(t.pty.Write("p"));
        QTest::qWait(100);
        // 0.1 s on the reader's clock, and only if the byte is still untold: moving it in any case
        // would blur what the second byte is to show.
        if (told.isEmpty())
            readerNs += 100'000'000;
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QVERIFY(t.pty.Write("q"));
        // A real wait, since the absence of a signal can't be waited for: 300 ms pass, the
        // reader's clock stands still, and the count must stay at one. The step after it releases
        // the byte.
        QTest::qWait(300);
        QCOMPARE(told.size(), 1);
        readerNs += 100'000'000;
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 10000);
    }

    // Larger than the output queue: every byte arrives, in order.
    void rawLargerThanTheQueue()
    {
        const QByteArray data = RandomBytes(8 << 20, 9);
        const QString path = File(QStringLiteral("raw.bin"), data);
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        QString error;
        QVERIFY2(t.sender.start(path, transfer::Options(), &error), qPrintable(error));
        // The test reads before it waits for the end, because nobody else empties the pty: a send
        // of 8 MiB would stop at a full queue and never finish.
        const QByteArray got = t.pty.Receive(data.size(), 120000);
        QCOMPARE(got.size(), data.size());
        QVERIFY(got == data);
        QVERIFY(t.WaitEnd());
        QVERIFY2(t.outcome == Outcome::Done, qPrintable(t.message));
        QCOMPARE(t.sender.currentProgress().done, qint64(data.size()));
        QVERIFY(t.Usable());
        // The next five bytes after the file are those of Usable(), so the send put nothing extra
        // behind its data.
        QCOMPARE(t.pty.Receive(5), QByteArray("after"));
    }

    // The file changes under a running send.
    void fileGoesBadMidSend_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("says");
        QTest::newRow("raw, cut short") << Mode::Raw << false << QStringLiteral("文件在发送中变短了");
        QTest::newRow("raw, removed") << Mode::Raw << true << QStringLiteral("文件已不存在");
        QTest::newRow("XMODEM, cut short") << Mode::Xmodem1K << false << QStringLiteral("文件在发送中变短了");
    }
    void fileGoesBadMidSend()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, removed);
        QFETCH(QString, says);
        // Far more than the queue takes, so that part of the file is still unread when it changes.
        const QString path = File(QStringLiteral("bad.bin"), RandomBytes(8 << 20, 1));
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        transfer::Options o;
        o.mode = mode;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        if (mode == Mode::Raw) {
            // Nobody reads yet: the queue fills and the send waits for room.
            QTRY_VERIFY(!t.device.fits(64 * 1024));
        } else {
            QVERIFY(t.pty.Write("C"));
            // Two blocks of 1024 are out, each 1029 bytes with its frame, and only the first is
            // acknowledged. The ACK further down asks for the third, which begins at byte 2048 of
            // a file that by then ends at 100.
            QVERIFY(t.pty.Read(1029).size() >= 1029);
            QVERIFY(t.pty.Write(QByteArray(1, transfer::kAck)));
            QVERIFY(t.pty.Read(1029).size() >= 1029);
        }
        // On Unix an open file can still be read after its removal, so reading alone wouldn't show
        // this case; the message must still say that the file is gone.
        if (removed)
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(QFile::resize(path, 100));
        // Each mode needs a push to go back to the file: room in the queue for raw, an answer for
        // XMODEM.
        if (mode == Mode::Raw)
            t.pty.Drain(200);
        else
            QVERIFY(t.pty.Write(QByteArray(1, transfer::kAck)));
        QVERIFY(t.WaitEnd(30000));
        QVERIFY(t.outcome == Outcome::Failed);
        QVERIFY2(t.message.contains(says), qPrintable(t.message));
        t.pty.Drain(200);
        QVERIFY(t.Usable());
        // Only the end is compared, as bytes of the broken send may still come before it.
        QVERIFY(t.pty.Drain(500).endsWith("after"));
    }

    // Paced to the line: as many characters as the time allows, no more.
    void pacedFollowsTheClock()
    {
        FakeClock clock;
        const QByteArray data = RandomBytes(20000, 2);
        const QString path = File(QStringLiteral("paced.bin"), data);
        Line t(Pty::Raw | Pty::NonBlocking, &clock);
        QVERIFY2(t.opened, qPrintable(t.reason));
        transfer::Options o;
        o.mode = Mode::Paced;
        // One character for each millisecond of the fake clock, which makes the counts below
        // exact.
        o.charsPerSecond = 1000;
        QString error;
        QVERIFY2(t.sender.start(path, o, &error), qPrintable(error));
        QByteArray got = t.pty.Drain(100);
        QVERIFY(got.size() <= 1);
        clock.now += 2000;
        t.sender.poll();
        got += t.pty.Drain(100);
        // One character goes at the start, and 2000 ms at 1000 a second allow 2000 more.
        QCOMPARE(got.size(), 2001);
        // Time for 30000 characters with 17999 left: the rest goes out at once, and the send must
        // stop at the end of the file.
        clock.now += 30000;
        t.sender.poll();
        got += t.pty.Receive(data.size() - got.size());
        QVERIFY(got == data);
        QVERIFY(t.WaitEnd(10000));
        QVERIFY(t.outcome == Outcome::Done);
    }

    // A character takes a start bit, the data bits, a parity bit if there is one, and the stop
    // bits: 8O2 is 1 + 8 + 1 + 2 = 12, and 5N1.5 is 1 + 5 + 1.5 = 7.5.
    void charactersPerSecond_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<double>("bits");
        QTest::newRow("8N1") << QStringLiteral("8N1") << 10.0;
        QTest::newRow("7E1") << QStringLiteral("7E1") << 10.0;
        QTest::newRow("8O2") << QStringLiteral("8O2") << 12.0;
        QTest::newRow("5N1.5") << QStringLiteral("5N5") << 7.5;
    }
    void charactersPerSecond()
    {
        QFETCH(QString, settings);
        QFETCH(double, bits);
        comm::LineSettings line;
        line.baud = 115200;
        // One character for each field, so one and a half stop bits are written as '5': anything
        // but '1' and '2' in the third place means that, and anything but 'N' and 'O' in the
        // second means even parity.
        line.dataBits = settings[0].digitValue();
        const QChar p = settings[1];
        line.parity = p == 'N' ? comm::LineSettings::Parity::None
                      : p == 'O' ? comm::LineSettings::Parity::Odd
                                 : comm::LineSettings::Parity::Even;
        line.stop = settings[2] == '1'   ? comm::LineSettings::Stop::One
                    : settings[2] == '2' ? comm::LineSettings::Stop::Two
                                         : comm::LineSettings::Stop::OneAndHalf;
        QCOMPARE(transfer::BitsPerCharacter(line), bits);
        // At 115200 baud, 12 bits give 9600 characters a second and 7.5 bits give 15360.
        QCOMPARE(transfer::CharsPerSecond(line), 115200 / bits);
    }

    // One fault at a time: the port is open while the path is wrong, and the last file is good
    // while the port is closed. Each refusal comes from start() itself, with the reason in error,
    // and leaves the sender idle.
    void refusesWhatCannotBeSent()
    {
        Line t(Pty::Raw | Pty::NonBlocking);
        QVERIFY2(t.opened, qPrintable(t.reason));
        QString error;
        QVERIFY(!t.sender.start(m_dir.filePath(QStringLiteral("none.bin")), transfer::Options(), &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法打开文件")), qPrintable(error));
        QVERIFY(!t.sender.start(m_dir.path(), transfer::Options(), &error));
        QVERIFY(error.contains(QStringLiteral("文件夹")));
        t.device.close();
        QVERIFY(!t.sender.start(File(QStringLiteral("c.bin"), "abc"), transfer::Options(), &error));
        QVERIFY(error.contains(QStringLiteral("串口")));
        QVERIFY(!t.sender.running());
    }
};

// The application is made first and destroyed last, so it is there for all that the tests create
// and for the event loop they wait in.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestFileSend test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_send.moc"
