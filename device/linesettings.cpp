/*
 * Writes a line as text and names what a UART cannot carry.
 */
#include "linesettings.h"

#include "deviceerror.h"

namespace comm {

QString SettingsText(const LineSettings& s)
{
    // Indexed by enum value: both tables must keep the order of Parity and Stop.
    static const char parity[] = {'n', 'o', 'e', 'm', 's'};
    static const char* const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(parity[int(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stop[int(s.stop)]));
}

DeviceError UartRefusal(const LineSettings& s)
{
    DeviceError e;
    // Tested first, so 4 data bits with 1.5 stop bits reports the data bits.
    if (s.dataBits < 5) {
        e.kind = DeviceError::Kind::DataBitsUnsupported;
        e.dataBits = s.dataBits;
    } else if (s.stop == LineSettings::Stop::OneAndHalf && s.dataBits != 5) {
        e.kind = DeviceError::Kind::StopBitsUnsupported;
    }
    return e;
}

} // namespace comm
