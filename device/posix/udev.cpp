/*
 * Reads tty devices from libudev in two ways: a one-time enumeration copied into plain values, and
 * a netlink monitor whose socket wakes the Qt event loop. Each wake empties the monitor's queue
 * and folds what it held into at most one changed() and one appeared(). The notifier is created
 * last, so its presence means that the whole setup worked.
 */
#include "udev.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace comm {

namespace {

// libudev returns null for an absent node or value, which becomes a null QString; the copy
// outlives the device it came from.
QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

QList<ManagedTty> ManagedTtyDevices()
{
    QList<ManagedTty> out;
    udev* u = udev_new();
    if (!u)
        return out;
    udev_enumerate* e = udev_enumerate_new(u);
    if (e) {
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
        {
            udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            // A device unplugged since the scan can no longer be looked up and is skipped.
            if (!d)
                continue;
            ManagedTty t;
            t.syspath = Text(udev_device_get_syspath(d));
            t.devnode = Text(udev_device_get_devnode(d));
            udev_list_entry* p = nullptr;
            udev_list_entry_foreach(p, udev_device_get_properties_list_entry(d))
            {
                t.properties.insert(Text(udev_list_entry_get_name(p)),
                                    Text(udev_list_entry_get_value(p)));
            }
            udev_device_unref(d);
            if (!t.devnode.isEmpty())
                out << t;
        }
        udev_enumerate_unref(e);
    }
    udev_unref(u);
    return out;
}

UdevMonitor::UdevMonitor(QObject* parent, bool listen) : DeviceMonitor(parent)
{
    if (!listen)
        return;
    m_udev = udev_new();
    if (!m_udev)
        return;
    // "udev": events after the daemon ran its rules, so by-id links exist.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter has to be in place before receiving is enabled. An early return here leaves
    // m_notifier null, and the destructor releases what was already obtained.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0)
        return;
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevMonitor::drain);
}

UdevMonitor::~UdevMonitor()
{
    // The notifier goes first, since it watches a descriptor that the monitor closes when
    // released.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevMonitor::drain()
{
    bool any = false;
    bool added = false;
    while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(d);
        // A removal raises changed() alone; an add and a remove in one burst raise both signals
        // once.
        if (action && (qstrcmp(action, "add") == 0 || qstrcmp(action, "change") == 0))
            added = true;
        udev_device_unref(d);
        any = true;
    }
    if (any)
        emit changed();
    if (added)
        emit appeared();
}

} // namespace comm
