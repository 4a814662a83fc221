#include "winplatform.h"

#include "deviceroots.h"
#include "devicetree.h"
#include "monitor.h"
#include "probe.h"
#include "winapi.h"
#include "winport.h"

namespace comm {

Platform& SystemPlatform()
{
    static win::WinPlatform platform;
    return platform;
}

namespace win {

namespace {

// A device manager's instance path: backslashes, no device namespace.
bool IsInstancePath(const QString& path)
{
    return path.contains(QLatin1Char('\\')) && !path.startsWith(QLatin1String("\\\\"))
           && !(path.size() > 1 && path.at(1) == QLatin1Char(':'));
}

QString DevicePath(const QString& com) { return QStringLiteral("\\\\.\\") + com; }

} // namespace

QString PortPathOf(const QString& path)
{
    if (!IsInstancePath(path))
        return path;
    for (const ComPort& p : Win().PresentComPorts()) {
        if (p.instanceId.compare(path, Qt::CaseInsensitive) == 0 && !ComName(p.portName).isEmpty())
            return DevicePath(ComName(p.portName));
    }
    return path;
}

// A local device opens at once or not at all: the deadline is for what
// connects over a network.
std::unique_ptr<PlatformPort> WinPlatform::open(const QString& path, const LineSettings& line, QDeadlineTimer,
                                                DeviceError* error, bool* claimed)
{
    const QString port = PortPathOf(path);
    if (IsInstancePath(port)) {
        *claimed = false;
        *error = DeviceError::Of(DeviceError::Kind::NotFound, path, int(ERROR_FILE_NOT_FOUND));
        error->system = WinErrorText(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const QString id = identity(port);
    return WinPort::Open(port, id == port ? QString() : id, line, error, claimed);
}

QString WinPlatform::identity(const QString& path)
{
    const QString com = ComName(path);
    if (com.isEmpty())
        return path;
    for (const ComPort& p : Win().PresentComPorts()) {
        if (ComName(p.portName) == com && !p.instanceId.isEmpty())
            return p.instanceId;
    }
    return path;
}

DeviceNode WinPlatform::node(const QString& path)
{
    DeviceNode n;
    if (IsInstancePath(path)) {
        for (const ComPort& p : Win().PresentComPorts()) {
            const QString com = ComName(p.portName);
            if (p.instanceId.compare(path, Qt::CaseInsensitive) == 0 && !com.isEmpty()) {
                n.id[0] = NameHash(p.instanceId.toUpper());
                n.id[1] = NameHash(com);
                n.valid = true;
            }
        }
        return n;
    }
    // A port the device manager does not list (one Wine puts on a pty, a
    // mapped name): there while its name opens or is held.
    DeviceError why;
    if (!ProbePath(path, &why) && why.kind != DeviceError::Kind::Busy)
        return n;
    const QString com = ComName(path);
    n.id[1] = NameHash(com.isEmpty() ? path.toUpper() : com);
    n.valid = true;
    return n;
}

// Windows tells only by opening, and an open before the open of a return
// would be a second reset of a board that resets at an open: the open
// itself tells, and a refused open touches no line.
bool WinPlatform::accessible(const QString&) { return true; }

DeviceUse WinPlatform::holders(const QString& path) { return FindDeviceUse(PortPathOf(path)); }

DeviceMonitor* WinPlatform::makeMonitor(QObject* parent)
{
    auto* monitor = new ComMonitor(parent);
    if (monitor->isValid())
        return monitor;
    delete monitor;
    return nullptr;
}

} // namespace win

// The device manager is always there on Windows; it has no roots to
// point elsewhere.
bool DeviceRoots::isSystem() const { return true; }
bool DeviceManagerRunning(const DeviceRoots& roots) { return roots.isSystem(); }

namespace {
DeviceRoots g_identityRoots;
} // namespace
DeviceRoots IdentityRoots() { return g_identityRoots; }
void SetIdentityRoots(const DeviceRoots& roots) { g_identityRoots = roots; }

// The COM ports the device manager lists: the instance path as the
// device's place, \\.\COMn as its node, and what the manager tells of it.
QList<ManagedTty> ManagedTtyDevices()
{
    QList<ManagedTty> out;
    for (const win::ComPort& p : win::Win().PresentComPorts()) {
        const QString com = win::ComName(p.portName);
        if (com.isEmpty())
            continue;
        ManagedTty t;
        t.syspath = p.instanceId;
        t.devnode = win::DevicePath(com);
        t.properties.insert(QStringLiteral("PortName"), com);
        t.properties.insert(QStringLiteral("InstanceId"), p.instanceId);
        t.properties.insert(QStringLiteral("FriendlyName"), p.friendlyName);
        t.properties.insert(QStringLiteral("Mfg"), p.manufacturer);
        t.properties.insert(QStringLiteral("Service"), p.service);
        out << t;
    }
    return out;
}

} // namespace comm
