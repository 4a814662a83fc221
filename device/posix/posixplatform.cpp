/*
 * Routes each device request to the code that does the work and hands out one shared platform
 * object, which keeps no state of its own.
 */
#include "posixplatform.h"

#include "identity.h"
#include "posixport.h"
#include "udev.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace comm {

Platform& SystemPlatform()
{
    static posix::PosixPlatform platform;
    return platform;
}

namespace posix {

// A local device opens at once or not at all: the deadline is for what
// connects over a network.
std::unique_ptr<PlatformPort> PosixPlatform::open(const QString& path, const LineSettings& line, QDeadlineTimer,
                                                  DeviceError* error, bool* claimed)
{
    return PosixPort::Open(path, line, error, claimed);
}

QString PosixPlatform::identity(const QString& path) { return DeviceIdentity(path); }

DeviceNode PosixPlatform::node(const QString& path)
{
    DeviceNode n;
    struct stat st;
    // stat follows links, so a by-id link and the ttyUSB0 it leads to give the same pair; a
    // missing path or regular file never sets valid.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        n.id[0] = quint64(st.st_dev);
        n.id[1] = quint64(st.st_ino);
        n.valid = true;
    }
    return n;
}

bool PosixPlatform::accessible(const QString& path)
{
    // Checks the real user's rights without opening or claiming the device.
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

DeviceUse PosixPlatform::holders(const QString& path) { return FindDeviceUse(path); }

DeviceMonitor* PosixPlatform::makeMonitor(QObject* parent)
{
    // Default roots, not those given to SetIdentityRoots().
    if (!DeviceManagerRunning(DeviceRoots()))
        return nullptr;
    auto* monitor = new UdevMonitor(parent);
    if (monitor->isValid())
        return monitor;
    // Otherwise the unusable monitor would live on with its parent.
    delete monitor;
    return nullptr;
}

} // namespace posix
} // namespace comm
