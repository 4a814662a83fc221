// A real display for a test: its own X server, and on request a window
// manager, a session bus with the accessibility bus, and fonts of its own.
//
// Use (see tests/display/CMakeLists.txt):
//
//   lumeo_display_test(my_test SOURCES my_test.cpp LIBS lumeo_app
//                      SESSIONS bare openbox)        # one ctest entry each
//
//   class MyTest : public QObject { Q_OBJECT private slots: void works(); };
//   LUMEO_DISPLAY_TEST_MAIN(MyTest, DisplayOptions().WithAccessibility())
//   #include "my_test.moc"
//
// The main starts the session before the QApplication, so the test's own
// widgets live on that display (platform xcb); `TheDisplay()` gives the
// session, whose Environment() is what a child needs to join it (an
// accessibility client, a tool that reads the screen, the program itself).
// DisplayOptions says what the test needs; the ctest entry's session
// (LUMEO_DISPLAY_WM=openbox|none) picks the window manager.
//
// Each session is private: Xvfb picks a free display number itself
// (-displayfd), the bus and the fontconfig (only the font folders asked
// for, with its own cache) live in the session's temporary folder. What it
// starts ends with it, also when the test crashes or is killed: every child
// is told to end when the test process dies, and the bus's process group
// (with the accessibility bus it activated) is ended as a whole.
//
// When something cannot start, the test says why and ends with the skip
// code (77, which the ctest entry reports as skipped), or fails when the
// environment variable CI is set.
#pragma once

#include "ci.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct DisplayOptions {
    bool accessibility = false;  // session bus, accessibility bus switched on
    // Font folders the session's fontconfig lists, nothing else.
    QStringList fontDirs = {QStringLiteral("/usr/share/fonts/truetype/wqy"),
                            QStringLiteral("/usr/share/fonts/truetype/dejavu")};
    int width = 1280, height = 1024;
    // A family to fall back on after the defaults (a font a test adds).
    QString preferredFamily;

    DisplayOptions& WithAccessibility()
    {
        accessibility = true;
        return *this;
    }
    DisplayOptions& WithScreen(int w, int h)
    {
        width = w;
        height = h;
        return *this;
    }
    DisplayOptions& WithFonts(const QStringList& dirs, const QString& preferred = {})
    {
        fontDirs = dirs;
        preferredFamily = preferred;
        return *this;
    }
};

namespace display_detail {

inline double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The interpreter Debian's accessibility bindings are built for.
inline QString Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

// Reads one line from `fd` (without its end), or empty after `timeoutS`.
inline std::string ReadLine(int fd, double timeoutS)
{
    std::string line;
    const double deadline = Now() + timeoutS;
    while (Now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int((deadline - Now()) * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return line;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

} // namespace display_detail

// A child of the session; ends (asked, then forced) when it goes.
class SessionChild {
public:
    SessionChild() = default;
    SessionChild(const SessionChild&) = delete;
    SessionChild& operator=(const SessionChild&) = delete;
    ~SessionChild() { End(); }

    // Starts `argv` with `env` as its whole environment. `passFd` stays
    // open in it; with `group` it leads a process group that ends with it.
    // Its output goes to the test's error stream unless `pipeOut`.
    bool Start(const QStringList& argv, const QProcessEnvironment& env, int passFd = -1,
               bool group = false, bool pipeIn = false, bool pipeOut = false)
    {
        std::vector<std::string> args, vars;
        for (const QString& a : argv)
            args.push_back(a.toStdString());
        for (const QString& v : env.toStringList())
            vars.push_back(v.toStdString());
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if ((pipeIn && pipe2(in, O_CLOEXEC) != 0) || (pipeOut && pipe2(out, O_CLOEXEC) != 0))
            return false;
        const pid_t parent = getpid();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            if (group)
                setpgid(0, 0);
            if (pipeIn)
                dup2(in[0], 0);
            else if (int null = ::open("/dev/null", O_RDONLY); null >= 0)
                dup2(null, 0);
            dup2(pipeOut ? out[1] : 2, 1);
            if (passFd >= 0)
                fcntl(passFd, F_SETFD, 0);
            std::vector<char*> a, e;
            for (std::string& s : args)
                a.push_back(s.data());
            a.push_back(nullptr);
            for (std::string& s : vars)
                e.push_back(s.data());
            e.push_back(nullptr);
            execvpe(a[0], a.data(), e.data());
            _exit(127);
        }
        if (pipeIn) {
            ::close(in[0]);
            m_in = in[1];
        }
        if (pipeOut) {
            ::close(out[1]);
            m_out = out[0];
        }
        m_pid = m_started = pid;
        m_group = group;
        return true;
    }

    pid_t pid() const { return m_pid; }
    int in() const { return m_in; }    // its standard input, when piped
    int out() const { return m_out; }  // its standard output, when piped
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_status = status;
            return false;
        }
        return true;
    }
    // Waits up to `timeoutS` for it to end by itself; its exit status, or -1.
    int Wait(double timeoutS)
    {
        const double deadline = display_detail::Now() + timeoutS;
        while (Running()) {
            if (display_detail::Now() > deadline)
                return -1;
            usleep(5000);
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    void CloseInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }
    void End()
    {
        CloseInput();
        if (Running()) {
            kill(m_group ? -m_pid : m_pid, SIGTERM);
            if (Wait(3) < 0 && Running()) {
                kill(m_group ? -m_pid : m_pid, SIGKILL);
                int status;
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_group && m_started > 0)
            kill(-m_started, SIGTERM);  // what the leader left behind
        m_pid = m_started = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

private:
    pid_t m_pid = -1, m_started = -1;
    int m_in = -1, m_out = -1;
    int m_status = 0;
    bool m_group = false;
};

class DisplaySession {
public:
    explicit DisplaySession(const DisplayOptions& options) : m_options(options)
    {
        const char* wm = std::getenv("LUMEO_DISPLAY_WM");
        m_wm = wm ? QString::fromLocal8Bit(wm) : QString();
        if (m_wm == QLatin1String("none"))
            m_wm.clear();
        Begin();
    }
    ~DisplaySession()
    {
        m_wmProcess.End();
        m_bus.End();
        m_server.End();
        if (!m_dir.isEmpty())
            QDir(m_dir).removeRecursively();
    }
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }
    QString windowManager() const { return m_wm; }  // empty: bare server
    QString dir() const { return m_dir; }           // the session's temporary folder
    // The environment a child needs to join the session.
    QProcessEnvironment Environment() const { return m_env; }

    // Makes this process part of the session (before its QApplication).
    void Join() const
    {
        for (const QString& k : m_env.keys())
            setenv(k.toLocal8Bit().constData(), m_env.value(k).toLocal8Bit().constData(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
    }

    // Runs a tool of the session to its end; its standard output, and its
    // exit status in `status` (-1 when it did not end in `timeoutS`).
    QByteArray Run(const QStringList& argv, int* status = nullptr, double timeoutS = 20) const
    {
        SessionChild c;
        QByteArray out;
        int code = -1;
        if (c.Start(argv, m_env, -1, false, false, true)) {
            const double deadline = display_detail::Now() + timeoutS;
            for (;;) {
                pollfd p{c.out(), POLLIN, 0};
                const double left = deadline - display_detail::Now();
                if (left <= 0)
                    break;
                const int r = poll(&p, 1, int(left * 1000) + 1);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    continue;
                char buf[65536];
                const ssize_t n = ::read(c.out(), buf, sizeof buf);
                if (n <= 0)
                    break;
                out.append(buf, n);
            }
            code = c.Wait(std::max(0.0, deadline - display_detail::Now()));
        }
        if (status)
            *status = code;
        return out;
    }

    // The whole screen as the X server holds it, read by another client.
    QImage GrabScreen() const
    {
        return ReadXwd(Run({QStringLiteral("xwd"), QStringLiteral("-root"), QStringLiteral("-silent")}));
    }

    // An xwd dump of a 24- or 32-bit screen as an image.
    static QImage ReadXwd(const QByteArray& d)
    {
        auto word = [&d](int i) -> quint32 {
            const auto* p = reinterpret_cast<const uchar*>(d.constData()) + 4 * i;
            return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        };
        if (d.size() < 100)
            return {};
        const quint32 headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
                      bitsPerPixel = word(11), bytesPerLine = word(12), colors = word(19);
        const qint64 data = qint64(headerSize) + qint64(colors) * 12;
        // Three or four bytes a pixel; a row may hold more than its pixels.
        const quint32 step = bitsPerPixel / 8;
        if ((bitsPerPixel != 24 && bitsPerPixel != 32) || bytesPerLine < step * width ||
            d.size() < data + qint64(bytesPerLine) * height)
            return {};
        QImage img(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uchar*>(d.constData()) + data + qint64(bytesPerLine) * y;
            auto* dst = reinterpret_cast<quint32*>(img.scanLine(int(y)));
            for (quint32 x = 0; x < width; ++x) {
                const uchar* p = row + step * x;
                quint32 v = 0;
                for (quint32 i = 0; i < step; ++i)
                    v |= quint32(p[i]) << (byteOrder == 0 ? 8 * i : 8 * (step - 1 - i));
                dst[x] = 0xff000000u | (v & 0xffffffu);
            }
        }
        return img;
    }

    // Ends the test for a session that could not start: a skip, or a
    // failure under CI.
    static int Unavailable(const QString& why)
    {
        if (UnderContinuousIntegration()) {
            std::fprintf(stderr, "FAIL: the display test cannot run here: %s\n", qPrintable(why));
            return 1;
        }
        std::fprintf(stderr, "SKIP: the display test cannot run here: %s\n", qPrintable(why));
        return 77;
    }

private:
    void Fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }

    void Begin()
    {
        QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/lumeo-test-display-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            return Fail(QStringLiteral("no temporary folder"));
        m_dir = QString::fromLocal8Bit(tmpl);
        QDir(m_dir).mkpath(QStringLiteral("fontcache"));
        QDir(m_dir).mkpath(QStringLiteral("cache"));
        QDir(m_dir).mkpath(QStringLiteral("config"));
        ::chmod(tmpl.constData(), 0700);

        // Only the fonts asked for: a font another test adds moves nothing here.
        QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n");
        for (const QString& f : m_options.fontDirs)
            conf += QStringLiteral("  <dir>%1</dir>\n").arg(f.toHtmlEscaped());
        // The generic names as a desktop sets them up, among the fonts listed
        // (without them "sans" would be any font at all).
        for (const char* generic : {"sans-serif", "Sans Serif", "sans", "serif", "monospace"}) {
            const bool mono = std::strcmp(generic, "monospace") == 0;
            const bool serif = std::strcmp(generic, "serif") == 0;
            conf += QStringLiteral("  <alias binding=\"same\"><family>%1</family><prefer><family>%2</family>"
                                   "<family>%3</family>%4</prefer></alias>\n")
                        .arg(QString::fromLatin1(generic),
                             QString::fromLatin1(mono ? "DejaVu Sans Mono" : serif ? "DejaVu Serif" : "DejaVu Sans"),
                             QString::fromLatin1(mono ? "WenQuanYi Micro Hei Mono" : "WenQuanYi Micro Hei"),
                             m_options.preferredFamily.isEmpty()
                                 ? QString()
                                 : QStringLiteral("<family>%1</family>").arg(m_options.preferredFamily.toHtmlEscaped()));
        }
        conf += QStringLiteral("  <cachedir>%1/fontcache</cachedir>\n</fontconfig>\n").arg(m_dir.toHtmlEscaped());
        QFile fc(m_dir + QStringLiteral("/fonts.conf"));
        if (!fc.open(QIODevice::WriteOnly) || fc.write(conf.toUtf8()) < 0)
            return Fail(QStringLiteral("cannot write the font configuration"));
        fc.close();

        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        for (const char* k : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                              "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER"})
            base.remove(QString::fromLatin1(k));
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
        base.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir + QStringLiteral("/cache"));
        base.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
        base.insert(QStringLiteral("FONTCONFIG_FILE"), m_dir + QStringLiteral("/fonts.conf"));
        m_env = base;

        // The server picks a free display and names it on a pipe.
        int dpy[2];
        if (pipe2(dpy, O_CLOEXEC) != 0)
            return Fail(QStringLiteral("no pipe"));
        const bool started = m_server.Start(
            {QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(dpy[1]), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(m_options.width).arg(m_options.height),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
            m_env, dpy[1]);
        ::close(dpy[1]);
        const std::string number = display_detail::ReadLine(dpy[0], 20);
        ::close(dpy[0]);
        if (!started || number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return Fail(QStringLiteral("the X server (Xvfb, package xvfb) did not start"));
        m_display = QStringLiteral(":") + QString::fromStdString(number);
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        if (m_options.accessibility)
            StartBus();
        if (ok() && !m_wm.isEmpty())
            StartWindowManager();
    }

    void StartBus()
    {
        int addr[2];
        if (pipe2(addr, O_CLOEXEC) != 0)
            return Fail(QStringLiteral("no pipe"));
        const bool started = m_bus.Start({QStringLiteral("dbus-daemon"), QStringLiteral("--session"),
                                          QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                          QStringLiteral("--print-address=%1").arg(addr[1])},
                                         m_env, addr[1], true);
        ::close(addr[1]);
        const std::string address = display_detail::ReadLine(addr[0], 20);
        ::close(addr[0]);
        if (!started || address.empty())
            return Fail(QStringLiteral("the session bus (dbus-daemon, package dbus) did not start"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
        // Switched on before the program starts, as a desktop with a screen
        // reader has it: the toolkit then joins the accessibility bus.
        int status = -1;
        Run({QStringLiteral("dbus-send"), QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
             QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")},
            &status, 30);
        if (status != 0)
            Fail(QStringLiteral("the accessibility bus (at-spi2-core) did not start"));
    }

    void StartWindowManager()
    {
        if (m_wm != QLatin1String("openbox"))
            return Fail(QStringLiteral("unknown window manager ") + m_wm);
        if (!m_wmProcess.Start({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}, m_env))
            return Fail(QStringLiteral("the window manager (openbox) did not start"));
        // Ready once it has announced itself on the root window.
        const double deadline = display_detail::Now() + 20;
        while (display_detail::Now() < deadline && m_wmProcess.Running()) {
            const QByteArray p = Run({QStringLiteral("xprop"), QStringLiteral("-root"),
                                      QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            if (p.contains("window id"))
                return;
            usleep(50000);
        }
        Fail(QStringLiteral("the window manager (openbox) did not take the screen"));
    }

    DisplayOptions m_options;
    QString m_wm, m_dir, m_display, m_error;
    QProcessEnvironment m_env;
    SessionChild m_server, m_bus, m_wmProcess;
};

// Inside a test function: a tool the test needs (`available` false) ends
// the test as a skip, or as a failure under CI.
#define LUMEO_DISPLAY_REQUIRE(available, what)                                           \
    do {                                                                                 \
        if (!(available))                                                                \
            LUMEO_CANNOT_RUN(QString(what).toUtf8());                                    \
    } while (false)

// True when `argv` runs and succeeds in the session (a tool is installed).
inline bool SessionHas(const QStringList& argv);

inline DisplaySession*& TheDisplaySlot()
{
    static DisplaySession* session = nullptr;
    return session;
}
// The session of the running display test.
inline DisplaySession& TheDisplay() { return *TheDisplaySlot(); }

inline bool SessionHas(const QStringList& argv)
{
    int status = -1;
    TheDisplay().Run(argv, &status, 30);
    return status == 0;
}

// The visible X windows whose title holds `title`, as another client finds them.
inline QStringList WindowsTitled(const QString& title)
{
    const QByteArray out = TheDisplay().Run({QStringLiteral("xdotool"), QStringLiteral("search"),
                                             QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    QStringList ids;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

#define LUMEO_DISPLAY_TEST_MAIN(TestObject, options)                   \
    int main(int argc, char** argv)                                     \
    {                                                                   \
        DisplaySession session(options);                                \
        if (!session.ok())                                              \
            return DisplaySession::Unavailable(session.error());        \
        session.Join();                                                 \
        TheDisplaySlot() = &session;                                    \
        int result;                                                     \
        {                                                               \
            QApplication app(argc, argv);                               \
            TestObject tc;                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                  \
            result = QTest::qExec(&tc, argc, argv);                     \
        }                                                               \
        TheDisplaySlot() = nullptr;                                     \
        return result;                                                  \
    }
