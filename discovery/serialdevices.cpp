/*
 * Builds the port table in three passes: the system's devices come first, the COM numbers are then
 * joined to them by canonical path, and the sorted rows last get their holders, access and state.
 * The text functions turn a finished row into the window's wording, so they expect a row that has
 * been through all three.
 */
#include "serialdevices.h"

#include "holdertext.h"
#include "portmap.h"
#include "systemdevices.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace comm {

namespace {

// Both sides of the join between devices and COM numbers go through here, so a link and its target
// meet in one key. Empty means that nothing is there.
QString Canonical(const QString& path)
{
#if defined(Q_OS_WIN)
    return WindowsDevicePath(path);
#else
    return QFileInfo(path).canonicalFilePath();
#endif
}

// The default port paths are written for /dev; another root stands in.
QString MappedPath(const DeviceRoots& roots, int n)
{
    const QString path = PortPath(n);
    // mid(4) drops the leading "/dev": with roots.dev "/tmp/t/dev", "/dev/ttyS0" becomes
    // "/tmp/t/dev/ttyS0". A path that differs from its default is used as it stands.
    if (path == DefaultPortPath(n) && roots.dev != QLatin1String("/dev"))
        return roots.dev + path.mid(4);
    return path;
}

// "ttyS2" before "ttyS10": the trailing number compares as a number.
bool NaturalLess(const QString& a, const QString& b)
{
    // "ttyS10" splits into "ttyS" and 10; a name without trailing digits gets the number 0.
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
    // Reached for names such as "ttyS1" and "ttyS01", equal in text and number; the plain
    // comparison still gives them a fixed order.
    return a < b;
}

void EvaluateState(QList<SerialDevice>& list)
{
    QStringList paths;
    for (const SerialDevice& d : list)
        paths << d.path;
    // Answers are matched to rows by position, so the list must keep its order from here to the
    // end of the loop.
    const QList<DeviceUse> uses = FindDeviceUse(paths);
    for (int i = 0; i < list.size(); ++i) {
        SerialDevice& d = list[i];
        const DeviceUse& use = uses[i];
        // Has to run before the state is chosen, since NotPermitted is decided from d.permitted.
        ReadAccess(d);
        d.holders = use.others;
        d.unreadable = use.unreadable;
        // The first case that fits wins. A port open here and elsewhere too shows as Own, with the
        // others still in holders.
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

// The watcher raises changed() only when this finds a difference, so a field left out here would
// change without the window hearing of it.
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
    QList<SerialDevice> list = SystemSerialDevices(roots);
    // Holds positions in the list, which stay good while rows are only appended; the sort below
    // makes them stale.
    QHash<QString, int> byCanonical;
    for (int i = 0; i < list.size(); ++i) {
        byCanonical.insert(Canonical(list[i].path), i);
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
            if (LeftOutOfList(roots, c))
                continue;
            SerialDevice d;
            d.path = c;
            // A number that names a link keeps the link as the stable name, while path holds its
            // target.
            if (mapped != c)
                d.stableName = mapped;
            d.driver = UnlistedDriver(c);
            list << d;
            // Entered at once, so that a second number for the same device joins this row instead
            // of adding another.
            it = byCanonical.insert(c, int(list.size()) - 1);
        }
        SerialDevice& d = list[*it];
        d.ports << n;
        const QString label = PortLabel(n);
        // Compared with whole entries, so "GPS" is still added beside "GPS 2". Labels A, B, A give
        // "A, B".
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
#if defined(Q_OS_WIN)
        // Not looked at by opening it (StateHint says why): only not ours.
        return QStringLiteral("未打开");
#endif
        return QStringLiteral("空闲");
    case PortState::Own:
        return QStringLiteral("本程序已打开");
    case PortState::Busy:
#if defined(Q_OS_WIN)
        // The system names no process that holds a COM port (holders.h).
        if (HolderNotNamed(d.holders))
            return QStringLiteral("被其他程序占用（Windows 不告知是哪一个）");
#endif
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
    // This goes by access, not by state, so a busy port can carry the hint too. arg() fills in
    // both %1, in the sentence and in the command.
    if (!d.permitted && d.groupMayUse)
        hints << QStringLiteral("请把用户加入“%1”组（sudo usermod -aG %1 $USER），然后重新登录")
                     .arg(d.group);
    else if (!d.permitted)
        hints << QStringLiteral("只有设备的所有者能打开它，加入“%1”组也无济于事").arg(d.group);
#if defined(Q_OS_WIN)
    if (d.state == PortState::Free)
        hints << QStringLiteral("Windows 只在打开端口时告知它是否被其他程序占用；为免复位电路板，列表不去打开它");
#endif
    if (d.state == PortState::PossiblyBusy)
        hints << QStringLiteral("无法查看其他用户的 %1 个进程").arg(d.unreadable);
    return hints.join(QStringLiteral("；"));
}

} // namespace comm
