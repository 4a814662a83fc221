#include "demoboard.h"

#include "portmap.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

extern char** environ;

namespace demo {

namespace {

// Descriptor numbers the board receives its ends on.
constexpr int kChildLine = 3;
constexpr int kChildLifeline = 4;

QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Moves fd above the numbers the child's ends are put on, so that dup2 in
// the child always copies (a dup2 onto itself would keep O_CLOEXEC).
int Above(int fd)
{
    if (fd > kChildLifeline)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kChildLifeline + 1);
    ::close(fd);
    return moved;
}

// A closed slave that has never been opened reports nothing on the master,
// so the board could not tell when the port opens for the first time. One
// open and close puts the pair where a closed port always is (POLLHUP on
// the master), and leaves it raw at 19200 8N1 like a freshly plugged board.
bool Prepare(const QByteArray& slave, QString* error)
{
    const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = SystemError(slave.constData());
        return false;
    }
    struct termios t;
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B19200);
        ::cfsetospeed(&t, B19200);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ::close(fd);
    return true;
}

} // namespace

QString BoardProgram()
{
    static const char* const name = "lumeo-demo-board";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return QString::fromLatin1(name);
    const QString dir = QFileInfo(QString::fromLocal8Bit(self, int(n))).absolutePath();
    const QString beside = dir + QLatin1Char('/') + QLatin1String(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QFileInfo(dir + QStringLiteral("/" LUMEO_BOARD_FROM_BINDIR "/") + QLatin1String(name))
        .absoluteFilePath();
}

DemoBoard::~DemoBoard() { Stop(); }

bool DemoBoard::Start(const QString& program, bool paced, QString* error)
{
    Stop();
    // O_CLOEXEC: no other child of the program may keep the board's line.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = SystemError("/dev/ptmx");
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0 || !Prepare(name, error)) {
        if (error->isEmpty())
            *error = SystemError("ptsname");
        ::close(master);
        return false;
    }
    int lifeline[2];
    if (::pipe2(lifeline, O_CLOEXEC) != 0) {
        *error = SystemError("pipe");
        ::close(master);
        return false;
    }
    master = Above(master);
    lifeline[0] = Above(lifeline[0]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, master, kChildLine);
    ::posix_spawn_file_actions_adddup2(&actions, lifeline[0], kChildLifeline);

    // The board starts with default signal dispositions and no blocked
    // signals, whatever the program has set up for itself, and in its own
    // process group, so that Ctrl+C in a terminal reaches only the program
    // (which then ends the board by ending the lifeline).
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                          POSIX_SPAWN_SETPGROUP);

    const QByteArray path = QFile::encodeName(program);
    std::vector<std::string> args = {path.toStdString(), "--line", std::to_string(kChildLine),
                                     "--lifeline", std::to_string(kChildLifeline)};
    if (paced)
        args.emplace_back("--paced");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    // Only the board holds the master and the lifeline's read end.
    ::close(master);
    ::close(lifeline[0]);
    if (rc != 0) {
        errno = rc;
        *error = SystemError(path.constData());
        ::close(lifeline[1]);
        return false;
    }
    m_pid = pid;
    m_lifeline = lifeline[1];
    m_slave = QString::fromLocal8Bit(name);
    return true;
}

void DemoBoard::Stop()
{
    if (m_lifeline >= 0)
        ::close(m_lifeline);
    m_lifeline = -1;
    if (m_pid > 0) {
        // The board sees the end of the lifeline within a few milliseconds.
        for (int i = 0; i < 200; ++i) {
            const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
            if (r == m_pid || (r < 0 && errno == ECHILD))
                break;
            if (i == 199) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            const struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    m_pid = -1;
    m_slave.clear();
}

namespace {
QString& BoardProgramOverride()
{
    static QString program;
    return program;
}
} // namespace

void testing::SetBoardProgram(const QString& program) { BoardProgramOverride() = program; }

bool StartDemo(bool paced, QString* error)
{
    // Lives until the program's static objects go, after the dialog.
    static DemoBoard board;
    const QString& program = BoardProgramOverride();
    if (!board.Start(program.isEmpty() ? BoardProgram() : program, paced, error))
        return false;
    comm::SetPortPath(kDemoPort, board.SlavePath());
    comm::SetPortLabel(kDemoPort, QStringLiteral("演示板"));
    return true;
}

} // namespace demo
