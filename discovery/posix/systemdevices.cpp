// The device list's Linux side. Where a udev daemon runs
// (/run/udev/control), the devices come from udev with its properties;
// elsewhere (containers, CI) from <sys>/class/tty and <dev>. Attributes
// are read from sysfs in both cases.
#include "systemdevices.h"

#include "devicetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace comm {

namespace {

QString ReadAttribute(const QString& dir, const char* name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// The driver that serves the port. From kernel 6.5 the tty's device is a
// port of the serial-base bus, whose drivers ("port", "ctrl") are the
// serial core's own; the real driver sits on a parent device.
QString RealDriver(const QString& devicesRoot, QString dir)
{
    for (int level = 0; level < 6 && dir.startsWith(devicesRoot); ++level) {
        const QString driver = Canonical(dir + QStringLiteral("/driver"));
        if (!driver.isEmpty() && !driver.contains(QLatin1String("/bus/serial-base/")))
            return QFileInfo(driver).fileName();
        dir = QFileInfo(dir).path();
    }
    return {};
}

// The USB device above the port's device: the folder with idVendor.
void ReadUsb(const QString& devicesRoot, QString dir, SerialDevice& d)
{
    for (; dir.startsWith(devicesRoot) && dir.size() > devicesRoot.size();
         dir = QFileInfo(dir).path()) {
        const QString vendor = ReadAttribute(dir, "idVendor");
        if (vendor.isEmpty())
            continue;
        d.usbId = vendor + QLatin1Char(':') + ReadAttribute(dir, "idProduct");
        d.manufacturer = ReadAttribute(dir, "manufacturer");
        d.product = ReadAttribute(dir, "product");
        d.serialNumber = ReadAttribute(dir, "serial");
        return;
    }
}

// What udev adds where sysfs has nothing: names from its hardware
// database and the by-id link.
void MergeUdev(const QHash<QString, QString>& p, SerialDevice& d)
{
    auto fill = [](QString& field, const QString& a, const QString& b = {}) {
        if (field.isEmpty())
            field = !a.isEmpty() ? a : b;
    };
    fill(d.manufacturer, p.value(QStringLiteral("ID_VENDOR_FROM_DATABASE")),
         p.value(QStringLiteral("ID_VENDOR")));
    fill(d.product, p.value(QStringLiteral("ID_MODEL_FROM_DATABASE")),
         p.value(QStringLiteral("ID_MODEL")));
    fill(d.serialNumber, p.value(QStringLiteral("ID_SERIAL_SHORT")));
    fill(d.driver, p.value(QStringLiteral("ID_USB_DRIVER")));
    const QString vendor = p.value(QStringLiteral("ID_VENDOR_ID"));
    const QString model = p.value(QStringLiteral("ID_MODEL_ID"));
    if (d.usbId.isEmpty() && !vendor.isEmpty())
        d.usbId = vendor + QLatin1Char(':') + model;
    if (d.stableName.isEmpty()) {
        const QStringList links = p.value(QStringLiteral("DEVLINKS")).split(QLatin1Char(' '));
        for (const QString& l : links) {
            if (l.contains(QLatin1String("/serial/by-id/"))) {
                d.stableName = l;
                break;
            }
        }
    }
}

// A tty of <sys>/class/tty (or udev's syspath) that is a serial port:
// backed by a device, and not one of the 8250 driver's phantom ports.
bool ReadTty(const DeviceRoots& roots, const QString& entry, const QString& node, SerialDevice& d)
{
    const QString device = Canonical(entry + QStringLiteral("/device"));
    if (device.isEmpty())
        return false;  // a virtual terminal, the console, ptmx
    const QString type = ReadAttribute(entry, "type");
    if (!type.isEmpty() && type.toInt() == 0)
        return false;  // PORT_UNKNOWN: a UART slot with no hardware
    if (!QFileInfo::exists(node))
        return false;
    const QString devicesRoot = Canonical(roots.sys) + QStringLiteral("/devices");
    d.path = node;
    d.driver = RealDriver(devicesRoot, device);
    ReadUsb(devicesRoot, device, d);
    return true;
}

bool IsPseudoTerminalPath(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

} // namespace

QList<SerialDevice> SystemSerialDevices(const DeviceRoots& roots)
{
    QList<SerialDevice> list;
    if (DeviceManagerRunning(roots)) {
        for (const ManagedTty& t : ManagedTtyDevices()) {
            SerialDevice d;
            if (!ReadTty(roots, t.syspath, t.devnode, d))
                continue;
            MergeUdev(t.properties, d);
            list << d;
        }
    } else {
        const QString classDir = roots.sys + QStringLiteral("/class/tty");
        const QStringList names =
            QDir(classDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            SerialDevice d;
            // A '!' in a sysfs name is a '/' below /dev.
            const QString node =
                roots.dev + QLatin1Char('/') + QString(name).replace(QLatin1Char('!'), QLatin1Char('/'));
            if (ReadTty(roots, classDir + QLatin1Char('/') + name, node, d))
                list << d;
        }
    }

    // Stable names: the by-id links, wherever udev made them.
    const QDir byId(roots.dev + QStringLiteral("/serial/by-id"));
    QHash<QString, QString> stable;
    for (const QString& link : byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        stable.insert(Canonical(byId.filePath(link)), byId.filePath(link));
    for (SerialDevice& d : list) {
        if (d.stableName.isEmpty())
            d.stableName = stable.value(Canonical(d.path));
    }
    return list;
}

bool LeftOutOfList(const DeviceRoots& roots, const QString& canonical)
{
    return QFileInfo::exists(roots.sys + QStringLiteral("/class/tty/") + QFileInfo(canonical).fileName());
}

QString UnlistedDriver(const QString& canonical)
{
    return IsPseudoTerminalPath(canonical) ? QStringLiteral("pty") : QString();
}

void ReadAccess(SerialDevice& d)
{
    const QByteArray native = QFile::encodeName(d.path);
    d.permitted = ::access(native.constData(), R_OK | W_OK) == 0;
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (const group* g = ::getgrgid(st.st_gid))
            d.group = QString::fromLocal8Bit(g->gr_name);
        else
            d.group = QString::number(st.st_gid);
        d.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
}

} // namespace comm
