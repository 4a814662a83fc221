// The little of libudev that the backend needs: the tty devices udev
// knows with their properties (who else asks for a by-id name), and a
// monitor of tty hot-plug events.
#pragma once

#include "platform.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace comm {

struct UdevTty {
    QString syspath;  // /sys/devices/.../tty/ttyUSB0
    QString devnode;  // /dev/ttyUSB0
    QHash<QString, QString> properties;  // ID_VENDOR_ID, DEVLINKS, ...
};

// Every device of subsystem "tty" that has a device node.
QList<UdevTty> UdevTtyDevices();

// Raises changed() when a tty device is added, removed or changed, and
// appeared() too when one is added or changed: its node, group and links
// are in place then, since the events come after udev ran its rules.
class UdevMonitor : public DeviceMonitor {
    Q_OBJECT
public:
    // `listen` false: hears nothing by itself (tests raise its signals).
    explicit UdevMonitor(QObject* parent = nullptr, bool listen = true);
    ~UdevMonitor() override;
    bool isValid() const { return m_notifier != nullptr; }

private:
    void drain();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace comm
