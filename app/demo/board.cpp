// The simulated board: a peer on the master end of a pseudo-terminal,
// started by `lumeo --demo`. Like any board on a cable it knows nothing of
// the program and speaks only bytes; what it says and answers is
// boardlogic.h's, this is its line.
//
//   lumeo-demo-board --line FD [--lifeline FD] [--paced]
//
// --line is the pty master. --lifeline is the read end of a pipe whose
// write end only the program holds: its end-of-file means the program has
// ended, however it ended, and the board ends with it. --paced sends no
// faster than the line settings that the port's user has set (the master
// sees the slave's termios), so 1200 baud behaves like 1200 baud.
//
// A master whose slave nobody holds reports POLLHUP at once, its reads fail
// with EIO and what is written to it waits in the slave's input until the
// next open. So the board writes nothing then, and learns of opens and
// closes from inotify on the slave's node, not by polling the line (which
// would spin). inotify also tells a close followed at once by an open, which
// the line alone does not show. Without inotify the board looks at the line
// a few times a second.

#include "boardlogic.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using demo::BoardClock;
using demo::LineParams;
using Ms = std::chrono::milliseconds;

constexpr Ms kHungCheck{50};  // how often a closed port is looked at without inotify

int BaudOf(speed_t s)
{
    switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B576000: return 576000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B1152000: return 1152000;
    case B1500000: return 1500000;
    case B2000000: return 2000000;
    case B2500000: return 2500000;
    case B3000000: return 3000000;
    case B3500000: return 3500000;
    case B4000000: return 4000000;
    default: return 0;
    }
}

LineParams LineOf(int fd)
{
    LineParams line;
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return line;
    line.baud = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    if (t.c_cflag & PARENB)
        line.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

// The pty master as the board's line.
class PtyLine : public demo::BoardLine {
public:
    explicit PtyLine(int fd) : m_fd(fd) {}

    LineParams Settings() override { return LineOf(m_fd); }

    long Write(const char* bytes, std::size_t n) override
    {
        for (;;) {
            const ssize_t w = ::write(m_fd, bytes, n);
            if (w >= 0)
                return long(w);
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? 0 : -1;
        }
    }

    // A flush on the master reaches only what is still on its way; what
    // already waits in the slave's input goes with a TCSAFLUSH, which the
    // master applies to the slave. That writes the slave's settings back,
    // so it is done only while no one has the port open: a user who opened
    // it meanwhile would lose the settings just made.
    void Discard() override
    {
        ::tcflush(m_fd, TCIOFLUSH);
        struct termios t;
        if (::tcgetattr(m_fd, &t) == 0 && HungUp())
            ::tcsetattr(m_fd, TCSAFLUSH, &t);
    }

    BoardClock::time_point Now() override { return BoardClock::now(); }

    bool HungUp() const
    {
        struct pollfd p = {m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    }

private:
    const int m_fd;
};

class Board {
public:
    Board(int line, int lifeline, bool paced)
        : m_line(line), m_lifeline(lifeline), m_pty(line), m_logic(m_pty, paced)
    {
    }

    int Run()
    {
        Watch();
        for (;;) {
            if (!m_logic.Open()) {
                if (!m_pty.HungUp())
                    m_logic.Opened();
                else if (!WaitClosed())
                    return 0;
                continue;
            }
            if (!Turn())
                return 0;
        }
    }

private:
    // One turn while the port is open; false when the program has ended.
    bool Turn()
    {
        const BoardClock::time_point now = m_pty.Now();
        bool wantWrite = false;
        const BoardClock::time_point next = m_logic.Next(now, &wantWrite);

        // poll ignores the entries whose descriptor is negative.
        struct pollfd fds[3] = {{m_line, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                                {m_lifeline, POLLIN, 0},
                                {m_watch, POLLIN, 0}};
        const auto wait = std::chrono::duration_cast<Ms>(next - now).count();
        const int n = ::poll(fds, 3, int(wait < 0 ? 0 : wait + 1));
        if (n < 0 && errno != EINTR)
            ::usleep(10000);  // never spin on an unexpected failure
        if (n > 0 && fds[1].revents && !LifelineAlive())
            return false;
        if (n > 0 && ((fds[0].revents & (POLLHUP | POLLERR)) || (fds[2].revents && Closed()))) {
            m_logic.Closed();  // a new open, if any, is greeted as a session of its own
            return true;
        }
        if (n > 0 && (fds[0].revents & POLLIN) && !ReadLine())
            return true;
        m_logic.Run();
        return true;
    }

    void Watch()
    {
        char slave[128];
        if (::ptsname_r(m_line, slave, sizeof slave) != 0)
            return;
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch >= 0 && ::inotify_add_watch(m_watch, slave, IN_OPEN | IN_CLOSE) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }

    // Reads what inotify has; true when the port has been closed since.
    bool Closed()
    {
        bool closed = false;
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = ::read(m_watch, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(p);
                closed = closed || (e->mask & IN_CLOSE);
                p += sizeof *e + e->len;
            }
        }
        return closed;
    }

    // Waits while nobody has the port open; false when the program has ended.
    bool WaitClosed()
    {
        struct pollfd fds[2] = {{m_watch, POLLIN, 0}, {m_lifeline, POLLIN, 0}};
        const int n = ::poll(fds, 2, m_watch >= 0 ? -1 : int(kHungCheck.count()));
        if (n < 0 && errno != EINTR)
            ::usleep(10000);
        if (n > 0 && fds[1].revents && !LifelineAlive())
            return false;
        if (n > 0 && fds[0].revents)
            Closed();
        return true;
    }

    bool LifelineAlive()
    {
        char buf[64];
        const ssize_t n = ::read(m_lifeline, buf, sizeof buf);
        return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
    }

    // Reads what the port's user sent; false when the port has closed.
    bool ReadLine()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_line, buf, sizeof buf);
            if (n > 0) {
                m_logic.Received(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            m_logic.Closed();  // EIO: nobody holds the slave any more
            return false;
        }
    }

    const int m_line;
    const int m_lifeline;
    int m_watch = -1;  // inotify on the slave's node
    PtyLine m_pty;
    demo::BoardLogic m_logic;
};

int Usage()
{
    std::fputs("用法：lumeo-demo-board --line FD [--lifeline FD] [--paced]\n", stderr);
    return 2;
}

bool ParseFd(const char* text, int* fd)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || v < 0 || v > 65535)
        return false;
    *fd = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int line = -1;
    int lifeline = -1;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--paced")
            paced = true;
        else if (a == "--line" && i + 1 < argc && ParseFd(argv[i + 1], &line))
            ++i;
        else if (a == "--lifeline" && i + 1 < argc && ParseFd(argv[i + 1], &lifeline))
            ++i;
        else
            return Usage();
    }
    if (line < 0 || ::isatty(line) == 0)
        return Usage();
    ::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) | O_NONBLOCK);
    return Board(line, lifeline, paced).Run();
}
