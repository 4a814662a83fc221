// The dialog's wrapper of the serial component (control 1002): its
// properties as calls. A refused access throws fw::DispatchError.
#pragma once

#include "window.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class SerialControl;

// Class name under which templates name the serial component.
inline constexpr const char16_t* kSerialControlClass = u"lumeo.serial";

// Makes the component known to the window layer (call once at start).
void RegisterSerialControl();

class CMscomm : public fw::Window {
public:
    bool GetPortOpen();          // never throws
    void SetPortOpen(bool open); // FALSE always succeeds
    void SetCommPort(short port);
    short GetCommPort();
    void SetInBufferSize(short size);
    void SetOutBufferSize(short size);
    void SetInputLen(short len);
    void SetInputMode(long mode);
    void SetRThreshold(short threshold);
    // Reopen a vanished device when it returns (unbound: the default).
    bool GetAutoReconnect();
    void SetAutoReconnect(bool on);
    // The capture file (empty: none) and its stamping (unbound: the defaults).
    QString GetCapturePath();
    void SetCapturePath(const QString& path);
    bool GetCaptureTimestamps();
    void SetCaptureTimestamps(bool on);
    // Flow control (0 none, 1 XON/XOFF, 2 RTS/CTS), and DTR and RTS
    // raised or low; at once on an open port and from every open on.
    void SetHandshaking(short mode);
    short GetHandshaking();
    void SetDTREnable(bool on);
    bool GetDTREnable();
    void SetRTSEnable(bool on);
    bool GetRTSEnable();
    void SetSettings(const QString& settings);
    QString GetSettings();
    void SetOutput(const QVariant& data);   // QString: one byte per code unit
    QVariant GetInput();                    // QByteArray
    short GetCommEvent();

    SerialControl* control();
};
