#include "serialwatcher.h"

#include "udev.h"

namespace comm {

SerialDeviceWatcher::SerialDeviceWatcher(const DeviceRoots& roots, QObject* parent)
    : QObject(parent), m_roots(roots)
{
    if (UdevRunning(m_roots)) {
        auto* monitor = new UdevMonitor(this);
        if (monitor->isValid()) {
            m_udev = monitor;
            connect(m_udev, &UdevMonitor::changed, this, &SerialDeviceWatcher::refresh);
        } else {
            delete monitor;
        }
    }
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SerialDeviceWatcher::refresh);
    m_poll.start();
    m_devices = ListSerialDevices(m_roots);
}

void SerialDeviceWatcher::refresh()
{
    QList<SerialDevice> now = ListSerialDevices(m_roots);
    if (now == m_devices)
        return;
    m_devices = std::move(now);
    emit changed();
}

} // namespace comm
