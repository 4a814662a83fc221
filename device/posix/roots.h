// Where the system's device tree is read: sysfs and /dev. Tests point the
// readers at a tree of their own.
#pragma once

#include <QString>

namespace comm {

struct DeviceRoots {
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    bool isSystem() const;
};

// True when the real roots are in use and a udev daemon runs.
bool UdevRunning(const DeviceRoots& roots);

} // namespace comm
