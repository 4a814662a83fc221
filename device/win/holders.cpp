// Who holds a COM port on Windows. The system names no process holding
// one short of walking the kernel's handle table, which takes privileges
// and undocumented calls: a port this process opened is "own" (from its
// own list), and one whose last exclusive open by this program was
// refused is held by a process not known (pid 0, no name). The look
// itself never opens a port: a USB adapter's driver may move DTR and RTS
// at an open and reset the board, and the device list looks every second.
#include "holders.h"

#include "probe.h"
#include "winapi.h"

#include <QFileInfo>

namespace comm {

QString ProcessName(qint64 pid)
{
    const HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!p)
        return {};
    wchar_t buf[MAX_PATH] = {};
    DWORD n = MAX_PATH;
    QString name;
    if (QueryFullProcessImageNameW(p, 0, buf, &n))
        name = QFileInfo(QString::fromWCharArray(buf, int(n))).fileName();
    CloseHandle(p);
    return name;
}

QList<DeviceUse> FindDeviceUse(const QStringList& devicePaths)
{
    QList<DeviceUse> uses;
    for (const QString& path : devicePaths) {
        DeviceUse use;
        if (path.isEmpty()) {
            uses << use;
            continue;
        }
        if (win::IsOwnPort(path)) {
            use.own = true;
            uses << use;
            continue;
        }
        if (win::HeldByOtherAtLastOpen(path))
            use.others << Holder();  // someone, not named by the system
        uses << use;
    }
    return uses;
}

DeviceUse FindDeviceUse(const QString& devicePath) { return FindDeviceUse(QStringList{devicePath}).value(0); }

} // namespace comm
