// The port manager: a window of its own that lists every serial device
// present with its COM number and state (free, this program's, busy with
// the holder named, not permitted with what to do, possibly busy) and
// follows changes live. It only reads sysfs, udev and /proc; it never
// opens a device. Network ports mapped to a COM number are rows of their
// own with their connection's state, and a button maps one while the
// program runs. Non-modal: receiving goes on while it is open.
#pragma once

#include "serialdevices.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace comm {
class SerialDeviceWatcher;
}

class PortManagerWindow : public QWidget {
    Q_OBJECT
public:
    // `owner` is the Qt parent: a modal main window blocks every top-level
    // window that is not its child.
    explicit PortManagerWindow(QWidget* owner, const comm::DeviceRoots& roots = comm::DeviceRoots());

    QTableWidget* table() const { return m_table; }
    QPushButton* mapNetworkButton() const { return m_mapNetwork; }
    comm::SerialDeviceWatcher* watcher() const { return m_watcher; }

    // Shows the one port manager of `owner`'s window, raising it when open.
    static PortManagerWindow* Open(QWidget* owner);

private:
    void fill();

    comm::SerialDeviceWatcher* m_watcher;
    QTableWidget* m_table;
    QLabel* m_status;
    QPushButton* m_mapNetwork;
};

// Lets the shell's request for the device manager open the port manager;
// on Windows, which has a device manager, the request of the system
// menu's "端口列表..." (CtavoDlg::kPortListTarget).
void InstallPortManager();
