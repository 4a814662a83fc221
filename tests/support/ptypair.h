// The device of the tests: a pseudo-terminal pair whose master end the
// test reads and writes as the board would; the slave is the port.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The test keeps the slave end open too, so that the master never sees a
// hang-up between the program's opens. Both ends close on exec: a child
// that inherited the master would keep the line up after HangUp().
struct Pty {
    enum Mode {
        Cooked = 0,       // the line a fresh tty has (echo, ICRNL, canonical)
        Raw = 1,          // bytes pass unchanged in both directions
        NonBlocking = 2,  // the master never blocks; Write and the reads need it
        OpenToAll = 4,    // any user may open the slave, so that what another
                          // user can't see is only the descriptors
    };

    int master = -1;
    int slave = -1;
    QString path;

    explicit Pty(int mode = Raw | NonBlocking)
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        if (mode & NonBlocking)
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        if (mode & Raw) {
            termios t;
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        if (mode & OpenToAll)
            ::fchmod(slave, 0666);
    }
    ~Pty() { Close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // What an unplugged adapter is to its port: the line hangs up and the
    // node goes. The slave end stays open here until the pair is closed,
    // so that the kernel cannot give the number to another test's new pty
    // while the port still looks for its device.
    void HangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    // For a port that another process must find held by no one but itself.
    void CloseSlave()
    {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }

    void Close()
    {
        HangUp();
        CloseSlave();
    }

    // Writes it all, letting the event loop run only while the line is full
    // (a test may write where nothing else must be handled); false when the
    // other end is gone or `timeoutMs` ran out.
    bool Write(const QByteArray& data, int timeoutMs = 30000)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(timeoutMs);
        while (done < data.size()) {
            const ssize_t n = ::write(master, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Writes `data` as fast as the line takes it, letting the event loop
    // run and `drain` read the other end after every write.
    bool Write(const QByteArray& data, const std::function<void()>& drain)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(60000);
        while (done < data.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            QCoreApplication::processEvents();
            drain();
        }
        return done == data.size();
    }

    // What the program has sent so far (waits up to `ms` for `atLeast`
    // bytes; the default is generous, so that only a fault runs it out).
    // Between tries the whole event loop runs, as a dialog needs it.
    QByteArray Read(int atLeast = 1, int ms = 15000)
    {
        QByteArray out;
        QDeadlineTimer deadline(ms);
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            if (out.size() >= atLeast || deadline.hasExpired())
                break;
            QTest::qWait(5);
        }
        return out;
    }

    // The next `count` bytes the program sends, however long a loaded
    // machine takes, and whatever follows them within `quietMs`: compared
    // with what was meant to go out, both a shortfall and an extra show.
    QByteArray ReadExactly(int count, int quietMs = 300)
    {
        QByteArray out = count > 0 ? Read(count) : QByteArray();
        return out + Read(1, quietMs);
    }

    // Reads until `count` bytes came or the time is up. Polls closely, so
    // that a flood the component sends is taken as fast as it comes.
    QByteArray Receive(qsizetype count, int timeoutMs = 10000)
    {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count && !deadline.hasExpired()) {
            char buf[65536];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            QCoreApplication::processEvents();
            ::usleep(200);
        }
        return out;
    }

    // Whatever comes within `ms`.
    QByteArray Drain(int ms) { return Receive(LLONG_MAX / 2, ms); }

    // The line a pty starts with, before anyone set it.
    static bool FreshLine(termios* line)
    {
        Pty fresh(Cooked);
        return fresh.slave >= 0 && ::tcgetattr(fresh.slave, line) == 0;
    }
};

// The line of the port as the tty holds it.
inline termios LineOf(const Pty& pty)
{
    termios t;
    std::memset(&t, 0, sizeof t);
    ::tcgetattr(pty.slave, &t);
    return t;
}

// Descriptors of this process that name `path`, `except` left out: the
// port's own, once the test's slave end is excepted.
inline QList<int> DeviceDescriptors(const QString& path, int except)
{
    QList<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = ::atoi(e->d_name);
        if (fd == except || fd == ::dirfd(dir))
            continue;
        char target[PATH_MAX];
        const QByteArray link = QByteArray("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, int(n)) == path)
            fds << fd;
    }
    ::closedir(dir);
    return fds;
}
