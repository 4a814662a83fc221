#include "serialdevices.h"

#include "holdertext.h"
#include "portmap.h"
#include "udev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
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

// The default port paths are written for /dev; another root stands in.
QString MappedPath(const DeviceRoots& roots, int n)
{
    const QString path = PortPath(n);
    if (path == DefaultPortPath(n) && roots.dev != QLatin1String("/dev"))
        return roots.dev + path.mid(4);
    return path;
}

bool IsPseudoTerminalPath(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// "ttyS2" before "ttyS10": the trailing number compares as a number.
bool NaturalLess(const QString& a, const QString& b)
{
    auto split = [](const QString& s) {
        int i = int(s.size());
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        return std::make_pair(s.left(i), s.mid(i).toLongLong());
    };
    const auto x = split(a), y = split(b);
    if (x.first != y.first)
        return x.first < y.first;
    if (x.second != y.second)
        return x.second < y.second;
    return a < b;
}

void EvaluateState(QList<SerialDevice>& list)
{
    QStringList paths;
    for (const SerialDevice& d : list)
        paths << d.path;
    const QList<DeviceUse> uses = FindDeviceUse(paths);
    for (int i = 0; i < list.size(); ++i) {
        SerialDevice& d = list[i];
        const DeviceUse& use = uses[i];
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
        d.holders = use.others;
        d.unreadable = use.unreadable;
        if (use.own)
            d.state = PortState::Own;
        else if (use.busy())
            d.state = PortState::Busy;
        else if (!d.permitted)
            d.state = PortState::NotPermitted;
        else if (use.possiblyBusy())
            d.state = PortState::PossiblyBusy;
        else
            d.state = PortState::Free;
    }
}

} // namespace

bool SerialDevice::operator==(const SerialDevice& o) const
{
    return path == o.path && stableName == o.stableName && driver == o.driver
           && usbId == o.usbId && manufacturer == o.manufacturer && product == o.product
           && serialNumber == o.serialNumber && ports == o.ports && label == o.label && state == o.state
           && permitted == o.permitted && group == o.group && groupMayUse == o.groupMayUse
           && holders == o.holders
           && unreadable == o.unreadable;
}

QList<SerialDevice> ListSerialDevices(const DeviceRoots& roots)
{
    QList<SerialDevice> list;
    if (UdevRunning(roots)) {
        for (const UdevTty& t : UdevTtyDevices()) {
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

    QHash<QString, int> byCanonical;
    for (int i = 0; i < list.size(); ++i) {
        const QString c = Canonical(list[i].path);
        byCanonical.insert(c, i);
        if (list[i].stableName.isEmpty())
            list[i].stableName = stable.value(c);
    }

    // The COM numbers; a mapped device the enumeration does not show (a
    // pseudo-terminal, a node elsewhere) is listed through its number. A
    // tty that sysfs knows and the enumeration left out (a phantom UART, a
    // virtual terminal) stays out, mapped or not.
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const QString mapped = MappedPath(roots, n);
        const QString c = Canonical(mapped);
        if (c.isEmpty())
            continue;
        auto it = byCanonical.constFind(c);
        if (it == byCanonical.constEnd()) {
            if (QFileInfo::exists(roots.sys + QStringLiteral("/class/tty/") + QFileInfo(c).fileName()))
                continue;
            SerialDevice d;
            d.path = c;
            if (mapped != c)
                d.stableName = mapped;
            if (IsPseudoTerminalPath(c))
                d.driver = QStringLiteral("pty");
            list << d;
            it = byCanonical.insert(c, int(list.size()) - 1);
        }
        SerialDevice& d = list[*it];
        d.ports << n;
        const QString label = PortLabel(n);
        if (!label.isEmpty() && !d.label.split(QStringLiteral(", ")).contains(label))
            d.label += (d.label.isEmpty() ? QString() : QStringLiteral(", ")) + label;
    }

    std::sort(list.begin(), list.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return NaturalLess(a.path, b.path); });
    EvaluateState(list);
    return list;
}

QString StateText(const SerialDevice& d)
{
    switch (d.state) {
    case PortState::Free:
        return QStringLiteral("空闲");
    case PortState::Own:
        return QStringLiteral("本程序已打开");
    case PortState::Busy:
        return QStringLiteral("被占用：") + DescribeHolders(d.holders);
    case PortState::NotPermitted:
        return QStringLiteral("无权访问");
    case PortState::PossiblyBusy:
        return QStringLiteral("可能被占用");
    }
    return {};
}

QString StateHint(const SerialDevice& d)
{
    QStringList hints;
    if (!d.permitted && d.groupMayUse)
        hints << QStringLiteral("请把用户加入“%1”组（sudo usermod -aG %1 $USER），然后重新登录")
                     .arg(d.group);
    else if (!d.permitted)
        hints << QStringLiteral("只有设备的所有者能打开它，加入“%1”组也无济于事").arg(d.group);
    if (d.state == PortState::PossiblyBusy)
        hints << QStringLiteral("无法查看其他用户的 %1 个进程").arg(d.unreadable);
    return hints.join(QStringLiteral("；"));
}

} // namespace comm
