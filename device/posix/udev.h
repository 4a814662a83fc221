// The little of libudev that the backend needs: the tty devices udev
// knows with their properties (devicetree.h, defined in udev.cpp), and a
// monitor of tty hot-plug events.
#pragma once

#include "devicetree.h"
#include "platform.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace comm {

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
