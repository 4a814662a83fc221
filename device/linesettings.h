// The Settings string "baud,parity,data,stop", e.g. "19200,n,8,1".
#pragma once

#include <QString>
#include <QtGlobal>

namespace comm {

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

// Baud a positive decimal number; parity one of n o e m s (any case);
// data 4..8; stop 1, 1.5 or 2. Blanks around a field are allowed.
// False (and *error, if given, says why) for anything else.
bool ParseSettings(const QString& text, LineSettings* out, QString* error = nullptr);

// Why a real UART cannot run these settings, or empty when it can. Linux
// termios has no 4-bit characters, and it sends 1.5 stop bits only as the
// second stop bit of 5-bit characters.
QString UartRefusal(const LineSettings& s);

} // namespace comm
