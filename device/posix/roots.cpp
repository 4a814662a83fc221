/*
 * Only the exact default roots count as the system, so a test tree never consults the running
 * daemon.
 */
#include "deviceroots.h"

#include <QFileInfo>

namespace comm {

bool DeviceRoots::isSystem() const
{
    return sys == QLatin1String("/sys") && dev == QLatin1String("/dev");
}

bool DeviceManagerRunning(const DeviceRoots& roots)
{
    return roots.isSystem() && QFileInfo::exists(QStringLiteral("/run/udev/control"));
}

} // namespace comm
