// The serial component's hold on its port, against pseudo-terminal pairs:
// exclusive use, line settings, open failures and the device vanishing.
#include "commevents.h"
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

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "ttybaud.h"

namespace {

// Runs as its own process, made a session leader without a controlling
// terminal: there, any open of a tty without O_NOCTTY makes it the
// controlling terminal. Exit code 0 when opening the port does not.
int ControllingTerminalCheck(const char* path)
{
    // /dev/tty stands for the controlling terminal of the calling process and fails to open when
    // there is none. The same open is therefore the probe three times: before the port opens,
    // while it is open, and after a plain open of another terminal.
    if (::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0)
        return 10;  // not a session without a terminal
    // This process starts with no port mapping of its own, so the path from the command line is
    // tied to port 3 here.
    comm::SetPortPath(3, QString::fromLocal8Bit(path));
    SerialControl control;
    control.setCommPort(3);
    try {
        // An exception leaving here would end the process abnormally, and the parent could not
        // tell a port that failed to open from a crash. Code 11 keeps the two apart.
        control.setPortOpen(true);
    } catch (...) {
        return 11;
    }
    if (::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0)
        return 1;  // the port became the controlling terminal
    control.setPortOpen(false);

    // The check itself sees it: a plain open does take a terminal.
    // Never closed: closing the master would hang up the terminal this
    // process is about to take, and the hang-up would kill it.
    const Pty& pty = *new Pty(Pty::Cooked);
    if (pty.master < 0)
        return 12;
    // Leaving out O_NOCTTY is the point: it lets a session leader without a terminal acquire this
    // one. If the next probe still found nothing, the earlier result would prove nothing about the
    // port, hence separate codes for these steps.
    if (::open(pty.path.toLocal8Bit().constData(), O_RDWR) < 0)
        return 13;
    if (::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) < 0)
        return 14;
    return 0;
}

} // namespace

// The usual course of a test is to make a pseudo-terminal pair, map kPort to the slave's path, and
// drive the component through a Terminal while the master end plays the device. Line settings are
// read back from the pair, so that what the component reports is checked against the driver. Only
// noControllingTerminal runs its check in a child process.
class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, also when a check has failed and
    // returned early, so no mapping to a vanished pair reaches the next test.
    void cleanup()
    {
        comm::ResetPortPaths();
    }

    // ---- exclusive use ---------------------------------------------------

    void secondOpenRefused()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal first(kPort, QStringLiteral("19200,n,8,1"));
        first.open();
        // Both speed and stop bits differ from the first terminal's, so a refused open that had
        // still configured the line would show up in the checks below.
        Terminal second(kPort, QStringLiteral("115200,n,8,2"));
        const QString refusal = Refusal([&] { second.open(); });
        QVERIFY(!refusal.isNull());
        QVERIFY2(refusal.contains(pty.path), qPrintable(refusal));
        QVERIFY(!second.comm.GetPortOpen());
        QVERIFY(first.comm.GetPortOpen());

        // The refused open did not touch the line of the holder.
        const termios line = LineOf(pty);
        QCOMPARE(::cfgetospeed(&line), speed_t(B19200));
        QVERIFY(!(line.c_cflag & CSTOPB));

        QVERIFY(pty.Write("x"));
        QTRY_COMPARE(first.received, QByteArray("x"));
        // QTRY_COMPARE returns as soon as the first terminal has the byte. The extra wait gives a
        // stray copy time to reach the second one before it is checked for being empty.
        QTest::qWait(20);
        QVERIFY(second.received.isEmpty());

        // The object that was refused is used again on purpose: a failed open must leave it able
        // to succeed once the holder lets go.
        first.comm.SetPortOpen(false);
        second.open();
        QVERIFY(second.comm.GetPortOpen());
    }

    void flockHolderKeepsItsLine()
    {
        // Another terminal holds the device with flock and has its own line
        // settings: the refused open must not have touched them.
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        const int other = ::open(pty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        // A flock belongs to the open file description, not to the process, so this descriptor
        // conflicts with the component's own even though both live in one process. That lets it
        // stand in for another program.
        QCOMPARE(::flock(other, LOCK_EX), 0);
        termios line = LineOf(pty);
        ::cfsetispeed(&line, B2400);
        ::cfsetospeed(&line, B2400);
        // Line-wise input and echo are what a serial program would normally switch off, so a
        // component that configured the line before checking the lock would change c_lflag
        // visibly.
        line.c_lflag |= ICANON | ECHO;
        QCOMPARE(::tcsetattr(other, TCSANOW, &line), 0);
        // The reference is read back after tcsetattr, because the driver may adjust what it was
        // given. The comparison is with what the line really holds.
        const termios before = LineOf(pty);

        Terminal t(kPort, QStringLiteral("115200,n,8,2"));
        const QString refusal = Refusal([&] { t.open(); });
        QVERIFY2(refusal.contains(pty.path), qPrintable(refusal));
        QVERIFY(!t.comm.GetPortOpen());
        const termios after = LineOf(pty);
        QCOMPARE(::cfgetospeed(&after), speed_t(B2400));
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(after.c_iflag, before.c_iflag);

        ::close(other);
        // Closing the only descriptor of that open also drops its flock, so the same Terminal must
        // now get the port.
        t.open();
        QVERIFY(t.comm.GetPortOpen());
    }

    void closeFreesAtOnce()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.comm.SetPortOpen(false);  // closed already: fine
        t.open();
        // Finding a descriptor while the port is open gives the empty result after the close its
        // meaning.
        QVERIFY(!DeviceDescriptors(pty.path, pty.slave).isEmpty());
        t.comm.SetPortOpen(false);
        QVERIFY(!t.comm.GetPortOpen());
        // No event loop runs between the close and these checks, so a release put off to a later
        // event would fail here.
        QVERIFY(DeviceDescriptors(pty.path, pty.slave).isEmpty());
        QVERIFY(comm::ProbePort(kPort));
        t.comm.SetPortOpen(false);
        t.open();
        QVERIFY(pty.Write("again"));
        QTRY_COMPARE(t.received, QByteArray("again"));
    }

    void destroyingClosesAndFreesLock()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        // Held by pointer so that the test picks the moment of destruction and can still inspect
        // the path and the lock file afterwards.
        auto t = std::make_unique<Terminal>(kPort);
        t->open();
        QVERIFY(!comm::ProbePort(kPort));
        // The lock file names the process that holds the device; after the destruction the same
        // query must give 0, meaning no owner.
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(::getpid()));
        t.reset();
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(0));
        QVERIFY(DeviceDescriptors(pty.path, pty.slave).isEmpty());
        QVERIFY(comm::ProbePort(kPort));
    }

    void descriptorFlags()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        const QList<int> fds = DeviceDescriptors(pty.path, pty.slave);
        QVERIFY(!fds.isEmpty());
        bool reads = false;
        for (int fd : fds) {
            // Close-on-exec is a descriptor flag, read with F_GETFD, while O_NONBLOCK is a status
            // flag, read with F_GETFL. A descriptor inherited by a started program would keep the
            // device in use after the component had closed it.
            QVERIFY2(::fcntl(fd, F_GETFD) & FD_CLOEXEC, qPrintable(QString::number(fd)));
            const int fl = ::fcntl(fd, F_GETFL);
            QVERIFY(fl & O_NONBLOCK);
            // One reads (and holds the claim), the library's writes.
            QVERIFY((fl & O_ACCMODE) == O_RDWR || (fl & O_ACCMODE) == O_WRONLY);
            // The loop alone would accept a set of write-only descriptors, so at least one that
            // can also read is asked for afterwards.
            reads = reads || (fl & O_ACCMODE) == O_RDWR;
        }
        QVERIFY(reads);
    }

    void noControllingTerminal()
    {
        Pty pty;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child runs the same main, which builds a QApplication before the check; the
        // offscreen platform lets that work without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Runs in the child between fork and exec. A freshly forked child leads no process group,
        // so setsid succeeds and leaves it a session leader without a controlling terminal.
        child.setChildProcessModifier([] { ::setsid(); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--controlling-terminal-check"), pty.path});
        QVERIFY(child.waitForFinished(20000));
        // Checked before the exit code, which means nothing after a crash or a fatal signal. Exit
        // code 1 is the failure this test looks for; 10 to 14 say that a step of the check itself
        // did not work.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // ---- line settings -----------------------------------------------------

    void settings_data()
    {
        QTest::addColumn<QString>("text");
        // Kept as a plain number because speeds such as 14400 or 1234567 have no termios B
        // constant to compare with.
        QTest::addColumn<unsigned>("baud");
        QTest::addColumn<bool>("twoStop");
        QTest::newRow("19200,n,8,1") << "19200,n,8,1" << 19200u << false;
        QTest::newRow("115200,o,4,2") << "115200,o,4,2" << 115200u << true;
        QTest::newRow("9600,e,7,2") << "9600,e,7,2" << 9600u << true;
        QTest::newRow("custom 14400") << "14400,n,8,1" << 14400u << false;
        QTest::newRow("custom 56000") << "56000,n,8,2" << 56000u << true;
        QTest::newRow("above the list 921600") << "921600,n,8,1" << 921600u << false;
        QTest::newRow("non-standard 1234567") << "1234567,n,8,1" << 1234567u << false;
        QTest::newRow("slowest 50") << "50,n,8,1" << 50u << false;
        QTest::newRow("fastest 12000000") << "12000000,n,8,1" << 12000000u << false;
        // termios has a single flag for more than one stop bit, so 1.5 is expected to set CSTOPB
        // just as 2 does.
        QTest::newRow("mark, 1.5 stop") << "1200,m,5,1.5" << 1200u << true;
        QTest::newRow("space, upper case") << "38400,S,6,1" << 38400u << false;
    }
    void settings()
    {
        QFETCH(QString, text);
        QFETCH(unsigned, baud);
        QFETCH(bool, twoStop);
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort, text);
        t.open();  // a pty takes any settings
        QVERIFY(t.comm.GetPortOpen());
        // The text must come back as it was given, not normalised: the row with the upper-case S
        // expects "38400,S,6,1".
        QCOMPARE(t.comm.GetSettings(), text);
        QCOMPARE(TtyOutputBaud(pty.master), baud);
        QCOMPARE(t.control->actualBaudRate(), qint32(baud));  // read back from the driver
        QCOMPARE(bool(LineOf(pty).c_cflag & CSTOPB), twoStop);
        QVERIFY(pty.Write("ok"));
        QTRY_COMPARE(t.received, QByteArray("ok"));
    }

    void malformedSettings_data()
    {
        QTest::addColumn<QString>("text");
        // The rows cover a wrong number of fields, a baud rate that is no positive number, an
        // unknown or empty parity, data bits of 9 and 3, stop bits of 3 and 1.7, and wrong
        // separators.
        for (const char* s : {"", "19200", "19200,n,8", "19200,n,8,1,1", "fast,n,8,1", "0,n,8,1",
                              "-9600,n,8,1", "19200,x,8,1", "19200,,8,1", "19200,n,9,1",
                              "19200,n,3,1", "19200,n,8,3", "19200,n,8,1.7", "19200;n;8;1"})
            QTest::newRow(*s ? s : "empty") << QString::fromLatin1(s);
    }
    void malformedSettings()
    {
        QFETCH(QString, text);
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort, QStringLiteral("19200,n,8,1"));
        // Tried first while closed, where the stored text must survive, and again while open,
        // where the speed of the line must survive too.
        QVERIFY(!Refusal([&] { t.comm.SetSettings(text); }).isNull());
        QCOMPARE(t.comm.GetSettings(), QStringLiteral("19200,n,8,1"));
        t.open();
        QVERIFY(!Refusal([&] { t.comm.SetSettings(text); }).isNull());
        QCOMPARE(TtyOutputBaud(pty.master), 19200u);
    }

    void reconfigure()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        // A Terminal made without settings opens at 9600, the starting point against which the
        // change is seen.
        QCOMPARE(TtyOutputBaud(pty.master), 9600u);
        t.comm.SetSettings(QStringLiteral("115200,n,8,2"));  // while open: at once
        QCOMPARE(TtyOutputBaud(pty.master), 115200u);
        QVERIFY(LineOf(pty).c_cflag & CSTOPB);
        t.comm.SetPortOpen(false);
        t.comm.SetSettings(QStringLiteral("57600,n,8,1"));  // for the next open
        t.open();
        const termios line = LineOf(pty);
        QCOMPARE(::cfgetospeed(&line), speed_t(B57600));
        // The line had two stop bits before, so this shows that a new open also clears the flag
        // and does not merely set it when needed.
        QVERIFY(!(line.c_cflag & CSTOPB));
        QVERIFY(pty.Write("still"));
        QTRY_COMPARE(t.received, QByteArray("still"));
    }

    // ---- open failures -----------------------------------------------------

    void openFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("says");
        QTest::newRow("absent") << "/nonexistent/ttyX"
                                << QString::fromUtf8("无法打开串口 /nonexistent/ttyX（")
                                       + qt_error_string(ENOENT) + QString::fromUtf8("）");
        // /dev/null can be opened without trouble, so the refusal has to come from finding out
        // that it is no terminal. The regular file below tests the same.
        QTest::newRow("character device that is no tty") << "/dev/null"
                                                         << QString::fromUtf8("不是串口设备");
        QTest::newRow("regular file") << "" << QString::fromUtf8("不是串口设备");
    }
    void openFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, says);
        QTemporaryFile file;
        // An empty path asks for a regular file, whose name is known only once it has been
        // created. The QTemporaryFile lives to the end of the function, so the file is still there
        // during the open.
        if (path.isEmpty()) {
            QVERIFY(file.open());
            path = file.fileName();
        }
        comm::SetPortPath(kPort, path);
        Terminal t(kPort);
        const QString refusal = Refusal([&] { t.open(); });
        QVERIFY2(refusal.contains(says), qPrintable(refusal));
        QVERIFY(!t.comm.GetPortOpen());

        Pty pty;  // the component is fine afterwards
        comm::SetPortPath(kPort, pty.path);
        t.open();
        QVERIFY(t.comm.GetPortOpen());
    }

    // ---- the device vanishes -------------------------------------------

    void unplugDeliversBufferedBytesThenCloses()
    {
        Pty pty;
        const QString path = pty.path;
        comm::SetPortPath(kPort, path);
        Terminal t(kPort);
        t.reading = false;  // the bytes stay in the component
        t.open();
        const QByteArray data = Pattern(3000);
        QVERIFY(pty.Write(data));
        // All 3000 bytes must be inside the component before the hang-up; otherwise the result
        // would depend on how much the kernel still hands over afterwards.
        QTRY_COMPARE(t.control->bytesWaiting(), qint64(data.size()));
        QTest::qWait(20);  // let the events of the bytes run out unread

        // With the records emptied, the first entry from here on belongs to the hang-up, which the
        // size check in the callback and the full comparison of openAt rely on.
        t.codes.clear();
        t.openAt.clear();
        t.reading = true;
        QString outputRefusal;
        // Output is tried when just one code is recorded, while the port still reads open. It must
        // already be refused, with a text that mentions the lost connection.
        t.also = [&] {
            if (t.codes.size() == 1)
                outputRefusal = Refusal([&] { t.comm.SetOutput(QStringLiteral("x")); });
        };
        pty.HangUp();
        QTRY_VERIFY(!t.comm.GetPortOpen());

        QVERIFY(t.received == data);
        // 3000 bytes in portions of at most 1024 make 1024 + 1024 + 952, so three receive events
        // are expected and the loss is the fourth.
        QCOMPARE(t.chunks, (QList<int>{1024, 1024, 952}));
        QCOMPARE(t.codes.last(), short(comm::CommEvDeviceLost));
        QCOMPARE(t.codes.count(short(comm::CommEvReceive)), 3);
        // The buffered bytes come while the port still reads open; the
        // loss comes after it reads closed.
        QCOMPARE(t.openAt, (QList<bool>{true, true, true, false}));
        QVERIFY2(outputRefusal.contains(QStringLiteral("断开")), qPrintable(outputRefusal));

        // Idle from now on: no spinning on the hung-up line, no events.
        const int errors = t.control->errorSignalCount();
        QVERIFY2(errors < 10, qPrintable(QString::number(errors)));
        const qsizetype events = t.codes.size();
        const double cpu = CpuSeconds();
        QTest::qWait(200);
        // Over 200 ms of waiting, a busy loop would use close to 0.2 s of processor time; staying
        // under 0.1 s rules that out.
        QVERIFY2(CpuSeconds() - cpu < 0.1, qPrintable(QString::number(CpuSeconds() - cpu)));
        QCOMPARE(t.control->errorSignalCount(), errors);
        QCOMPARE(t.codes.size(), events);

        QVERIFY(DeviceDescriptors(path, pty.slave).isEmpty());
        QCOMPARE(comm::LockFileOwner(path), qint64(0));
        QVERIFY(!Refusal([&] { t.comm.SetOutput(QStringLiteral("x")); }).isNull());
        t.comm.SetPortOpen(false);

        // Plugged in again: a new open starts afresh.
        Pty again;
        comm::SetPortPath(kPort, again.path);
        t.open();
        QVERIFY(again.Write("back"));
        // The record of received bytes was not emptied, so the 3000 old bytes precede the new
        // ones.
        QTRY_COMPARE(t.received, data + "back");
        t.comm.SetOutput(QStringLiteral("ok"));
        QCOMPARE(again.Receive(2), QByteArray("ok"));
    }

    void unplugWhileIdle()
    {
        Pty pty;
        comm::SetPortPath(kPort, pty.path);
        Terminal t(kPort);
        t.open();
        pty.HangUp();
        QTRY_VERIFY(!t.comm.GetPortOpen());
        // With nothing buffered there is no receive event to deliver first: the loss is the only
        // event, and the port already reads closed when it comes.
        QCOMPARE(t.codes, QList<short>{short(comm::CommEvDeviceLost)});
        QCOMPARE(t.openAt, QList<bool>{false});
        QVERIFY(t.control->errorSignalCount() < 10);
        const double cpu = CpuSeconds();
        QTest::qWait(200);
        QVERIFY(CpuSeconds() - cpu < 0.1);
        QVERIFY(DeviceDescriptors(pty.path, pty.slave).isEmpty());
    }

};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The test binary doubles as the child program of noControllingTerminal. The option has to be
    // caught before qExec, which would reject it as unknown.
    if (argc == 3 && qstrcmp(argv[1], "--controlling-terminal-check") == 0)
        return ControllingTerminalCheck(argv[2]);
    TestSerialPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "comm_serialport.moc"
