// The terminal devices the system's device manager knows, with what it
// tells of each (on Linux udev's properties: ID_VENDOR_ID, DEVLINKS, ...),
// for the device list and for the identity of a returning device. Empty
// where no manager runs or the platform keeps none.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace comm {

struct ManagedTty {
    QString syspath;  // /sys/devices/.../tty/ttyUSB0
    QString devnode;  // /dev/ttyUSB0
    QHash<QString, QString> properties;  // ID_VENDOR_ID, DEVLINKS, ...
};

// Every terminal device the manager knows that has a device node.
QList<ManagedTty> ManagedTtyDevices();

} // namespace comm
