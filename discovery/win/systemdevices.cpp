// The device list's Windows side: the COM ports the device manager lists
// as present (the device layer's devicetree.h, from SetupAPI), with the
// USB ids and serial number read from the instance path.
#include "systemdevices.h"

#include "devicetree.h"
#include "portprobe.h"

#include <QRegularExpression>

namespace comm {

namespace {

QString ComNameOf(const QString& path)
{
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\[.?]\\\\)?(COM[0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(path);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

} // namespace

void ParseInstancePath(const QString& instanceId, SerialDevice& d)
{
    // "USB\VID_0403&PID_6001\A50285BI", "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000",
    // "USB\VID_2341&PID_0043&MI_00\6&2F3B1E&0&0000" (an interface of a
    // composite device: the serial number is its parent's).
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})([^\\\\]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = ids.match(instanceId);
    if (!m.hasMatch())
        return;
    d.usbId = m.captured(1).toLower() + QLatin1Char(':') + m.captured(2).toLower();
    const QString rest = m.captured(3);
    if (rest.startsWith(QLatin1Char('+'))) {
        d.serialNumber = rest.mid(1);
        return;
    }
    if (!rest.isEmpty())
        return;  // &MI_xx
    const QStringList parts = instanceId.split(QLatin1Char('\\'));
    // One the system made up stands for a device without a serial number.
    if (parts.size() == 3 && !parts[2].contains(QLatin1Char('&')))
        d.serialNumber = parts[2];
}

QList<SerialDevice> SystemSerialDevices(const DeviceRoots&)
{
    QList<SerialDevice> list;
    for (const ManagedTty& t : ManagedTtyDevices()) {
        SerialDevice d;
        d.path = t.devnode;
        d.product = t.properties.value(QStringLiteral("FriendlyName"));
        d.manufacturer = t.properties.value(QStringLiteral("Mfg"));
        d.driver = t.properties.value(QStringLiteral("Service"));
        ParseInstancePath(t.syspath, d);
        list << d;
    }
    return list;
}

// Whatever the device manager does not list (a pty Wine puts behind a COM
// name, a virtual port's own namespace) is shown through its number.
bool LeftOutOfList(const DeviceRoots&, const QString&) { return false; }
QString UnlistedDriver(const QString&) { return {}; }

// Windows answers a port another program holds and one this user may not
// open with the same refusal; it is taken for the first (holders.h).
void ReadAccess(SerialDevice& d)
{
    d.permitted = true;
    d.group.clear();
    d.groupMayUse = false;
}

QString WindowsDevicePath(const QString& path)
{
    const QString com = ComNameOf(path);
    if (com.isEmpty()) {
        // Another device namespace's name: there while it opens or is held.
        DeviceError why;
        if (!ProbePath(path, &why) && why.kind == DeviceError::Kind::NotFound)
            return {};
        return path;
    }
    const QString device = QStringLiteral("\\\\.\\") + com;
    // A port the device manager lists is there; only another is opened
    // to find out.
    for (const ManagedTty& t : ManagedTtyDevices()) {
        if (t.devnode.compare(device, Qt::CaseInsensitive) == 0)
            return device;
    }
    DeviceError why;
    if (!ProbePath(device, &why) && why.kind == DeviceError::Kind::NotFound)
        return {};
    return device;
}

} // namespace comm
