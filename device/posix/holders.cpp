/*
 * Finds which processes hold the given devices, from lock files, the kernel's lock table and the
 * open descriptors under /proc. FindDeviceUse() turns each path into a Target and keeps targets
 * and results in parallel lists, so an index means the same device in both during the scans. A
 * lock of this process sets the own flag instead of adding a holder, and its descriptors are
 * passed over. Processes whose descriptors may not be read are counted, so an empty holder list
 * proves nothing while that count is above zero.
 */
#include "holders.h"

#include "probe.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace comm {

namespace {

constexpr unsigned kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// How a device is recognised among open descriptors and locks.
struct Target {
    bool exists = false;
    bool isChar = false;
    dev_t rdev = 0;  // the device number, for character devices
    dev_t dev = 0;   // the node's inode, for locks (and for plain files)
    ino_t ino = 0;
};

// stat() follows links, so a by-id link yields the number and inode of the device it points to. A
// path that is empty or cannot be examined leaves exists false, and then matches nothing.
Target TargetOf(const QString& path)
{
    Target t;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return t;
    t.exists = true;
    t.isChar = S_ISCHR(st.st_mode);
    t.rdev = st.st_rdev;
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    return t;
}

// /dev/tty is each process's own terminal and /dev/ptmx gives a new
// pseudo-terminal per open: another's open of them is no use of ours.
bool PerOpenDevice(const Target& t)
{
    return t.isChar && (t.rdev == makedev(5, 0) || t.rdev == makedev(5, 2));
}

// Character devices are compared by device number, so that another node for the same device
// matches as well; anything else must be the very same inode.
bool SameFile(const Target& t, const struct stat& st)
{
    if (!t.exists || PerOpenDevice(t))
        return false;
    if (t.isChar)
        return S_ISCHR(st.st_mode) && st.st_rdev == t.rdev;
    return st.st_dev == t.dev && st.st_ino == t.ino;
}

QByteArray ReadSmall(const char* path, qint64 max = 4096)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(max);
}

// A kernel thread or a zombie holds no descriptors, though as another
// user's process its fd folder can't be read either.
bool CanHoldFiles(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const QByteArray stat = ReadSmall(path);
    // The name stands in parentheses and may itself hold blanks or a ')', so only the last one
    // ends it. From "812 (a) b) S 1 ..." the fields start at "S": index 0 is the state and index 6
    // the flags.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;  // gone
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 7)
        return false;
    if (fields[0] == "Z" || fields[0] == "X")
        return false;
    return (fields[6].toULong() & kKernelThreadFlag) == 0;
}

void AddHolder(QList<Holder>& list, const Holder& h)
{
    if (!list.contains(h))
        list << h;
}

Holder MakeHolder(qint64 pid, HoldKind kind)
{
    Holder h;
    // The kernel lists some locks, such as open file description locks, with pid -1. These become
    // pid 0 without a name, and the holder is still reported.
    h.pid = pid > 0 ? pid : 0;
    h.kind = kind;
    if (h.pid)
        h.name = ProcessName(h.pid);
    return h;
}

// Locks of /proc/locks on the targets' inodes:
//   "1: FLOCK  ADVISORY  WRITE 812 00:05:85 0 EOF"  (waiters carry "->")
// The inode's filesystem is "major:minor" in hex, the inode in decimal.
void ScanLocks(const QList<Target>& targets, QList<DeviceUse>& uses, qint64 self)
{
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // In the sample above, tok[1] is FLOCK, tok[4] the pid 812 and tok[5] the id 00:05:85,
        // which means device 0:5 and inode 85. A waiter's arrow would shift these positions, hence
        // the check for it first.
        QList<QByteArray> tok = line.simplified().split(' ');
        if (tok.size() > 1 && tok[1] == "->")
            continue;  // a waiter holds nothing yet
        if (tok.size() < 6)
            continue;
        const QByteArray type = tok[1];
        bool okPid = false;
        const qint64 pid = tok[4].toLongLong(&okPid);
        const QList<QByteArray> id = tok[5].split(':');
        if (!okPid || id.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const unsigned maj = id[0].toUInt(&ok1, 16);
        const unsigned min = id[1].toUInt(&ok2, 16);
        const qulonglong ino = id[2].toULongLong(&ok3);
        if (!ok1 || !ok2 || !ok3)
            continue;
        for (int i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            if (!t.exists || t.dev != makedev(maj, min) || t.ino != ino_t(ino))
                continue;
            if (pid == self) {
                uses[i].own = true;
                continue;
            }
            const HoldKind kind = type == "FLOCK"   ? HoldKind::Flock
                                  : type == "POSIX" ? HoldKind::PosixLock
                                                    : HoldKind::OtherLock;
            AddHolder(uses[i].others, MakeHolder(pid, kind));
        }
    }
}

// Open descriptors of every other process, as fuser does.
void ScanDescriptors(const QList<Target>& targets, QList<DeviceUse>& uses, qint64 self)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    int unreadable = 0;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are numbers throughout are processes: "self" converts to 0 and is
        // skipped.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
        const int dfd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) {
            // A process that ended meanwhile gives another error and is not counted. Kernel
            // threads and zombies are left out too, or the count would rarely be zero for an
            // ordinary user.
            if ((errno == EACCES || errno == EPERM) && CanHoldFiles(pid))
                ++unreadable;
            continue;
        }
        // On success the directory stream owns dfd and closedir() closes it; only a failure leaves
        // that to us.
        DIR* fds = ::fdopendir(dfd);
        if (!fds) {
            ::close(dfd);
            continue;
        }
        while (const dirent* fe = ::readdir(fds)) {
            if (fe->d_name[0] == '.')
                continue;
            struct stat st;
            // Without AT_SYMLINK_NOFOLLOW this examines the open file behind the entry, not the
            // link in the fd folder.
            if (::fstatat(dfd, fe->d_name, &st, 0) != 0)
                continue;
            for (int i = 0; i < targets.size(); ++i) {
                // A process with the device open on several descriptors gives equal holders, which
                // AddHolder() keeps once.
                if (SameFile(targets[i], st))
                    AddHolder(uses[i].others, MakeHolder(pid, HoldKind::OpenDescriptor));
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    // The count is per scan, not per device, so each entry gets the same number.
    for (DeviceUse& u : uses)
        u.unreadable = unreadable;
}

} // namespace

QString ProcessName(qint64 pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/comm", static_cast<long long>(pid));
    const QString comm = QString::fromLocal8Bit(ReadSmall(path, 64)).trimmed();
    // The kernel keeps 15 bytes; the command line often has the whole name.
    if (comm.toLocal8Bit().size() >= 15) {
        std::snprintf(path, sizeof path, "/proc/%lld/cmdline", static_cast<long long>(pid));
        const QByteArray argv0 = ReadSmall(path, 4096).split('\0').value(0);
        const QString base = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
        // A process can set its argv[0] freely, and a script's names the interpreter, so the
        // longer name counts only if it continues the short one: "serial-logger-d" becomes
        // "serial-logger-daemon".
        if (base.startsWith(comm))
            return base;
    }
    return comm;
}

QList<DeviceUse> FindDeviceUse(const QStringList& devicePaths)
{
    const qint64 self = ::getpid();
    QList<Target> targets;
    QList<DeviceUse> uses(devicePaths.size());
    for (int i = 0; i < devicePaths.size(); ++i) {
        targets << TargetOf(devicePaths[i]);
        if (!targets[i].exists)
            continue;
        QString lockFile;
        if (const qint64 pid = LockFileOwner(devicePaths[i], &lockFile)) {
            if (pid == self) {
                uses[i].own = true;
            } else {
                Holder h = MakeHolder(pid, HoldKind::LockFile);
                h.lockFile = lockFile;
                uses[i].others << h;
            }
        }
    }
    ScanLocks(targets, uses, self);
    ScanDescriptors(targets, uses, self);
    // The descriptor scan writes its count into absent paths' entries too; the reset makes those
    // report no use at all.
    for (int i = 0; i < targets.size(); ++i) {
        if (!targets[i].exists)
            uses[i] = DeviceUse();
    }
    return uses;
}

DeviceUse FindDeviceUse(const QString& devicePath)
{
    return FindDeviceUse(QStringList{devicePath}).value(0);
}

} // namespace comm
