/*
 * Passes the backend's Win32 calls to the system, lists the COM ports present and puts error codes
 * into words. Callers reach the calls through Win(), which picks the object put in by SetWinApi()
 * or else the system's. The port list is built by two SetupAPI passes that fill one list and share
 * one table of instance ids, so a device found by both is listed once. Properties that cannot be
 * read are left empty and do not drop the port.
 */
#include "winapi.h"

#include <initguid.h>

#include <devguid.h>
#include <winioctl.h>
#include <setupapi.h>

#include <QHash>

#include <iterator>

namespace comm::win {

namespace {

// Gives an empty string when the property is missing, too long for the buffer or not text. Of a
// REG_MULTI_SZ only the first string is taken, since the conversion stops at the first null.
QString RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property)
{
    wchar_t buf[512] = {};
    DWORD type = 0;
    // The size is in bytes and leaves out the last wchar_t: 1022 of 1024, so the zeroed buffer
    // always ends in a null.
    if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, reinterpret_cast<BYTE*>(buf),
                                           sizeof buf - sizeof(wchar_t), nullptr)
        || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    return QString::fromWCharArray(buf);
}

QString PortNameOf(HDEVINFO set, SP_DEVINFO_DATA* info)
{
    const HKEY key = SetupDiOpenDevRegKey(set, info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t buf[64] = {};
    DWORD type = 0;
    // Registry strings may be stored without their null; 126 of the 128 bytes are offered to keep
    // one.
    DWORD size = sizeof buf - sizeof(wchar_t);
    QString name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS
        && type == REG_SZ)
        name = QString::fromWCharArray(buf);
    RegCloseKey(key);
    return name;
}

// With DIGCF_DEVICEINTERFACE in `flags` the GUID names an interface class, without it a setup
// class.
void Collect(const GUID* guid, DWORD flags, QList<ComPort>& out, QHash<QString, int>& seen)
{
    const HDEVINFO set = SetupDiGetClassDevsW(guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        wchar_t id[512] = {};
        // This size counts characters, not bytes: 511 of 512.
        if (!SetupDiGetDeviceInstanceIdW(set, &info, id, DWORD(std::size(id) - 1), nullptr))
            continue;
        ComPort p;
        p.instanceId = QString::fromWCharArray(id);
        // Instance ids are compared without regard to case, hence the upper-case key.
        if (seen.contains(p.instanceId.toUpper()))
            continue;
        p.portName = PortNameOf(set, &info);
        // The Ports class holds parallel ports too.
        if (!p.portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            continue;
        p.friendlyName = RegistryProperty(set, &info, SPDRP_FRIENDLYNAME);
        p.manufacturer = RegistryProperty(set, &info, SPDRP_MFG);
        p.service = RegistryProperty(set, &info, SPDRP_SERVICE);
        seen.insert(p.instanceId.toUpper(), int(out.size()));
        out << p;
    }
    // Frees the set; the ports in `out` hold their own copies of the strings.
    SetupDiDestroyDeviceInfoList(set);
}

class SystemWinApi : public WinApi {
public:
    HANDLE CreateFileW(const QString& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        // utf16() is null-terminated, and wchar_t has 16 bits on Windows. The leading :: reaches
        // the system's function; without it the member would be looked up instead.
        return ::CreateFileW(reinterpret_cast<const wchar_t*>(name.utf16()), access, share, nullptr, disposition,
                             flags, nullptr);
    }
    BOOL CloseHandle(HANDLE h) override { return ::CloseHandle(h); }
    BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov) override
    {
        return ::ReadFile(h, buf, n, got, ov);
    }
    BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* put, OVERLAPPED* ov) override
    {
        return ::WriteFile(h, buf, n, put, ov);
    }
    BOOL GetOverlappedResult(HANDLE h, OVERLAPPED* ov, DWORD* n, BOOL wait) override
    {
        return ::GetOverlappedResult(h, ov, n, wait);
    }
    BOOL CancelIoEx(HANDLE h, OVERLAPPED* ov) override { return ::CancelIoEx(h, ov); }
    BOOL SetCommMask(HANDLE h, DWORD mask) override { return ::SetCommMask(h, mask); }
    BOOL WaitCommEvent(HANDLE h, DWORD* events, OVERLAPPED* ov) override { return ::WaitCommEvent(h, events, ov); }
    BOOL GetCommState(HANDLE h, DCB* dcb) override { return ::GetCommState(h, dcb); }
    BOOL SetCommState(HANDLE h, DCB* dcb) override { return ::SetCommState(h, dcb); }
    BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) override { return ::SetCommTimeouts(h, t); }
    BOOL EscapeCommFunction(HANDLE h, DWORD func) override { return ::EscapeCommFunction(h, func); }
    BOOL SetCommBreak(HANDLE h) override { return ::SetCommBreak(h); }
    BOOL ClearCommBreak(HANDLE h) override { return ::ClearCommBreak(h); }
    BOOL GetCommModemStatus(HANDLE h, DWORD* status) override { return ::GetCommModemStatus(h, status); }
    BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) override { return ::ClearCommError(h, errors, stat); }
    BOOL PurgeComm(HANDLE h, DWORD flags) override { return ::PurgeComm(h, flags); }

    QList<ComPort> PresentComPorts() override
    {
        QList<ComPort> out;
        QHash<QString, int> seen;
        Collect(&GUID_DEVINTERFACE_COMPORT, DIGCF_DEVICEINTERFACE, out, seen);
        Collect(&GUID_DEVCLASS_PORTS, 0, out, seen);
        return out;
    }
};

WinApi* g_api = nullptr;

} // namespace

WinApi& Win()
{
    static SystemWinApi system;
    return g_api ? *g_api : system;
}

// Takes effect at the next Win(). A reference already taken, such as the one a port's writer
// thread keeps while it runs, still points to the earlier object, which must outlive it.
void SetWinApi(WinApi* api) { g_api = api; }

QString WinErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system writes a pointer into `text`, hence the cast and the
    // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are given.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString s;
    if (n && text)
        s = QString::fromWCharArray(text, int(n)).trimmed();
    if (text)
        LocalFree(text);
    if (s.isEmpty())
        s = QStringLiteral("Windows error %1").arg(code);
    return s;
}

} // namespace comm::win
