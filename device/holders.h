// Who holds a device: lock files that name a live process, flock and
// POSIX locks on the device's inode (/proc/locks), and open descriptors
// of the same device under /proc/*/fd. Reads only; never opens the device.
//
// "Own" is judged by locks, not by descriptors: this process's open port
// holds a flock (and the serial library's lock file names this pid), so a
// lock of this pid means "this program has the port open". Descriptors of
// this process without such a lock (a test's pty end, a probe in
// progress) are the program's own business and count for nothing.
//
// Another user's /proc/PID/fd cannot be read by a user who is not root.
// Such processes are counted, never taken as "not holding": the device is
// then only "possibly busy" when nothing else names a holder.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace comm {

enum class HoldKind { OpenDescriptor, Flock, PosixLock, OtherLock, LockFile };

struct Holder {
    qint64 pid = 0;   // 0: the lock's process is not known (an OFD lock)
    QString name;     // the process name, empty when unknown
    HoldKind kind = HoldKind::OpenDescriptor;
    QString lockFile; // for HoldKind::LockFile

    bool operator==(const Holder& o) const
    {
        return pid == o.pid && kind == o.kind && lockFile == o.lockFile;
    }
};

struct DeviceUse {
    QList<Holder> others;  // other processes, one entry per pid and kind
    bool own = false;      // this process holds a lock on it: its open port
    int unreadable = 0;    // other processes whose descriptors can't be read

    bool busy() const { return !others.isEmpty(); }
    // Nothing names a holder, but some processes could not be looked at.
    bool possiblyBusy() const { return others.isEmpty() && unreadable > 0; }
};

// The holder the system stands for when it names none (Windows: a COM
// port another program holds), rather than one it could not look at.
inline bool HolderNotNamed(const QList<Holder>& holders)
{
    return holders.size() == 1 && holders[0].pid == 0 && holders[0].name.isEmpty() &&
           holders[0].kind == HoldKind::OpenDescriptor;
}

// What holds each of `devicePaths` (same order), from one pass over /proc.
// A path that does not exist gives an empty DeviceUse.
QList<DeviceUse> FindDeviceUse(const QStringList& devicePaths);
DeviceUse FindDeviceUse(const QString& devicePath);

// The short name of a running process ("" when it is gone).
QString ProcessName(qint64 pid);

} // namespace comm
