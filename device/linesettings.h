// A serial line: rate, parity, data bits and stop bits.
#pragma once

#include <QString>
#include <QtGlobal>

namespace comm {

struct DeviceError;

struct LineSettings {
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class Stop { One, OneAndHalf, Two };

    qint32 baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;  // 4..8
    Stop stop = Stop::One;

    bool operator==(const LineSettings& o) const
    {
        return baud == o.baud && parity == o.parity && dataBits == o.dataBits && stop == o.stop;
    }
};

// "19200,n,8,1": the line as the Settings string and the capture file's
// markers write it.
QString SettingsText(const LineSettings& s);

// Why a real UART cannot run these settings (DataBitsUnsupported,
// StopBitsUnsupported), or no failure when it can. Linux termios has no
// 4-bit characters, and it sends 1.5 stop bits only as the second stop bit
// of 5-bit characters.
DeviceError UartRefusal(const LineSettings& s);

} // namespace comm
