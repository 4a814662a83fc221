// Whether a port counts as free: the probe against pseudo-terminals that
// are free, locked by flock, by lock files, or held by a component.
#include "ci.h"
#include "holderchild.h"
#include "lockdir.h"
#include "portmap.h"
#include "probe.h"
#include "ptypair.h"
#include "serialcontrol.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pid that surely belongs to no live process.
pid_t DeadPid()
{
    // The child ends at once and the parent reaps it. Without waitpid() it would stay a zombie,
    // whose pid the system still reports as existing. _exit() keeps the child from running the
    // exit handlers and flushing the buffers it copied from the test.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Ties a lock file to a scope. A failed QVERIFY returns from the test at once, and the destructor
// still removes the file.
struct LockFile {
    QString path;
    LockFile(const QString& p, const QByteArray& content) : path(p)
    {
        // The QFile is closed when the constructor ends, so the content is written out before a
        // probe reads it.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    // The file may be gone already, as after the serial library has closed the port. remove() then
    // just returns false.
    ~LockFile() { QFile::remove(path); }
};

} // namespace

class TestProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestLockDir(); }  // before the first probe
    void cleanup() { comm::ResetPortPaths(); }

    void refusesWhatIsNoFreeTerminal_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<comm::DeviceError::Kind>("refusal");
        QTest::addColumn<int>("sysErrno");
        using K = comm::DeviceError::Kind;
        QTest::newRow("absent path") << "absent" << K::NotFound << ENOENT;
        // A file, a directory and a device that is no terminal all get the same answer, so the
        // caller need not tell them apart.
        QTest::newRow("regular file") << "file" << K::NotATty << ENOTTY;
        QTest::newRow("directory") << "dir" << K::NotATty << ENOTTY;
        QTest::newRow("character device that is no tty") << "null" << K::NotATty << ENOTTY;
        // This is refused as no device at all, with no system error to report. No branch of the
        // test sets a path for it, so the path stays empty.
        QTest::newRow("empty path") << "empty" << K::NoDevice << 0;
    }
    void refusesWhatIsNoFreeTerminal()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path;
        if (kind == QLatin1String("absent")) {
            path = dir.filePath(QStringLiteral("ttyNone"));
        } else if (kind == QLatin1String("file")) {
            path = dir.filePath(QStringLiteral("plain"));
            QFile f(path);
            // Opening for writing creates the file, which is all that is needed here.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("dir")) {
            path = dir.path();
        } else if (kind == QLatin1String("null")) {
            path = QStringLiteral("/dev/null");
        }
        QFETCH(comm::DeviceError::Kind, refusal);
        QFETCH(int, sysErrno);
        comm::DeviceError error;
        QVERIFY(!comm::ProbePath(path, &error));
        QCOMPARE(error.kind, refusal);
        QCOMPARE(error.sysErrno, sysErrno);
        QCOMPARE(error.path, path);
        // An empty path would put COM4 back to its default, which may be a real device on this
        // machine. A path that does not exist stands in, so the probe by number has to fail as
        // well.
        comm::SetPortPath(4, path.isEmpty() ? QStringLiteral("/nonexistent/tty") : path);
        QVERIFY(!comm::ProbePort(4));
    }

    void freePseudoTerminal()
    {
        Pty pty(Pty::Cooked);
        QVERIFY(pty.master >= 0);
        comm::SetPortPath(6, pty.path);
        QVERIFY(comm::ProbePort(6));
        QVERIFY(comm::ProbePort(6));  // the probe leaves nothing behind
    }

    void portNumberOutOfRange()
    {
        QVERIFY(!comm::ProbePort(0));
        QVERIFY(!comm::ProbePort(16));
    }

    void probeChangesNoLineSetting()
    {
        Pty pty(Pty::Cooked);
        termios before;
        QCOMPARE(::tcgetattr(pty.slave, &before), 0);
        ::cfsetispeed(&before, B2400);
        ::cfsetospeed(&before, B2400);
        // Two stop bits, no echo and 2400 baud are set on purpose, so that a probe which put the
        // line into a state of its own would be noticed.
        before.c_cflag |= CSTOPB;
        before.c_lflag &= ~ECHO;
        QCOMPARE(::tcsetattr(pty.slave, TCSANOW, &before), 0);
        // The settings are read back because tcsetattr() reports success even if only some of them
        // were taken. The comparison then starts from what the terminal really holds.
        QCOMPARE(::tcgetattr(pty.slave, &before), 0);

        QVERIFY(comm::ProbePath(pty.path));

        termios after;
        QCOMPARE(::tcgetattr(pty.slave, &after), 0);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(::cfgetospeed(&after), speed_t(B2400));
    }

    void flockInAnotherDescriptor()
    {
        Pty pty(Pty::Cooked);
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        const int other = ::open(pty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        // A flock belongs to the open file description, not to the process. A second open of the
        // same path therefore conflicts with it even within this process.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        comm::DeviceError error;
        QVERIFY(!comm::ProbePath(pty.path, &error));
        QCOMPARE(error.kind, comm::DeviceError::Kind::FlockHeld);
        QCOMPARE(error.sysErrno, EWOULDBLOCK);
        QCOMPARE(error.path, pty.path);
        ::flock(other, LOCK_UN);
        // The other descriptor is still open here and only its lock is gone, so an open descriptor
        // alone does not make a port count as held.
        QVERIFY(comm::ProbePath(pty.path));
        ::close(other);
    }

    void flockInAnotherProcess()
    {
        Pty pty(Pty::Cooked);
        // One pipe carries the child's word that it has the lock, the other the parent's word that
        // it may end.
        int ready[2], release[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(release), 0);
        // Converted before the fork, since the conversion allocates memory and the child must not.
        const QByteArray path = pty.path.toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls in the child.
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            // The child keeps the lock while it waits in this read. Its exit closes the descriptor
            // and so drops the lock.
            char c;
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        char ok = 0;
        // This blocks until the child has reported, so the probe below cannot run before the lock
        // is taken.
        QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
        QCOMPARE(ok, '1');

        QVERIFY(!comm::ProbePath(pty.path));

        (void)!::write(release[1], "x", 1);
        ::waitpid(child, nullptr, 0);
        // The child has been reaped by now, so its lock is surely gone and no delay is needed.
        QVERIFY(comm::ProbePath(pty.path));
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            ::close(fd);
    }

    void lockFiles_data()
    {
        QTest::addColumn<QString>("style");   // the file's name
        QTest::addColumn<QString>("format");  // how the pid is written
        QTest::addColumn<bool>("live");
        // Two names, three ways to write the pid and a live or dead holder make twelve rows. Name
        // and content vary independently, so the probe has to read each form under either name.
        for (const char* style : {"library", "uucp"}) {
            for (const char* format : {"ascii", "binary", "library"}) {
                QTest::addRow("%s name, %s pid, live", style, format) << style << format << true;
                QTest::addRow("%s name, %s pid, dead", style, format) << style << format << false;
            }
        }
    }
    void lockFiles()
    {
        QFETCH(QString, style);
        QFETCH(QString, format);
        QFETCH(bool, live);
        const QString dir = TestLockDir();
        if (dir.isEmpty())
            LUMEO_CANNOT_RUN("no lock directory that the probe reads and this user may write");
        Pty pty(Pty::Cooked);
        // /dev/pts/N: the serial library writes LCK..pts_N, UUCP tools LCK..N.
        const QString name = style == QLatin1String("library")
                                 ? pty.path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'))
                                 : QFileInfo(pty.path).fileName();
        // A live holder that ends with this test, however it ends: a lock
        // file left by a killed run names no live process, so it never
        // blocks this pty's number for later runs.
        HolderChild alive(QStringLiteral("/dev/null"), HoldBy::Open);
        // The holder opens /dev/null and not the pty, so a refusal below can come only from the
        // lock file.
        QVERIFY(alive.ok());
        const qint32 pid = live ? qint32(alive.pid()) : DeadPid();
        QByteArray content;
        if (format == QLatin1String("ascii")) {
            // The pid is right-aligned in ten columns with a newline after it: 1234 becomes six
            // blanks, the four digits and the newline, 11 bytes in all.
            content = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
        } else if (format == QLatin1String("binary")) {
            // The four bytes of the number as they lie in memory, in this machine's byte order.
            content = QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid);
        } else {
            // Only the first line is the pid. The lines after it must not disturb the reading.
            content = QByteArray::number(pid) + "\nsometerm\nsomehost\n";
        }
        LockFile lock(dir + QStringLiteral("/LCK..") + name, content);

        QString owner;
        // A live holder is reported by its pid and a dead one as 0, the same as no lock at all.
        // The probe must then agree with that answer.
        QCOMPARE(comm::LockFileOwner(pty.path, &owner), live ? qint64(pid) : qint64(0));
        QCOMPARE(comm::ProbePath(pty.path), !live);
        if (live)
            QCOMPARE(QFileInfo(owner).fileName(), QFileInfo(lock.path).fileName());
    }

    void staleLockFileDoesNotBlockOpen_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("ascii pid") << false;
        QTest::newRow("binary pid") << true;
    }
    void staleLockFileDoesNotBlockOpen()
    {
        QFETCH(bool, binary);
        const QString dir = TestLockDir();
        if (dir.isEmpty())
            LUMEO_CANNOT_RUN("no lock directory that the probe reads and this user may write");
        Pty pty(Pty::Cooked);
        // The first five characters are "/dev/", so /dev/pts/3 gives pts_3. This is the name the
        // serial library uses, so its open meets the stale file.
        const QString name = pty.path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
        const qint32 dead = DeadPid();
        LockFile lock(dir + QStringLiteral("/LCK..") + name,
                      binary ? QByteArray(reinterpret_cast<const char*>(&dead), sizeof dead)
                             : QByteArray::number(dead).rightJustified(10, ' ') + '\n');
        comm::SetPortPath(8, pty.path);
        SerialControl control;
        control.setCommPort(8);
        control.setPortOpen(true);
        // setPortOpen() gives no result that is checked here, so the state is asked for
        // afterwards.
        QVERIFY(control.portOpen());
        // The library's own lock file now names this process.
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(::getpid()));
        control.setPortOpen(false);
        // Closing must take the library's lock away again, or the port would look held by this
        // still running process.
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(0));
    }

    void heldByAnotherComponent()
    {
        Pty pty(Pty::Cooked);
        comm::SetPortPath(9, pty.path);
        SerialControl holder;
        holder.setCommPort(9);
        holder.setPortOpen(true);
        // The holder is in this same process, and the port still counts as taken.
        QVERIFY(!comm::ProbePort(9));

        // The caller closes its own port before probing: then it is free.
        holder.setPortOpen(false);
        QVERIFY(comm::ProbePort(9));
        holder.setPortOpen(true);
        QVERIFY(!comm::ProbePort(9));
    }

    void claimHoldsFlock()
    {
        Pty pty;
        comm::DeviceError error;
        // On success the caller owns the descriptor and has to close it. The claim lasts as long
        // as it is open.
        const int fd = comm::ClaimDevice(pty.path, &error);
        QVERIFY2(fd >= 0, qPrintable(QString::number(int(error.kind))));
        // A program started meanwhile would otherwise inherit the descriptor, and with it the
        // flock, and keep the port busy after this process had closed it.
        QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        QVERIFY(::fcntl(fd, F_GETFL) & O_NONBLOCK);
        QVERIFY(comm::IsPseudoTerminal(fd));
        // A second claim fails at once with -1 instead of waiting for the first to end.
        QCOMPARE(comm::ClaimDevice(pty.path, &error), -1);
        QVERIFY(error.busy());
        QCOMPARE(error.kind, comm::DeviceError::Kind::FlockHeld);
        ::close(fd);
        // Closing the only descriptor releases the flock, with no explicit unlock.
        QVERIFY(comm::ProbePath(pty.path));
    }

    void pseudoTerminalDetection()
    {
        Pty pty(Pty::Cooked);
        QVERIFY(comm::IsPseudoTerminal(pty.slave));
        QVERIFY(!comm::IsPseudoTerminal(pty.master));  // the master end is no port
        // A character device that is no terminal of any kind must give a plain no.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        QVERIFY(!comm::IsPseudoTerminal(null));
        ::close(null);
    }
};

QTEST_MAIN(TestProbe)
#include "comm_probe.moc"
