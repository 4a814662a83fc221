// Where the system's device tree is read (on Linux sysfs and /dev), by the
// device list, the identity of a returning device and the monitor. Tests
// point the readers at a tree of their own.
#pragma once

#include <QString>

namespace comm {

struct DeviceRoots {
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    bool isSystem() const;
};

// True when the real roots are in use and the system's device manager
// runs: it then knows the devices with their properties and reports them
// as they come and go (on Linux a udev daemon).
bool DeviceManagerRunning(const DeviceRoots& roots);

// Where the identity of a returning device is read (its stable links and
// the USB attributes); tests point it at a tree of their own.
DeviceRoots IdentityRoots();
void SetIdentityRoots(const DeviceRoots& roots);

} // namespace comm
