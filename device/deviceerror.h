// What went wrong with a device, as the device layer tells it: a kind, the
// system's errno where one is known, and what a message names (the path,
// the holders, the line asked for). The words a person reads are made
// above this layer, from these fields alone.
#pragma once

#include "holders.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace comm {

struct DeviceError {
    enum class Kind {
        None,
        NoDevice,      // no path names the port
        NotFound,      // nothing at the path
        NoPermission,  // the path may not be opened for reading and writing
        OpenFailed,    // the open failed otherwise
        NotATty,       // not a terminal device
        LockFileHeld,  // a live process's lock file names the device (pid, lockFile)
        FlockHeld,     // another descriptor holds a flock on it
        Busy,          // other processes have it open or locked (holders)
        DataBitsUnsupported,  // the line cannot carry `dataBits` data bits
        StopBitsUnsupported,  // 1.5 stop bits without 5 data bits
        SettingRefused,       // the driver refused the line
        BaudRateRefused,      // the driver refused the rate `baud`
        SettingUnreadable,    // the line in force could not be read back
        SettingNotTaken,      // the driver took the call but not the line
        NotOpen,       // the device is not open
        OutputFull,    // `waiting` bytes already wait to go out
        WriteFailed,   // the device did not take the bytes
        Unplugged,     // the device went away; sysErrno 0 (and no system text): end of file
        NotSupported,  // this device or backend cannot do it
        TimedOut,      // the deadline passed first
        // A network port: the connection could not be made or dropped
        // (system: the socket's words).
        NetworkFailed,
        NegotiationTimedOut,  // the server accepted but settled no options in time
        OptionRefused,        // the server refuses the COM-PORT-OPTION
        ProtocolBroken,       // the server's telnet stream is broken
    };

    Kind kind = Kind::None;
    int sysErrno = 0;
    // The system's own words where they come from a library rather than
    // from an errno (the serial library's error text); empty otherwise.
    QString system;
    QString path;
    // When a setting failed an open: the line it asked for, "19200,n,8,1".
    QString settings;
    QString lockFile;  // LockFileHeld
    qint64 pid = 0;    // LockFileHeld
    int dataBits = 0;  // DataBitsUnsupported
    qint32 baud = 0;   // BaudRateRefused
    qint64 waiting = 0;  // OutputFull
    int seconds = 0;     // TimedOut, NegotiationTimedOut of a network port: the bound
    // Who else holds the device: the holders of Busy, and those found when
    // a refusal of another kind came from a device in use.
    QList<Holder> holders;

    bool failed() const { return kind != Kind::None; }
    // One of the kinds of a device that another holds.
    bool busy() const { return kind == Kind::LockFileHeld || kind == Kind::FlockHeld || kind == Kind::Busy; }

    static DeviceError Of(Kind kind, const QString& path = {}, int sysErrno = 0)
    {
        DeviceError e;
        e.kind = kind;
        e.path = path;
        e.sysErrno = sysErrno;
        return e;
    }
    // The kind an errno of an open (or of a look at the path) means.
    static Kind OpenKind(int sysErrno);
};

} // namespace comm

Q_DECLARE_METATYPE(comm::DeviceError)
