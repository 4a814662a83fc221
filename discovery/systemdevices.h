// What the device list asks of the system: the serial devices it lists,
// with what it tells about each, and what it knows of a device that a COM
// number maps. The table and the COM numbers (serialdevices.cpp) are made
// from these; posix/ holds the Linux side (sysfs, udev, /dev).
#pragma once

#include "deviceroots.h"
#include "serialdevices.h"

#include <QList>
#include <QString>

namespace comm {

// The serial ports the system lists under `roots`, with driver, USB ids,
// names and stable name filled in where it knows them; no COM numbers
// and no state yet.
QList<SerialDevice> SystemSerialDevices(const DeviceRoots& roots);

// Whether the system knows the device `canonical` as a terminal that
// its list leaves out on purpose (a phantom UART, a virtual terminal):
// such a device stays out even when a COM number maps it.
bool LeftOutOfList(const DeviceRoots& roots, const QString& canonical);

// The driver to show for a mapped device the list does not show ("pty"
// for a pseudo-terminal); empty when there is nothing to tell.
QString UnlistedDriver(const QString& canonical);

// Whether this user may open the device for reading and writing, its
// group, and whether that group may.
void ReadAccess(SerialDevice& d);

#if defined(Q_OS_WIN)
// \\.\COMn for a COM port's path in any form while something is there
// (listed or not), else empty: what the list knows a port by, where a
// COM port has no file to resolve.
QString WindowsDevicePath(const QString& path);
// The USB ids and serial number in a device manager's instance path.
void ParseInstancePath(const QString& instanceId, SerialDevice& d);
#endif

} // namespace comm
