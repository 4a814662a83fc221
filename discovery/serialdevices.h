// The serial devices present, for the port manager and --list-ports.
// Reads sysfs, udev, /dev and /proc only: a device is never opened, since
// an open toggles DTR and RTS and resets many boards.
//
// Where a udev daemon runs (/run/udev/control), the devices come from
// udev with its properties; elsewhere (containers, CI) from
// <sys>/class/tty and <dev>. Attributes are read from sysfs in both cases.
// Pseudo-terminals appear only when a COM number names one.
#pragma once

#include "holders.h"
#include "deviceroots.h"

#include <QList>
#include <QString>

namespace comm {

enum class PortState {
    Free,
    Own,           // this program has it open
    Busy,          // another process holds it (holders names it)
    NotPermitted,  // access(2) refuses reading and writing
    PossiblyBusy,  // nothing named, but some processes can't be looked at
};

struct SerialDevice {
    QString path;        // the device node, <dev>/ttyUSB0
    QString stableName;  // <dev>/serial/by-id/... where there is one
    QString driver;      // the real driver, e.g. ftdi_sio, cdc_acm, serial
    QString usbId;       // vendor:product in hex, "0403:6001"
    QString manufacturer;
    QString product;
    QString serialNumber;
    QList<int> ports;    // the COM numbers that name it
    QString label;       // what those numbers are labelled (PortLabel)
    PortState state = PortState::Free;
    bool permitted = true;  // access(2) for reading and writing
    QString group;          // the device's own group, for the hint
    bool groupMayUse = false;  // its mode lets that group read and write
    QList<Holder> holders;  // other processes
    int unreadable = 0;     // processes whose descriptors can't be read

    bool operator==(const SerialDevice& o) const;
    bool operator!=(const SerialDevice& o) const { return !(*this == o); }
};

// Every serial device present, sorted by path (ttyS2 before ttyS10).
QList<SerialDevice> ListSerialDevices(const DeviceRoots& roots = DeviceRoots());

// The window's texts (Chinese): the state with its holder, and the hint.
QString StateText(const SerialDevice& d);
QString StateHint(const SerialDevice& d);

} // namespace comm
