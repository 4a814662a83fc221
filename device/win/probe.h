// How a COM port is named and claimed on Windows: the path forms the
// program meets (\\.\COM3 from the port table, \\?\COM3, a bare COM3, or
// any path a COM number was mapped to), the exclusive open (share mode 0,
// overlapped) that is the claim, what its refusals mean, and the ports
// this process holds open. The probe itself is declared in portprobe.h.
#pragma once

#include "deviceerror.h"
#include "portprobe.h"

#include <QString>

#include <windows.h>

namespace comm::win {

// "COM3" for any form of a COM port's path, upper case; empty for
// anything else.
QString ComName(const QString& path);
// What CreateFileW is given: \\?\COMn for a COM port, else the path as it
// is (native separators).
QString NativePath(const QString& path);

// A stable 64-bit hash of a name (FNV-1a over its UTF-16), for what tells
// one device from another.
quint64 NameHash(const QString& s);

// Opens `path` as a port is opened: read and write, nobody else (share 0),
// overlapped. INVALID_HANDLE_VALUE with *error set to the system's code.
HANDLE OpenExclusive(const QString& path, DWORD* error);
// What a refused open means: NotFound, Busy (a holder of pid 0: Windows
// does not say who), or OpenFailed with the system's words.
DeviceError OpenRefusal(const QString& path, DWORD error);

// Whether a failed read, write or comm call means the device went away
// (an unplugged USB adapter, a driver that gave up on it).
// ERROR_OPERATION_ABORTED counts only where the caller did not cancel.
bool IsLoss(DWORD error);

// The ports this process has open, by ComName() (or path where there is
// none); an open port adds itself and removes itself at its close.
void AddOwnPort(const QString& path);
void RemoveOwnPort(const QString& path);
bool IsOwnPort(const QString& path);

// Whether the last exclusive open of `path` by this process (the probe
// of an open, or the open itself) was refused because another program
// holds it. The device list reads this instead of opening every port
// each time it looks: an open may move DTR and RTS and reset a board.
bool HeldByOtherAtLastOpen(const QString& path);

} // namespace comm::win
