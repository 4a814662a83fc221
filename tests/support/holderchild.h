// Test helpers around the holders of a device: a forked child that keeps
// a device open (plainly, with flock or with a POSIX lock) under a name of
// its own, and a run of this test program as the unprivileged user
// "nobody", who cannot look at root's descriptors.
#pragma once

#include "holders.h"
#include "holdertext.h"
#include "portmap.h"
#include "porttable.h"
#include "portprobe.h"
#include "ptypair.h"
#include "serialdevices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

enum class HoldBy { Open, Flock, PosixLock };

// A child process named "holder-child" that holds `path` until destroyed.
class HolderChild {
public:
    HolderChild(const QString& path, HoldBy how)
    {
        const QByteArray native = path.toLocal8Bit();
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only plain system calls here; nothing inherited stays open,
            // so that the child holds the device only the way it is told.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1] && fd != release[0])
                    ::close(fd);
            }
            ::prctl(PR_SET_NAME, "holder-child");
            const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            bool ok = fd >= 0;
            if (ok && how == HoldBy::Flock)
                ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (ok && how == HoldBy::PosixLock) {
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                ok = ::fcntl(fd, F_SETLK, &lock) == 0;
            }
            const char c = ok ? '1' : '0';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            char d;
            while (::read(release[0], &d, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 0;
        m_ok = m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
    }
    ~HolderChild() { Stop(); }
    HolderChild(const HolderChild&) = delete;
    HolderChild& operator=(const HolderChild&) = delete;

    void Stop()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool ok() const { return m_ok; }
    qint64 pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_ok = false;
};

namespace nobody {

inline constexpr const char* kFlag = "--as-nobody";

// In main(), before any application object exists: when the program was
// started as its own unprivileged helper, becomes "nobody" and returns
// true; `run` then does the work. Exits with 3 when the drop failed.
inline bool DropIfHelper(int argc, char** argv)
{
    if (argc < 2 || QByteArray(argv[1]) != kFlag)
        return false;
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || ::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0
        || ::setuid(pw->pw_uid) != 0 || ::getuid() == 0)
        ::_exit(3);
    return true;
}

// The helper's work, as "nobody":
//   use PATH                  who holds PATH, and the probe's answer
//   list SYS DEV [COMn=PATH]  the port table of that tree
inline int HelperMain(int argc, char** argv)
{
    const QByteArray command = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (command == "use" && argc > 3) {
        const QString path = QString::fromLocal8Bit(argv[3]);
        const comm::DeviceUse use = comm::FindDeviceUse(path);
        comm::DeviceError error;
        const bool probe = comm::ProbePath(path, &error);
        std::printf("holders=%s\nunreadable=%d\npossibly=%d\nprobe=%d\nerror=%d\n",
                    qPrintable(comm::DescribeHolders(use.others)), use.unreadable,
                    int(use.possiblyBusy()), int(probe), int(error.kind));
        return 0;
    }
    if (command == "list" && argc > 4) {
        for (int i = 5; i < argc; ++i) {
            if (!comm::ParsePortMapping(QString::fromLocal8Bit(argv[i])))
                return 2;
        }
        const comm::DeviceRoots roots{QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])};
        std::fputs(comm::FormatPortTable(comm::ListSerialDevices(roots)).toUtf8().constData(), stdout);
        return 0;
    }
    return 2;
}

// Runs this test program as the helper with `args`; its standard output.
inline QByteArray Run(const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kFlag)} + args);
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// Values "key=value" per line of a helper's output.
inline QString Value(const QByteArray& out, const char* key)
{
    const QByteArray prefix = QByteArray(key) + '=';
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return {};
}

} // namespace nobody
