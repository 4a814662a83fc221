// The simulated board: a peer on the master end of a pseudo-terminal,
// started by `lumeo --demo`. Like any board on a cable it knows nothing of
// the program and speaks only bytes: it greets each time the port opens,
// prints a line of readings every second, echoes what it receives and
// answers a few commands (see Help()).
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

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr Ms kHungCheck{50};      // how often a closed port is looked at without inotify
constexpr Ms kSettle{100};        // an open must last this long to be greeted
constexpr Ms kReadingPeriod{1000};
constexpr Ms kCommandIdle{200};   // a command without CR or LF ends after this pause
constexpr std::size_t kCommandMax = 256;
constexpr std::size_t kFloodLine = 64;  // bytes per flood line, CR LF included
constexpr unsigned long kFloodMaxKiB = 1024 * 1024;
constexpr std::size_t kRefillBelow = 16 * 1024;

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

struct Line {
    int baud = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    int BitsPerByte() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
};

Line LineOf(int fd)
{
    Line line;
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

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Words separated by single spaces, without leading or trailing blanks.
std::string Normalised(const std::string& s)
{
    std::string out;
    bool gap = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

class Board {
public:
    Board(int line, int lifeline, bool paced) : m_line(line), m_lifeline(lifeline), m_paced(paced) {}

    int Run()
    {
        Watch();
        for (;;) {
            if (!m_up && !m_settling) {
                if (!HungUp()) {
                    m_settling = true;
                    m_settleAt = Clock::now() + kSettle;
                } else if (!WaitClosed()) {
                    return 0;
                }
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
        const Clock::time_point now = Clock::now();
        UpdateCredit(now);

        Clock::time_point next = now + kReadingPeriod;
        auto earlier = [&next](Clock::time_point t) {
            if (t < next)
                next = t;
        };
        if (m_settling)
            earlier(m_settleAt);
        if (m_up)
            earlier(m_nextReading);
        if (!m_command.empty())
            earlier(m_commandAt);
        const bool pending = m_outPos < m_out.size();
        bool wantWrite = pending;
        if (pending && m_paced && m_rate > 0 && m_credit < 1.0) {
            wantWrite = false;  // the line is still busy with what it has
            earlier(now + std::chrono::microseconds(
                              long(std::ceil((1.0 - m_credit) / m_rate * 1e6))));
        }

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
            Drop();  // a new open, if any, is greeted as a session of its own
            return true;
        }
        if (n > 0 && (fds[0].revents & POLLIN) && !ReadLine())
            return true;

        const Clock::time_point later = Clock::now();
        if (m_settling && later >= m_settleAt)
            Greet(later);
        if (m_up && later >= m_nextReading) {
            // Readings wait while other output runs, so a dump or a flood
            // stays in one piece.
            if (m_outPos >= m_out.size() && m_floodLeft == 0)
                Reading();
            m_nextReading += kReadingPeriod;
            if (m_nextReading <= later)
                m_nextReading = later + kReadingPeriod;
        }
        if (!m_command.empty() && later >= m_commandAt)
            EndCommand();
        Refill();
        return Flush();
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

    bool HungUp() const
    {
        struct pollfd p = {m_line, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    }

    // Throws away what the board has written and the port's user has not
    // read. A flush on the master reaches only what is still on its way;
    // what already waits in the slave's input goes with a TCSAFLUSH, which
    // the master applies to the slave. That writes the slave's settings
    // back, so it is done only while no one has the port open: a user who
    // opened it meanwhile would lose the settings just made.
    void Discard()
    {
        ::tcflush(m_line, TCIOFLUSH);
        struct termios t;
        if (::tcgetattr(m_line, &t) == 0 && HungUp())
            ::tcsetattr(m_line, TCSAFLUSH, &t);
    }

    // The port closed: what waits is for nobody, and must not greet the
    // next user as stale bytes.
    void Drop()
    {
        Discard();
        m_up = m_settling = false;
        m_out.clear();
        m_outPos = 0;
        m_floodLeft = 0;
        m_command.clear();
        m_afterCR = false;
        m_lastOut = '\n';
    }

    void Greet(Clock::time_point now)
    {
        Discard();
        m_settling = false;
        m_up = true;
        m_nextReading = now + kReadingPeriod;
        const Line line = LineOf(m_line);
        char text[160];
        std::snprintf(text, sizeof text, "Lumeo demo board ready, %d %d%c%d, LED %s. Type help.",
                      line.baud, line.dataBits, line.parity, line.stopBits, m_led ? "on" : "off");
        Say(text);
    }

    void Reading()
    {
        ++m_count;
        // A slow drift with a little noise, as a sensor on a desk shows.
        m_seed = m_seed * 1103515245u + 12345u;
        const double noise = double((m_seed >> 16) % 21) / 100.0 - 0.1;
        const double temp = 23.5 + 1.5 * std::sin(double(m_count) / 30.0) + noise;
        char text[80];
        std::snprintf(text, sizeof text, "count=%lu temp=%.1f C", m_count, temp);
        Say(text);
    }

    // Reads what the port's user sent; false when the port has closed.
    bool ReadLine()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_line, buf, sizeof buf);
            if (n > 0) {
                Received(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            Drop();  // EIO: nobody holds the slave any more
            return false;
        }
    }

    void Received(const char* bytes, std::size_t n)
    {
        Emit(std::string(bytes, n));
        for (std::size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            if (c == '\n' && m_afterCR) {  // CR LF ends one command
                m_afterCR = false;
                continue;
            }
            m_afterCR = c == '\r';
            if (c == '\r' || c == '\n') {
                EndCommand();
            } else if (c == '\b' || c == 0x7f) {
                if (!m_command.empty())
                    m_command.pop_back();
            } else if (m_command.size() < kCommandMax) {
                m_command += c;
            }
        }
        m_commandAt = Clock::now() + kCommandIdle;
    }

    void EndCommand()
    {
        const std::string raw = Normalised(m_command);
        m_command.clear();
        const std::string cmd = Lower(raw);
        if (cmd.empty())
            return;
        if (cmd == "help") {
            Help();
        } else if (cmd == "led on" || cmd == "led off") {
            m_led = cmd == "led on";
            Say(m_led ? "LED on" : "LED off");
        } else if (cmd == "led") {
            Say(m_led ? "LED is on" : "LED is off");
        } else if (cmd == "dump") {
            std::string all(256, '\0');
            for (int b = 0; b < 256; ++b)
                all[std::size_t(b)] = char(b);
            StartLine();
            Emit(all);
        } else if (cmd == "colours") {
            Colours();
        } else if (cmd == "flood" || cmd.rfind("flood ", 0) == 0) {
            Flood(cmd.substr(5));
        } else {
            std::string shown;
            for (char c : raw)
                shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
            Say("unknown command: " + shown + " (type help)");
        }
    }

    void Help()
    {
        Say("commands:\r\n"
            "  help      this list\r\n"
            "  led on    switch the LED on\r\n"
            "  led off   switch the LED off\r\n"
            "  led       tell whether the LED is on\r\n"
            "  dump      send the 256 byte values 0x00 to 0xFF\r\n"
            "  colours   a few log lines coloured by escape sequences\r\n"
            "  flood N   send N KiB of log lines as fast as the line takes them");
    }

    // Log lines as firmware colours them: levels in colour, a bold word, a
    // 256-colour and an RGB one, each line reset at its end.
    void Colours()
    {
        Say("\x1b[0;32mI (1200) boot: ready\x1b[0m\r\n"
            "\x1b[0;33mW (1300) wifi: weak signal, rssi -82\x1b[0m\r\n"
            "\x1b[0;31mE (1400) i2c: \x1b[1mtimeout\x1b[22m on bus 1\x1b[0m\r\n"
            "\x1b[38;5;208mD (1500) adc: 256-colour orange\x1b[0m\r\n"
            "\x1b[38;2;0;120;215mD (1600) adc: RGB blue\x1b[0m");
    }

    void Flood(const std::string& arg)
    {
        const std::string n = Normalised(arg);
        char* end = nullptr;
        errno = 0;
        const unsigned long kib = n.empty() || n[0] == '-' ? 0 : std::strtoul(n.c_str(), &end, 10);
        if (kib == 0 || kib > kFloodMaxKiB || errno != 0 || !end || *end != '\0') {
            char text[96];
            std::snprintf(text, sizeof text, "usage: flood N (N KiB, 1 to %lu)", kFloodMaxKiB);
            Say(text);
            return;
        }
        StartLine();
        m_floodTotal = kib * (1024 / kFloodLine);
        m_floodLeft = m_floodTotal;
    }

    // Flood lines are made as the line takes them, not all at once.
    void Refill()
    {
        if (m_floodLeft == 0 || m_out.size() - m_outPos >= kRefillBelow)
            return;
        Compact();
        StartLine();  // an echo may have come in between
        while (m_floodLeft > 0 && m_out.size() - m_outPos < 4 * kRefillBelow) {
            const unsigned long number = m_floodTotal - m_floodLeft + 1;
            char line[kFloodLine + 1];
            int used = std::snprintf(line, sizeof line, "flood %08lu/%08lu ", number, m_floodTotal);
            for (std::size_t i = std::size_t(used); i < kFloodLine - 2; ++i)
                line[i] = char('a' + (number + i) % 26);
            line[kFloodLine - 2] = '\r';
            line[kFloodLine - 1] = '\n';
            m_out.append(line, kFloodLine);
            --m_floodLeft;
        }
        m_lastOut = '\n';
    }

    void StartLine()
    {
        if (m_lastOut == '\r')
            Emit("\n");  // after an echoed CR, LF completes the break
        else if (m_lastOut != '\n')
            Emit("\r\n");
    }

    void Say(const std::string& text)
    {
        StartLine();
        Emit(text + "\r\n");
    }

    void Emit(const std::string& bytes)
    {
        if (bytes.empty())
            return;
        m_out += bytes;
        m_lastOut = bytes.back();
    }

    void Compact()
    {
        if (m_outPos > 0) {
            m_out.erase(0, m_outPos);
            m_outPos = 0;
        }
    }

    void UpdateCredit(Clock::time_point now)
    {
        if (!m_paced)
            return;
        const Line line = LineOf(m_line);
        m_rate = line.baud > 0 ? double(line.baud) / line.BitsPerByte() : 0.0;
        const double seconds = std::chrono::duration<double>(now - m_creditAt).count();
        m_creditAt = now;
        // At most 20 ms of the line's bytes at once, as a UART's FIFO would.
        const double burst = m_rate / 50.0 < 1.0 ? 1.0 : m_rate / 50.0;
        m_credit += seconds * m_rate;
        if (m_credit > burst)
            m_credit = burst;
    }

    // Writes what the line takes now; false only when the program has ended.
    bool Flush()
    {
        while (m_outPos < m_out.size()) {
            std::size_t chunk = m_out.size() - m_outPos;
            if (m_paced && m_rate > 0) {
                if (m_credit < 1.0)
                    break;
                if (double(chunk) > m_credit)
                    chunk = std::size_t(m_credit);
            }
            const ssize_t n = ::write(m_line, m_out.data() + m_outPos, chunk);
            if (n > 0) {
                m_outPos += std::size_t(n);
                if (m_paced)
                    m_credit -= double(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                Drop();
            break;
        }
        if (m_outPos == m_out.size()) {
            m_out.clear();
            m_outPos = 0;
        }
        return true;
    }

    const int m_line;
    const int m_lifeline;
    const bool m_paced;
    int m_watch = -1;  // inotify on the slave's node

    bool m_up = false;        // greeted, readings running
    bool m_settling = false;  // opened, not yet greeted
    Clock::time_point m_settleAt;
    Clock::time_point m_nextReading;
    Clock::time_point m_commandAt;

    std::string m_out;
    std::size_t m_outPos = 0;
    char m_lastOut = '\n';  // the last byte sent, to start answers on a line of their own

    std::string m_command;
    bool m_afterCR = false;

    unsigned long m_floodLeft = 0;
    unsigned long m_floodTotal = 0;

    double m_rate = 0;  // bytes per second when paced
    double m_credit = 0;
    Clock::time_point m_creditAt = Clock::now();

    bool m_led = false;
    unsigned long m_count = 0;
    unsigned m_seed = 1;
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
