// The little of libudev that the device list needs: the tty devices udev
// knows with their properties, and a monitor of tty hot-plug events.
#pragma once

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

// Raises changed() when a tty device is added, removed or changed.
class UdevMonitor : public QObject {
    Q_OBJECT
public:
    explicit UdevMonitor(QObject* parent = nullptr);
    ~UdevMonitor() override;
    bool isValid() const { return m_notifier != nullptr; }

signals:
    void changed();

private:
    void drain();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace comm
