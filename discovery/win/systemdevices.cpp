// Placeholder while the SetupAPI list is written.
#include "systemdevices.h"

namespace comm {
QList<SerialDevice> SystemSerialDevices(const DeviceRoots&) { return {}; }
bool LeftOutOfList(const DeviceRoots&, const QString&) { return false; }
QString UnlistedDriver(const QString&) { return {}; }
void ReadAccess(SerialDevice&) {}
} // namespace comm
