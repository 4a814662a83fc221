// A serial line: rate, parity, data bits, stop bits and flow control.
#pragma once

#include <QString>
#include <QtGlobal>

namespace comm {

struct DeviceError;

struct LineSettings {
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class Stop { One, OneAndHalf, Two };
    // Who holds the sender back: nobody, the CTS line (RTS told by the
    // driver), or XOFF/XON bytes in the data.
    enum class Flow { None, RtsCts, XonXoff };

    qint32 baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;  // 4..8
    Stop stop = Stop::One;
    Flow flow = Flow::None;

    bool operator==(const LineSettings& o) const
    {
        return baud == o.baud && parity == o.parity && dataBits == o.dataBits && stop == o.stop
               && flow == o.flow;
    }
};

// "19200,n,8,1": the line as the Settings string and the capture file's
// markers write it; the flow control is not part of it.
QString SettingsText(const LineSettings& s);

// Why a real UART cannot run these settings (DataBitsUnsupported,
// StopBitsUnsupported), or no failure when it can. Linux termios has no
// 4-bit characters, and it sends 1.5 stop bits only as the second stop bit
// of 5-bit characters.
DeviceError UartRefusal(const LineSettings& s);

} // namespace comm
