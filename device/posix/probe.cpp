#include "probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "holders.h"

namespace comm {

namespace {

const QStringList& LockDirectories()
{
    // Where the serial library and UUCP-style programs put their lock files.
    static const QStringList dirs = [] {
        QStringList d = {QStringLiteral("/var/lock"),        QStringLiteral("/run/lock"),
                         QStringLiteral("/etc/locks"),       QStringLiteral("/var/spool/locks"),
                         QStringLiteral("/var/spool/uucp"),  QStringLiteral("/var/lock/lockdev"),
                         QStringLiteral("/tmp"),             QStringLiteral("/var/tmp"),
                         QDir::tempPath()};
        d.removeDuplicates();
        return d;
    }();
    return dirs;
}

// Pid written in a lock file, 0 when there is none or it can't be read.
qint64 LockFilePid(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = f.read(256);
    bool ok = false;
    const qint64 pid = data.left(data.indexOf('\n')).trimmed().toLongLong(&ok);
    if (ok)
        return pid > 0 ? pid : 0;
    // Old HDB style: the pid as a binary int. Text is tried first, since
    // "123\n" is four bytes as well.
    if (data.size() == int(sizeof(qint32))) {
        qint32 binary = 0;
        std::memcpy(&binary, data.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool ProcessAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Character devices that sysfs lists belong to a subsystem; anything but
// "tty" (a watchdog, a disk) must not even be opened. Pseudo-terminal
// slaves are not listed; they are checked with isatty after the open.
bool KnownNotTerminal(const struct stat& st)
{
    const QString entry = QStringLiteral("/sys/dev/char/%1:%2/subsystem")
                              .arg(major(st.st_rdev))
                              .arg(minor(st.st_rdev));
    const QString subsystem = QFileInfo(entry).canonicalFilePath();
    return !subsystem.isEmpty() && !subsystem.endsWith(QLatin1String("/tty"));
}

} // namespace

int OpenFlags() { return O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC; }

QStringList LockFileCandidates(const QString& devicePath)
{
    QStringList paths = {devicePath};
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != devicePath)
        paths << canonical;

    QStringList names;
    for (const QString& p : paths) {
        QString libraryName = p.startsWith(QLatin1String("/dev/")) ? p.mid(5) : p;
        libraryName.replace(QLatin1Char('/'), QLatin1Char('_'));
        names << QStringLiteral("LCK..") + libraryName;
        names << QStringLiteral("LCK..") + QFileInfo(p).fileName();
    }
    names.removeDuplicates();

    QStringList files;
    QSet<QString> seenDirs;
    for (const QString& dir : LockDirectories()) {
        const QString real = QFileInfo(dir).canonicalFilePath();
        if (real.isEmpty() || seenDirs.contains(real))
            continue;
        seenDirs.insert(real);
        for (const QString& n : names)
            files << real + QLatin1Char('/') + n;
    }
    return files;
}

qint64 LockFileOwner(const QString& devicePath, QString* lockFile)
{
    for (const QString& file : LockFileCandidates(devicePath)) {
        const qint64 pid = LockFilePid(file);
        if (pid > 0 && ProcessAlive(pid)) {
            if (lockFile)
                *lockFile = file;
            return pid;
        }
    }
    return 0;
}

void RemoveStaleLockFiles(const QString& devicePath)
{
    for (const QString& file : LockFileCandidates(devicePath)) {
        const qint64 pid = LockFilePid(file);
        if (pid > 0 && !ProcessAlive(pid))
            QFile::remove(file);
    }
}

bool IsPseudoTerminal(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

int ClaimDevice(const QString& path, DeviceError* error)
{
    auto fail = [&](DeviceError::Kind kind, int err) {
        if (error)
            *error = DeviceError::Of(kind, path, err);
        return -1;
    };
    if (path.isEmpty())
        return fail(DeviceError::Kind::NoDevice, 0);

    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return fail(DeviceError::OpenKind(errno), errno);
    if (!S_ISCHR(st.st_mode) || KnownNotTerminal(st))
        return fail(DeviceError::Kind::NotATty, ENOTTY);

    QString lockFile;
    if (const qint64 pid = LockFileOwner(path, &lockFile)) {
        if (error) {
            *error = DeviceError::Of(DeviceError::Kind::LockFileHeld, path);
            error->lockFile = lockFile;
            error->pid = pid;
        }
        return -1;
    }

    const int fd = ::open(native.constData(), OpenFlags());
    if (fd < 0)
        return fail(DeviceError::OpenKind(errno), errno);
    if (!::isatty(fd)) {
        const int err = errno;
        ::close(fd);
        return fail(DeviceError::Kind::NotATty, err);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(DeviceError::Kind::FlockHeld, err);
    }
    return fd;
}

bool ProbePath(const QString& path, DeviceError* error)
{
    const int fd = ClaimDevice(path, error);
    if (fd < 0) {
        // Refused for a lock: say whose it is, when a terminal device.
        struct stat st;
        if (error && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)
            && !KnownNotTerminal(st)) {
            const DeviceUse use = FindDeviceUse(path);
            if (use.busy())
                error->holders = use.others;
        }
        return false;
    }
    // A reader without a lock still takes bytes meant for us. What can't be
    // looked at (another user's processes) does not refuse: we can't know.
    const DeviceUse use = FindDeviceUse(path);
    ::close(fd);
    if (use.busy()) {
        if (error) {
            *error = DeviceError::Of(DeviceError::Kind::Busy, path);
            error->holders = use.others;
        }
        return false;
    }
    return true;
}

} // namespace comm
