#include "identity.h"

#include "udev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace comm {

namespace {

DeviceRoots g_roots;

QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// The link in `folder` that resolves to the node `canonical`.
QString LinkTo(const QString& folder, const QString& canonical)
{
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == canonical)
            return link.absoluteFilePath();
    }
    return {};
}

// The kernel's name of the tty a udev link names: udev links straight to
// the node, so the first step of the link is enough.
QString TtyName(const QString& link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return QFileInfo(QFile::decodeName(QByteArray(target, int(n)))).fileName();
}

QString Attribute(const QString& dir, const char* name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// What udev builds a by-id name from: the USB device's ids and serial
// number, and the interface the tty is on.
struct UsbName {
    QString vendor, product, serial, interface;
    bool valid = false;
    bool operator==(const UsbName& o) const
    {
        return valid && o.valid && vendor == o.vendor && product == o.product && serial == o.serial
               && interface == o.interface;
    }
};

UsbName UsbNameOf(const QString& tty)
{
    UsbName u;
    const QString devices = Canonical(g_roots.sys) + QStringLiteral("/devices");
    QString dir = Canonical(g_roots.sys + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device"));
    for (; dir.startsWith(devices) && dir.size() > devices.size(); dir = QFileInfo(dir).path()) {
        const QString name = QFileInfo(dir).fileName();
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        if (u.interface.isEmpty() && colon >= 0)
            u.interface = name.mid(colon + 1);  // "1-1:1.0": configuration 1, interface 0
        u.vendor = Attribute(dir, "idVendor");
        if (u.vendor.isEmpty())
            continue;
        u.product = Attribute(dir, "idProduct");
        u.serial = Attribute(dir, "serial");
        u.valid = true;
        return u;
    }
    return u;
}

// Whether the by-id name `link` of tty `tty` may name another device too.
bool SharedName(const QString& link, const QString& tty)
{
    const UsbName own = UsbNameOf(tty);
    if (own.valid) {
        if (own.serial.isEmpty())
            return true;
        // Clones that all carry one serial number.
        const QString classDir = g_roots.sys + QStringLiteral("/class/tty");
        const QStringList ttys =
            QDir(classDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& other : ttys) {
            if (other != tty && QFileInfo::exists(g_roots.dev + QLatin1Char('/') + other)
                && UsbNameOf(other) == own)
                return true;
        }
    }
    if (DeviceManagerRunning(g_roots)) {
        // udev knows which devices asked for the name, whatever their bus.
        const QString canonical = Canonical(link);
        for (const ManagedTty& t : ManagedTtyDevices()) {
            const bool self = Canonical(t.devnode) == canonical;
            if (self && t.properties.value(QStringLiteral("ID_BUS")) == QLatin1String("usb")
                && t.properties.value(QStringLiteral("ID_SERIAL_SHORT")).isEmpty())
                return true;
            if (!self && t.properties.value(QStringLiteral("DEVLINKS")).split(QLatin1Char(' ')).contains(link))
                return true;
        }
    }
    return false;
}

} // namespace

DeviceRoots IdentityRoots() { return g_roots; }
void SetIdentityRoots(const DeviceRoots& roots) { g_roots = roots; }

QString DeviceIdentity(const QString& path)
{
    const QString canonical = Canonical(path);
    if (canonical.isEmpty())
        return path;
    const QString byId = LinkTo(g_roots.dev + QStringLiteral("/serial/by-id"), canonical);
    if (!byId.isEmpty() && !SharedName(byId, TtyName(byId)))
        return byId;
    const QString byPath = LinkTo(g_roots.dev + QStringLiteral("/serial/by-path"), canonical);
    if (!byPath.isEmpty())
        return byPath;
    // Not a shared by-id name: it would follow whichever adapter came last.
    return path;
}

} // namespace comm
