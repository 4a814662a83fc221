// The serial component against pseudo-terminal pairs: the test drives the
// master end as the device would, the component holds the slave as its
// port. Binding and properties, receiving, sending, events and handlers,
// the output queue (its hold on the port: comm_serialport.cpp).
#include "commevents.h"
#include "deviceinput.h"
#include "errors.h"
#include "hosted.h"
#include "mscomm.h"
#include "portdevice.h"
#include "portmap.h"
#include "portprobe.h"
#include "ptypair.h"
#include "serialcontrol.h"
#include "serialterminal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

class TestSerialControl : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        comm::ResetPortPaths();
    }

    // ---- binding and properties -----------------------------------------

    void registersItsClass()
    {
        RegisterSerialControl();
        const fw::HostedFactory make = fw::FindControlClass(QString::fromUtf16(kSerialControlClass));
        QVERIFY(make);
        std::unique_ptr<fw::HostedControl> made(make(nullptr));
        QVERIFY(qobject_cast<SerialControl*>(made.get()));
    }

    void unboundWrapper()
    {
        CMscomm unbound;
        QVERIFY(!unbound.GetPortOpen());
        unbound.SetPortOpen(false);  // closing always succeeds
        QVERIFY(!Refusal([&] { unbound.SetCommPort(1); }).isNull());
        QVERIFY(!Refusal([&] { unbound.SetPortOpen(true); }).isNull());

        QWidget other;  // bound, but to no serial component
        CMscomm wrong;
        wrong.Attach(&other, 1002, nullptr);
        QVERIFY(!wrong.GetPortOpen());
        QVERIFY(!Refusal([&] { wrong.GetInput(); }).isNull());
    }

    void propertyRanges_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        const struct {
            const char* property;
            int value;
            bool accepted;
        } rows[] = {
            {"CommPort", 0, false},     {"CommPort", 1, true},       {"CommPort", 15, true},
            {"CommPort", 16, false},    {"CommPort", -3, false},     {"InBufferSize", 0, false},
            {"InBufferSize", 1, true},  {"InBufferSize", 1024, true}, {"OutBufferSize", 0, false},
            {"OutBufferSize", 1024, true}, {"InputLen", -1, false}, {"InputLen", 0, true},
            {"InputLen", 10, true},     {"InputMode", 0, true},      {"InputMode", 1, true},
            {"InputMode", 2, false},    {"RThreshold", -1, false},   {"RThreshold", 0, true},
            {"RThreshold", 1, true},
        };
        for (const auto& r : rows)
            QTest::addRow("%s %d", r.property, r.value)
                << QString::fromLatin1(r.property) << r.value << r.accepted;
    }
    void propertyRanges()
    {
        QFETCH(QString, property);
        QFETCH(int, value);
        QFETCH(bool, accepted);
        SerialControl c;
        CMscomm w;
        w.Attach(&c, 1002, nullptr);
        const short v = short(value);
        const QHash<QString, std::pair<std::function<void()>, std::function<int()>>> props = {
            {"CommPort", {[&] { w.SetCommPort(v); }, [&] { return int(c.commPort()); }}},
            {"InBufferSize", {[&] { w.SetInBufferSize(v); }, [&] { return int(c.inBufferSize()); }}},
            {"OutBufferSize", {[&] { w.SetOutBufferSize(v); }, [&] { return int(c.outBufferSize()); }}},
            {"InputLen", {[&] { w.SetInputLen(v); }, [&] { return int(c.inputLen()); }}},
            {"InputMode", {[&] { w.SetInputMode(v); }, [&] { return int(c.inputMode()); }}},
            {"RThreshold", {[&] { w.SetRThreshold(v); }, [&] { return int(c.rThreshold()); }}},
        };
        const auto& [set, get] = props.value(property);
        const int before = get();
        const QString refusal = Refusal(set);
        QCOMPARE(refusal.isNull(), accepted);
        QCOMPARE(get(), accepted ? value : before);
    }

    void commPortNamesTheNextOpen()
    {
        Pty first, second;
        comm::SetPortPath(5, first.path);
        comm::SetPortPath(6, second.path);
        Terminal t(5);
        t.open();
        t.comm.SetCommPort(6);  // while open: for the next open
        QCOMPARE(t.control->devicePath(), first.path);
        QCOMPARE(t.comm.GetCommPort(), short(6));
        t.comm.SetPortOpen(false);
        t.open();
        QCOMPARE(t.control->devicePath(), second.path);
        QVERIFY(second.Write("two"));
        QTRY_COMPARE(t.received, QByteArray("two"));
    }

    // ---- receiving ---------------------------------------------------------

    void receiveRaisesOnComm()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        QVERIFY(t.comm.GetPortOpen());
        QVERIFY(pty.Write("hello\r\n"));
        QTRY_COMPARE(t.received, QByteArray("hello\r\n"));
        QVERIFY(pty.Write(QByteArray("\x00\xff\x1b", 3)));
        QTRY_COMPARE(t.received, QByteArray("hello\r\n\x00\xff\x1b", 10));
        for (short code : t.codes)
            QCOMPARE(code, short(comm::CommEvReceive));
    }

    void inBufferSizeChunks_data()
    {
        QTest::addColumn<int>("inBufferSize");
        QTest::addColumn<int>("inputLen");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("most");  // bytes one Input may return
        QTest::newRow("5000 in 1024") << 1024 << 0 << 5000 << 1024;
        QTest::newRow("InputLen 100") << 1024 << 100 << 1000 << 100;
        QTest::newRow("InBufferSize 16") << 16 << 0 << 500 << 16;
        QTest::newRow("InputLen above InBufferSize") << 1024 << 2000 << 3000 << 1024;
        QTest::newRow("InputLen 1") << 1024 << 1 << 40 << 1;
    }
    void inBufferSizeChunks()
    {
        QFETCH(int, inBufferSize);
        QFETCH(int, inputLen);
        QFETCH(int, total);
        QFETCH(int, most);
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.comm.SetInBufferSize(short(inBufferSize));
        t.comm.SetInputLen(short(inputLen));
        t.open();
        const QByteArray data = Pattern(total);
        QVERIFY(pty.Write(data));
        QTRY_COMPARE(t.received.size(), data.size());
        QVERIFY(t.received == data);
        QVERIFY(t.chunks.size() >= (total + most - 1) / most);
        int sum = 0;
        for (int c : t.chunks) {
            QVERIFY2(c >= 1 && c <= most, qPrintable(QString::number(c)));
            sum += c;
        }
        QCOMPARE(sum, total);
        QTest::qWait(20);
        QCOMPARE(t.received.size(), data.size());  // nothing twice
    }

    void floodKeepsTheLoopTurning()
    {
        // The events of one read may come in one turn of the event loop,
        // but never a whole flood: what handlers post runs while bytes
        // still wait, and it runs once for several events.
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        const QByteArray data = Pattern(512 * 1024);
        int events = 0;
        int runs = 0;
        int runsDuring = 0;
        bool posted = false;
        t.also = [&] {
            ++events;
            if (posted)
                return;
            posted = true;
            QMetaObject::invokeMethod(
                qApp, [&] {
                    posted = false;
                    ++runs;
                    if (t.received.size() < data.size())
                        ++runsDuring;
                },
                Qt::QueuedConnection);
        };
        QVERIFY(pty.Write(data, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(t.received.size(), data.size(), 20000);
        QVERIFY(t.received == data);
        QTRY_VERIFY(!posted);
        QVERIFY2(runsDuring >= 2, qPrintable(QString::number(runsDuring)));
        QVERIFY2(events > runs, qPrintable(QStringLiteral("%1 events, %2 runs").arg(events).arg(runs)));
    }

    void boundedReadAheadKeepsBurstWhole()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.comm.SetRThreshold(0);  // no events: nothing is read for now
        t.open();
        const QByteArray data = Pattern(2 * 1024 * 1024);

        // Write until the read-ahead is full and the line holds the writer
        // back. A reader that a loaded machine leaves unscheduled for a
        // while stops the writes too, so the pause only counts once the
        // read-ahead is full; a reader that never fills it is given 20 s.
        qsizetype sent = 0;
        QElapsedTimer idle;
        idle.start();
        const auto held = [&] {
            const qint64 pause = idle.elapsed();
            return pause >= 20000
                   || (pause >= 150 && t.control->bytesWaiting() >= SerialControl::kReadAhead);
        };
        while (!held() && sent < data.size()) {
            const ssize_t n = ::write(pty.master, data.constData() + sent,
                                      size_t(qMin<qsizetype>(65536, data.size() - sent)));
            if (n > 0) {
                sent += n;
                idle.restart();
            } else {
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(t.control->bytesWaiting(), SerialControl::kReadAhead);
        QVERIFY(sent < data.size());
        QVERIFY(t.codes.isEmpty());

        t.comm.SetRThreshold(1);
        QVERIFY(pty.Write(data.mid(sent), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(t.received.size(), data.size(), 20000);
        QVERIFY(t.received == data);
        for (int c : t.chunks)
            QVERIFY(c <= 1024);
    }

    // While the dialog's thread is busy (a long paint, a save) the line is
    // still read: the board gets the read-ahead in beyond what the tty
    // alone would take, which a UART without flow control would drop.
    // Afterwards every byte read comes, whether the board goes on or is
    // unplugged with the read-ahead full.
    void deviceReadWhileTheLoopIsBusy_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("the board goes on") << false;
        QTest::newRow("the board is unplugged") << true;
    }

    void deviceReadWhileTheLoopIsBusy()
    {
        QFETCH(bool, unplug);
        const QByteArray data = Pattern(4 * 1024 * 1024);
        // Writes until nothing more is taken for 200 ms once `atLeast` bytes
        // are in; short of that, a reader that a loaded machine leaves
        // unscheduled is waited for up to 20 s.
        auto writeUntilHeld = [&](int fd, qsizetype atLeast) {
            qsizetype sent = 0;
            QElapsedTimer idle;
            idle.start();
            const auto held = [&] {
                const qint64 pause = idle.elapsed();
                return pause >= 20000 || (pause >= 200 && sent >= atLeast);
            };
            while (!held() && sent < data.size()) {
                const ssize_t n = ::write(fd, data.constData() + sent,
                                          size_t(qMin<qsizetype>(65536, data.size() - sent)));
                if (n > 0) {
                    sent += n;
                    idle.restart();
                } else {
                    ::usleep(1000);  // busy: no event loop
                }
            }
            return sent;
        };

        // What the tty holds with nobody reading.
        Pty unread;
        const qsizetype ttyHolds = writeUntilHeld(unread.master, 0);

        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        const qsizetype sent = writeUntilHeld(pty.master, SerialControl::kReadAhead);
        QVERIFY2(ttyHolds < SerialControl::kReadAhead / 2 && sent >= SerialControl::kReadAhead,
                 qPrintable(QStringLiteral("%1 sent, the tty holds %2").arg(sent).arg(ttyHolds)));
        QVERIFY(t.received.isEmpty());

        if (unplug) {
            pty.HangUp();
            QTRY_VERIFY_WITH_TIMEOUT(!t.comm.GetPortOpen(), 20000);
            // What the tty still held goes with the hang-up (the kernel's
            // doing); all that was read before it comes, in order.
            QVERIFY(t.received.size() >= SerialControl::kReadAhead);
            QVERIFY(t.received == data.left(t.received.size()));
            QCOMPARE(t.codes.last(), short(comm::CommEvDeviceLost));
            QCOMPARE(t.codes.count(short(comm::CommEvDeviceLost)), 1);
            return;
        }
        QVERIFY(pty.Write(data.mid(sent), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(t.received.size(), data.size(), 20000);
        QVERIFY(t.received == data);
    }

    // A board that sends in small pieces close together: while they
    // stream in, the device holds its telling back for more, and the last
    // piece still comes without anything behind it to carry it.
    void trickleComesWhole()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        const QByteArray data = Pattern(96 * 1024 + 7);
        for (qsizetype at = 0; at < data.size();) {
            const ssize_t n = ::write(pty.master, data.constData() + at, size_t(qMin<qsizetype>(61, data.size() - at)));
            if (n > 0)
                at += n;
            QCoreApplication::processEvents();
            ::usleep(100);
        }
        QTRY_COMPARE_WITH_TIMEOUT(t.received.size(), data.size(), 10000);
        QVERIFY(t.received == data);
    }

    // The same board, counted: 61 bytes every 100 µs reach the handler in
    // far fewer events than pieces. The reader goes by the test's clock,
    // which moves 100 µs once a piece has been read, so a loaded machine
    // cannot stretch the gaps. A telling is held back kTellWait at most:
    // 200 pieces are 20 ms of that clock, about 20 tellings, each at most
    // two events (a piece read while the handler runs); a telling that is
    // never held back again gives one event per piece.
    void smallPiecesComeInFewEvents()
    {
        static std::atomic<qint64> clockNs{1'000'000'000};
        comm::SetReaderClock([] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clockNs.load()));
        });
        struct Restore {
            ~Restore() { comm::SetReaderClock(nullptr); }
        } restore;
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        constexpr int kPieces = 200;
        QByteArray sent;
        for (int i = 0; i < kPieces; ++i) {
            const QByteArray piece = Pattern(61, quint32(i + 1));
            QVERIFY(pty.Write(piece));
            sent += piece;
            QDeadlineTimer deadline(10000);
            while (t.received.size() + t.control->bytesWaiting() < sent.size() && !deadline.hasExpired())
                ::usleep(50);
            QCOMPARE(t.received.size() + t.control->bytesWaiting(), sent.size());
            clockNs += 100'000;
        }
        clockNs += 100'000'000;  // the held-back rest is told
        QTRY_COMPARE_WITH_TIMEOUT(t.received.size(), sent.size(), 10000);
        QVERIFY(t.received == sent);
        const int events = int(t.codes.count(short(comm::CommEvReceive)));
        QVERIFY2(events <= kPieces / 4, qPrintable(QStringLiteral("%1 events").arg(events)));
    }

    // ---- sending -----------------------------------------------------------

    void output_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("line");
        QString latin1;
        QByteArray bytes;
        for (int i = 0; i < 256; ++i) {
            latin1 += QChar(i);
            bytes += char(i);
        }
        QTest::newRow("CR LF") << QVariant(QStringLiteral("AB\r\nC")) << QByteArray("AB\r\nC");
        QTest::newRow("degree sign") << QVariant(QString(QChar(0xB0))) << QByteArray("\xB0");
        QTest::newRow("every Latin-1 unit") << QVariant(latin1) << bytes;
        QTest::newRow("euro sign") << QVariant(QString(QChar(0x20AC))) << QByteArray("?");
        QTest::newRow("CJK") << QVariant(QString::fromUtf16(u"中文")) << QByteArray("??");
        QTest::newRow("surrogate pair") << QVariant(QString::fromUtf16(u"\U0001F600"))
                                        << QByteArray("??");
        QTest::newRow("mixed") << QVariant(QString::fromUtf16(u"x°€y")) << QByteArray("x\xB0?y");
        QTest::newRow("NUL") << QVariant(QString(QChar(0)) + QLatin1Char('z'))
                             << QByteArray("\0z", 2);
        QTest::newRow("byte array") << QVariant(QByteArray("\x00\xff\x80", 3))
                                    << QByteArray("\x00\xff\x80", 3);
    }
    void output()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, line);
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        t.comm.SetOutput(value);
        QCOMPARE(pty.Receive(line.size()), line);
        QCOMPARE(pty.Drain(30), QByteArray());  // nothing added, nothing translated
    }

    void outputQueuesWhatTheLineCannotTakeYet()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        // Far beyond OutBufferSize and what the pty holds while no one reads.
        const QByteArray data = Pattern(300 * 1024);
        t.comm.SetOutput(QString::fromLatin1(data));
        t.comm.SetOutput(QStringLiteral("END"));
        const QByteArray got = pty.Receive(data.size() + 3);
        QCOMPARE(got.size(), data.size() + 3);
        QVERIFY(got == data + "END");
    }

    void outputRefusedWhenClosed()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        QVERIFY(Refusal([&] { t.comm.SetOutput(QStringLiteral("x")); }).contains(QStringLiteral("未打开")));
        t.open();
        t.comm.SetPortOpen(false);
        QVERIFY(!Refusal([&] { t.comm.SetOutput(QStringLiteral("x")); }).isNull());
        QCOMPARE(pty.Drain(20), QByteArray());
    }

    void closeHandsOverQueuedOutput()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        t.comm.SetOutput(QStringLiteral("bye\r\n"));
        t.comm.SetPortOpen(false);
        QCOMPARE(pty.Receive(5), QByteArray("bye\r\n"));
    }

    // ---- events and handlers ---------------------------------------------

    void raiseCommEvent_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("receive") << int(comm::CommEvReceive);
        QTest::newRow("break") << int(comm::CommEvBreak);
        QTest::newRow("frame") << int(comm::CommEvFrame);
        QTest::newRow("overrun") << int(comm::CommEvOverrun);
        QTest::newRow("parity") << int(comm::CommEvRxParity);
        QTest::newRow("device lost") << int(comm::CommEvDeviceLost);
        QTest::newRow("any other") << 7;
    }
    void raiseCommEvent()
    {
        QFETCH(int, code);
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        t.control->raiseCommEvent(short(code));
        QCOMPARE(t.codes, QList<short>{short(code)});  // at once, inside the call
        QCOMPARE(t.comm.GetCommEvent(), short(code));
        QVERIFY(t.received.isEmpty());
    }

    void handlerExceptionStaysInside()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        t.also = [&] {
            if (t.codes.size() == 1)
                throw fw::DispatchError(QStringLiteral("boom"));
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("串口事件的处理程序出错")));
        const QByteArray data = Pattern(3000);
        QVERIFY(pty.Write(data));
        QTRY_COMPARE(t.received.size(), data.size());
        QVERIFY(t.received == data);
    }

    void handlerClosesPort()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        t.also = [&] { t.comm.SetPortOpen(false); };
        QCOMPARE(::write(pty.master, Pattern(3000).constData(), 3000), ssize_t(3000));
        QTRY_VERIFY(!t.comm.GetPortOpen());
        QTest::qWait(50);
        QCOMPARE(t.codes.size(), 1);
        QVERIFY(t.received.size() <= 1024);
        QVERIFY(comm::ProbePort(kPort));
    }

    void handlerRunsNestedLoop()
    {
        // A handler that shows a message box runs an event loop of its own;
        // no OnComm may come inside it, and none may be lost after it.
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        bool inside = false;
        int nested = 0;
        t.also = [&] {
            if (inside)
                ++nested;
            if (t.codes.size() != 1)
                return;
            inside = true;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
            inside = false;
        };
        const QByteArray data = Pattern(4000);
        QVERIFY(pty.Write(data));
        QTRY_COMPARE(t.received.size(), data.size());
        QVERIFY(t.received == data);
        QCOMPARE(nested, 0);
    }

    // ---- the output queue ----------------------------------------------

    void outputQueueIsBounded()
    {
        // A peer that reads nothing: what waits to go out stops at the
        // limit, a send that does not fit is refused whole, and the peer
        // later gets exactly the bytes that were accepted.
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        comm::PortDevice* device = t.control->device();
        const QByteArray chunk = Pattern(64 * 1024);
        QByteArray accepted;
        QString refusal;
        qint64 waitingAtRefusal = -1;
        for (int i = 0; i < 100 && refusal.isNull(); ++i) {
            const qint64 before = device->bytesToWrite();
            refusal = Refusal([&] { t.comm.SetOutput(chunk); });
            if (refusal.isNull()) {
                accepted += chunk;
            } else {
                waitingAtRefusal = before;
                QCOMPARE(device->bytesToWrite(), before);  // nothing of it queued
                QVERIFY(t.codes.isEmpty());  // the event comes later, not inside the call
            }
            QCoreApplication::processEvents();
        }
        QVERIFY2(refusal.contains(QStringLiteral("发送缓冲区已满")), qPrintable(refusal));
        QVERIFY2(refusal.contains(QString::number(waitingAtRefusal)), qPrintable(refusal));
        QVERIFY(waitingAtRefusal <= comm::PortDevice::kOutputLimit);
        QVERIFY(waitingAtRefusal + chunk.size() > comm::PortDevice::kOutputLimit);
        QTRY_COMPARE(t.codes, QList<short>{short(comm::CommEvTxFull)});
        QCOMPARE(t.comm.GetCommEvent(), short(comm::CommEvTxFull));
        QVERIFY(t.received.isEmpty());

        const QByteArray got = pty.Receive(accepted.size(), 20000);
        QCOMPARE(got.size(), accepted.size());
        QVERIFY(got == accepted);
        QCOMPARE(pty.Drain(30), QByteArray());
        t.comm.SetOutput(QStringLiteral("ok"));  // room again
        QCOMPARE(pty.Receive(2), QByteArray("ok"));
    }

    // The bound itself: a send that brings what waits exactly to
    // kOutputLimit is accepted, one byte more is refused. The peer reads
    // nothing, so once the kernel's share of the pty is full what waits
    // stays put between the sends.
    void outputQueueTakesExactlyItsBound()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        comm::PortDevice* device = t.control->device();
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(Pattern(256 * 1024)); }), 0);
        qint64 waiting = -1;
        QDeadlineTimer deadline(20000);
        while (device->bytesToWrite() != waiting && !deadline.hasExpired()) {
            waiting = device->bytesToWrite();
            QTest::qWait(100);
        }
        QCOMPARE(device->bytesToWrite(), waiting);
        QVERIFY(waiting > 0 && waiting < comm::PortDevice::kOutputLimit);
        const qint64 room = comm::PortDevice::kOutputLimit - waiting;

        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(Pattern(room + 1, 2)); }), 1);
        QCOMPARE(device->bytesToWrite(), waiting);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(Pattern(room, 3)); }), 0);
        QCOMPARE(device->bytesToWrite(), comm::PortDevice::kOutputLimit);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(QStringLiteral("x")); }), 1);
        QCOMPARE(device->bytesToWrite(), comm::PortDevice::kOutputLimit);
    }

    void largeOutputGoesWhenNothingWaits()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        const QByteArray big = Pattern(3 * comm::PortDevice::kOutputLimit);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(big); }), 0);
        // While it waits, even one byte more does not fit; the refusals
        // after the first are marked as repeats until a send is accepted.
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(QStringLiteral("x")); }), 1);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(QStringLiteral("x")); }), 2);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(QStringLiteral("x")); }), 2);
        QTRY_COMPARE(t.codes.count(short(comm::CommEvTxFull)), 1);  // one per turn at most

        const QByteArray got = pty.Receive(big.size(), 30000);
        QCOMPARE(got.size(), big.size());
        QVERIFY(got == big);
        QTRY_COMPARE(t.control->device()->bytesToWrite(), qint64(0));
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(QStringLiteral("y")); }), 0);
        QCOMPARE(pty.Receive(1), QByteArray("y"));
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(big); }), 0);
        QCOMPARE(RefusalKind([&] { t.comm.SetOutput(big); }), 1);  // first again after a send went
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSerialControl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "comm_serial.moc"
