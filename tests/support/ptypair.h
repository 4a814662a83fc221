// The device of the serial tests: a pseudo-terminal pair whose master end
// the test reads and writes as the board would; the slave is the port.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const QString& path() const { return m_path; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }  // kept open so the line outlives the port

    // What an unplugged USB adapter is to its port.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes it all, letting the event loop run while the line is full.
    bool send(const QByteArray& data, int timeoutMs = 10000)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(timeoutMs);
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return true;
    }

    // Writes `data` as fast as the line takes it, letting the event loop
    // run and `drain` read the other end after every write.
    bool send(const QByteArray& data, const std::function<void()>& drain)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(60000);
        while (done < data.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            QCoreApplication::processEvents();
            drain();
        }
        return done == data.size();
    }

    // Reads until `count` bytes came or the time is up.
    QByteArray receive(qsizetype count, int timeoutMs = 10000)
    {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count && !deadline.hasExpired()) {
            char buf[65536];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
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
    QByteArray drain(int ms) { return receive(LLONG_MAX / 2, ms); }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// The line of the port as the tty holds it.
inline termios LineOf(const Pty& pty)
{
    termios t;
    std::memset(&t, 0, sizeof t);
    ::tcgetattr(pty.slave(), &t);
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
