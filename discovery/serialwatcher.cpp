#include "serialwatcher.h"

#include "platform.h"

namespace comm {

SerialDeviceWatcher::SerialDeviceWatcher(const DeviceRoots& roots, QObject* parent)
    : QObject(parent), m_roots(roots)
{
    // The system's monitor hears the system's devices only, not a tree of
    // a test's own.
    if (m_roots.isSystem())
        m_monitor = CurrentPlatform().makeMonitor(this);
    if (m_monitor)
        connect(m_monitor, &DeviceMonitor::changed, this, &SerialDeviceWatcher::refresh);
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
