// The Win32 calls the Windows backend makes, as one interface: the real
// one calls the system, and tests put in a fake that plays a device the
// system cannot show under test (a port another program holds, modem
// lines, a USB device's instance path, a failing driver). Thin on
// purpose: what decides is above it. A failed call returns false (or
// INVALID_HANDLE_VALUE) with the thread's last error set, as Win32 does.
#pragma once

#include <QList>
#include <QString>

#include <windows.h>

namespace comm::win {

// A COM port the device manager lists as present.
struct ComPort {
    QString portName;      // "COM3", from PortName under the device's key
    QString instanceId;    // "USB\VID_0403&PID_6001\A50285BI"
    QString friendlyName;  // "USB Serial Port (COM3)"
    QString manufacturer;  // SPDRP_MFG
    QString service;       // SPDRP_SERVICE, the driver: "FTDIBUS", "Serial"
};

class WinApi {
public:
    virtual ~WinApi() = default;

    virtual HANDLE CreateFileW(const QString& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL CloseHandle(HANDLE h) = 0;
    virtual BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov) = 0;
    virtual BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* put, OVERLAPPED* ov) = 0;
    virtual BOOL GetOverlappedResult(HANDLE h, OVERLAPPED* ov, DWORD* n, BOOL wait) = 0;
    virtual BOOL CancelIoEx(HANDLE h, OVERLAPPED* ov) = 0;

    virtual BOOL SetCommMask(HANDLE h, DWORD mask) = 0;
    virtual BOOL WaitCommEvent(HANDLE h, DWORD* events, OVERLAPPED* ov) = 0;
    virtual BOOL GetCommState(HANDLE h, DCB* dcb) = 0;
    virtual BOOL SetCommState(HANDLE h, DCB* dcb) = 0;
    virtual BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) = 0;
    virtual BOOL EscapeCommFunction(HANDLE h, DWORD func) = 0;
    virtual BOOL SetCommBreak(HANDLE h) = 0;
    virtual BOOL ClearCommBreak(HANDLE h) = 0;
    virtual BOOL GetCommModemStatus(HANDLE h, DWORD* status) = 0;
    virtual BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) = 0;
    virtual BOOL PurgeComm(HANDLE h, DWORD flags) = 0;

    // The SetupAPI look-up: the COM ports present (the COM port interface
    // and the Ports class), each once.
    virtual QList<ComPort> PresentComPorts() = 0;
};

// The seam in force: the system's unless a test put in its own.
WinApi& Win();
// Null brings back the system's; the caller keeps ownership.
void SetWinApi(WinApi* api);

// The system's words for a Win32 error code.
QString WinErrorText(DWORD code);

} // namespace comm::win
