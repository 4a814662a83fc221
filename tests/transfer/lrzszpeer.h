// A receiver of lrzsz (rx, rb) at the far end of the line: it runs in a
// folder of its own and reads the slave of a pseudo-terminal of its own, as
// on a board's terminal; what it writes goes through a pipe. A bridge
// carries the port's bytes to that pty and the pipe's to the port. (Where
// it writes to a pty, the flush it does as it exits drops its last ACK
// before the other end can read it, which a real line never does.)
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ptypair.h"

#include <atomic>
#include <csignal>
#include <poll.h>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

// The receiver's program: Debian's name, or the one some builds give it.
inline QString LrzszTool(const QString& name)
{
    for (const QString& candidate : {name, QStringLiteral("lrzsz-") + name}) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Copies what `a` gives to `b` and what `from` gives to `a` until stopped,
// from a thread of its own, so that the line runs whatever the test's loop
// does.
class PtyBridge {
public:
    PtyBridge(int a, int b, int from) : m_a(a), m_b(b), m_from(from)
    {
        if (::pipe(m_stop) == 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~PtyBridge() { Stop(); }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        const char x = 0;
        (void)!::write(m_stop[1], &x, 1);
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

private:
    void Run()
    {
        // What one side gave and the other has not taken yet.
        QByteArray toB, toA;
        for (;;) {
            pollfd fds[4] = {{m_a, short(POLLIN | (toA.isEmpty() ? 0 : POLLOUT)), 0},
                             {m_from, short(POLLIN), 0},
                             {m_b, short(toB.isEmpty() ? 0 : POLLOUT), 0},
                             {m_stop[0], POLLIN, 0}};
            if (toB.size() > (1 << 20))
                fds[0].events &= ~POLLIN;
            if (toA.size() > (1 << 20))
                fds[1].events &= ~POLLIN;
            if (::poll(fds, 4, -1) < 0)
                continue;
            if (fds[3].revents)
                return;
            char buf[65536];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(m_a, buf, sizeof buf);
                if (n > 0)
                    toB.append(buf, n);
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(m_from, buf, sizeof buf);
                if (n > 0)
                    toA.append(buf, n);
            }
            if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN))
                ::usleep(1000);  // the port is closed for now
            Flush(m_b, toB);
            Flush(m_a, toA);
        }
    }
    static void Flush(int fd, QByteArray& pending)
    {
        if (pending.isEmpty())
            return;
        const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
        if (n > 0)
            pending.remove(0, n);
    }

    int m_a, m_b, m_from;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The far end of a line for a receiver: a pty of its own that it reads and
// a pipe for its answers, both bridged to the port's pty.
struct FarEnd {
    ~FarEnd()
    {
        bridge.reset();
        for (int fd : out)
            if (fd >= 0)
                ::close(fd);
    }
    // What the receiver reads and where it writes; -1s when it failed.
    std::pair<int, int> Open(int portMaster)
    {
        pty = std::make_unique<Pty>(Pty::Raw);
        ::fcntl(pty->master, F_SETFL, ::fcntl(pty->master, F_GETFL) | O_NONBLOCK);
        if (::pipe2(out, O_CLOEXEC) != 0)
            return {-1, -1};
        bridge = std::make_unique<PtyBridge>(portMaster, pty->master, out[0]);
        return {pty->slave, out[1]};
    }

    std::unique_ptr<Pty> pty;
    int out[2] = {-1, -1};
    std::unique_ptr<PtyBridge> bridge;
};

class LrzszPeer {
public:
    LrzszPeer() = default;
    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;
    ~LrzszPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Starts `program` with `args`, reading `terminal`, writing `out`, its
    // messages to a file in its folder.
    bool Start(const QString& program, const QStringList& args, std::pair<int, int> line)
    {
        if (!m_dir.isValid() || program.isEmpty())
            return false;
        std::vector<QByteArray> argv{QFile::encodeName(program)};
        for (const QString& a : args)
            argv.push_back(QFile::encodeName(a));
        std::vector<char*> ptrs;
        for (QByteArray& a : argv)
            ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(m_dir.path());
        const QByteArray log = QFile::encodeName(LogPath());
        m_pid = ::fork();
        if (m_pid == 0) {
            const int err = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (::chdir(dir.constData()) != 0 || err < 0)
                ::_exit(126);
            ::dup2(line.first, 0);
            ::dup2(line.second, 1);
            ::dup2(err, 2);
            ::execv(ptrs[0], ptrs.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }

    // Waits for the end, letting the event loop run; false when it still
    // runs after `ms`.
    bool Wait(int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_status = status;
                m_pid = -1;
                break;
            }
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ::usleep(1000);
        }
        return true;
    }

    void Signal(int sig)
    {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }

    bool ExitedWith(int code) const { return WIFEXITED(m_status) && WEXITSTATUS(m_status) == code; }
    int Status() const { return m_status; }
    QString Folder() const { return m_dir.path(); }
    QString LogPath() const { return m_dir.filePath(QStringLiteral("receiver.log")); }
    QByteArray Log() const
    {
        QFile f(LogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray Received(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    int m_status = -1;
};
