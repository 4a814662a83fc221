// Keeps the device list current: the device layer's monitor (udev's on
// Linux) reports hot-plug at once where the device manager runs; a one-second poll of sysfs and /dev stands in
// for it elsewhere, and also catches what raises no event at all (a
// process that opens or closes a port, a lock taken or dropped).
#pragma once

#include "serialdevices.h"

#include <QObject>
#include <QTimer>

namespace comm {

class DeviceMonitor;

class SerialDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceWatcher(const DeviceRoots& roots = DeviceRoots(), QObject* parent = nullptr);

    const QList<SerialDevice>& devices() const { return m_devices; }
    bool followsUdev() const { return m_monitor != nullptr; }

    // Reads the list again; raises changed() when it differs.
    void refresh();

    static constexpr int kPollMs = 1000;

signals:
    void changed();

private:
    DeviceRoots m_roots;
    QList<SerialDevice> m_devices;
    QTimer m_poll;
    DeviceMonitor* m_monitor = nullptr;
};

} // namespace comm
