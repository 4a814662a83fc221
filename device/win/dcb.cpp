#include "dcb.h"

namespace comm::win {

namespace {

// Where the driver sends XOFF (free room below XoffLim) and XON again
// (fewer than XonLim waiting): well inside the driver's smallest buffer.
constexpr WORD kXonLim = 2048;
constexpr WORD kXoffLim = 512;

BYTE ParityOf(LineSettings::Parity p)
{
    switch (p) {
    case LineSettings::Parity::Odd: return ODDPARITY;
    case LineSettings::Parity::Even: return EVENPARITY;
    case LineSettings::Parity::Mark: return MARKPARITY;
    case LineSettings::Parity::Space: return SPACEPARITY;
    case LineSettings::Parity::None: break;
    }
    return NOPARITY;
}

BYTE StopOf(LineSettings::Stop s)
{
    switch (s) {
    case LineSettings::Stop::OneAndHalf: return ONE5STOPBITS;
    case LineSettings::Stop::Two: return TWOSTOPBITS;
    case LineSettings::Stop::One: break;
    }
    return ONESTOPBIT;
}

} // namespace

DCB MakeDcb(const DCB& found, const LineSettings& s, bool dtr, bool rts)
{
    DCB d = found;
    d.DCBlength = sizeof d;
    d.BaudRate = DWORD(s.baud);
    d.fBinary = TRUE;
    d.fParity = s.parity != LineSettings::Parity::None;
    d.ByteSize = BYTE(s.dataBits);
    d.Parity = ParityOf(s.parity);
    d.StopBits = StopOf(s.stop);

    const bool hardware = s.flow == LineSettings::Flow::RtsCts;
    const bool software = s.flow == LineSettings::Flow::XonXoff;
    d.fOutxCtsFlow = hardware;
    d.fOutxDsrFlow = FALSE;
    d.fDsrSensitivity = FALSE;
    d.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    PutModemLines(&d, dtr, rts);
    d.fOutX = software;
    d.fInX = software;
    d.fTXContinueOnXoff = TRUE;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.XonLim = kXonLim;
    d.XoffLim = kXoffLim;

    // Bytes go through as they came: no replacement of bytes with parity
    // errors, no NULs dropped, no event character, no abort on an error.
    d.fErrorChar = FALSE;
    d.fNull = FALSE;
    d.fAbortOnError = FALSE;
    d.EvtChar = 0;
    return d;
}

void PutModemLines(DCB* d, bool dtr, bool rts)
{
    d->fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (d->fRtsControl != RTS_CONTROL_HANDSHAKE && d->fRtsControl != RTS_CONTROL_TOGGLE)
        d->fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

} // namespace comm::win
