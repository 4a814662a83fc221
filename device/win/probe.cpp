#include "probe.h"

#include "holders.h"
#include "winapi.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

namespace comm {

namespace win {

namespace {

QMutex g_ownLock;
QStringList g_own;  // one entry per open port
QStringList g_heldByOther;  // refused as busy at the last open, by OwnKey

QString OwnKey(const QString& path)
{
    const QString com = ComName(path);
    return com.isEmpty() ? QDir::toNativeSeparators(path).toUpper() : com;
}

} // namespace

QString ComName(const QString& path)
{
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\[.?]\\\\)?(COM[0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(path);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

QString NativePath(const QString& path)
{
    const QString com = ComName(path);
    if (!com.isEmpty())
        return QStringLiteral("\\\\?\\") + com;
    return QDir::toNativeSeparators(path);
}

quint64 NameHash(const QString& s)
{
    quint64 h = 1469598103934665603ull;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h;
}

HANDLE OpenExclusive(const QString& path, DWORD* error)
{
    const HANDLE h = Win().CreateFileW(NativePath(path), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED);
    *error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    const bool held = *error == ERROR_ACCESS_DENIED || *error == ERROR_SHARING_VIOLATION;
    const QString key = OwnKey(path);
    QMutexLocker l(&g_ownLock);
    g_heldByOther.removeAll(key);
    if (held)
        g_heldByOther << key;
    return h;
}

bool HeldByOtherAtLastOpen(const QString& path)
{
    QMutexLocker l(&g_ownLock);
    return g_heldByOther.contains(OwnKey(path));
}

DeviceError OpenRefusal(const QString& path, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: {
        DeviceError e = DeviceError::Of(DeviceError::Kind::NotFound, path, int(error));
        e.system = WinErrorText(error);
        return e;
    }
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: {
        // A port is opened by one handle at a time, and the system names
        // no holder: one that is not known stands for it.
        DeviceError e = DeviceError::Of(DeviceError::Kind::Busy, path, int(error));
        Holder h;
        if (IsOwnPort(path)) {
            h.pid = qint64(GetCurrentProcessId());
            h.name = ProcessName(h.pid);
        }
        e.holders << h;
        return e;
    }
    default: {
        DeviceError e = DeviceError::Of(DeviceError::Kind::OpenFailed, path, int(error));
        e.system = WinErrorText(error);
        return e;
    }
    }
}

bool IsLoss(DWORD error)
{
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    // Under Wine, the pty behind a COM name whose other end closed.
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

void AddOwnPort(const QString& path)
{
    QMutexLocker l(&g_ownLock);
    g_own << OwnKey(path);
}

void RemoveOwnPort(const QString& path)
{
    QMutexLocker l(&g_ownLock);
    g_own.removeOne(OwnKey(path));
}

bool IsOwnPort(const QString& path)
{
    QMutexLocker l(&g_ownLock);
    return g_own.contains(OwnKey(path));
}

} // namespace win

bool ProbePath(const QString& path, DeviceError* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = DeviceError::Of(DeviceError::Kind::NoDevice);
        return false;
    }
    // This program's own port is busy until it is closed; no second open
    // is needed to tell.
    DWORD code = win::IsOwnPort(path) ? DWORD(ERROR_ACCESS_DENIED) : 0;
    const HANDLE h = code ? INVALID_HANDLE_VALUE : win::OpenExclusive(path, &code);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = win::OpenRefusal(path, code);
        return false;
    }
    win::Win().CloseHandle(h);
    return true;
}

// Windows keeps no lock files: the exclusive open is the claim.
QStringList LockFileCandidates(const QString&) { return {}; }
qint64 LockFileOwner(const QString&, QString*) { return 0; }

} // namespace comm
