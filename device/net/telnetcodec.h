// The telnet layer of a network port: data with its 0xFF bytes doubled,
// option commands (WILL, WONT, DO, DONT) and subnegotiations (SB ... SE),
// in both directions. It keeps its state across reads, so a command split
// between two reads is read whole. It knows no socket.
#pragma once

#include <QByteArray>
#include <QList>

namespace comm::net {

namespace telnet {
inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPort = 44;

// The client's COM-PORT-OPTION commands; a server answers each with the
// same number plus kServerOffset.
inline constexpr unsigned char kSignature = 0;
inline constexpr unsigned char kSetBaudRate = 1;
inline constexpr unsigned char kSetDataSize = 2;
inline constexpr unsigned char kSetParity = 3;
inline constexpr unsigned char kSetStopSize = 4;
inline constexpr unsigned char kSetControl = 5;
inline constexpr unsigned char kNotifyLineState = 6;
inline constexpr unsigned char kNotifyModemState = 7;
inline constexpr unsigned char kFlowSuspend = 8;
inline constexpr unsigned char kFlowResume = 9;
inline constexpr unsigned char kSetLineStateMask = 10;
inline constexpr unsigned char kSetModemStateMask = 11;
inline constexpr unsigned char kPurgeData = 12;
inline constexpr unsigned char kServerOffset = 100;

// SET-CONTROL values.
inline constexpr unsigned char kControlFlowNone = 1;
inline constexpr unsigned char kControlFlowXonXoff = 2;
inline constexpr unsigned char kControlFlowHardware = 3;
inline constexpr unsigned char kControlBreakOn = 5;
inline constexpr unsigned char kControlBreakOff = 6;
inline constexpr unsigned char kControlDtrOn = 8;
inline constexpr unsigned char kControlDtrOff = 9;
inline constexpr unsigned char kControlRtsOn = 11;
inline constexpr unsigned char kControlRtsOff = 12;

// NOTIFY-MODEMSTATE bits (the lines themselves; the low four are deltas).
inline constexpr unsigned char kModemCts = 0x10;
inline constexpr unsigned char kModemDsr = 0x20;
inline constexpr unsigned char kModemRi = 0x40;
inline constexpr unsigned char kModemDcd = 0x80;
// NOTIFY-LINESTATE bits.
inline constexpr unsigned char kLineOverrun = 0x02;
inline constexpr unsigned char kLineParity = 0x04;
inline constexpr unsigned char kLineFraming = 0x08;
inline constexpr unsigned char kLineBreak = 0x10;
} // namespace telnet

// What the peer said besides data, in the order it said it.
struct TelnetEvent {
    enum class Kind { Option, Subnegotiation };
    Kind kind = Kind::Option;
    unsigned char verb = 0;    // Option: kWill, kWont, kDo, kDont
    unsigned char option = 0;  // both kinds
    QByteArray payload;        // Subnegotiation: after the option, unescaped
    bool operator==(const TelnetEvent& o) const
    {
        return kind == o.kind && verb == o.verb && option == o.option && payload == o.payload;
    }
};

class TelnetDecoder {
public:
    // A subnegotiation longer than this is no server's honest answer: the
    // stream is broken from there on.
    static constexpr int kMaxSubnegotiation = 256;

    // Appends the data of `in` to *data and its commands to *events. False
    // from a subnegotiation past kMaxSubnegotiation on; then nothing more
    // is taken.
    bool decode(const char* in, qsizetype n, QByteArray* data, QList<TelnetEvent>* events);
    bool decode(const QByteArray& in, QByteArray* data, QList<TelnetEvent>* events)
    {
        return decode(in.constData(), in.size(), data, events);
    }
    bool broken() const { return m_broken; }
    // Inside a subnegotiation whose SE has not come yet.
    bool inSubnegotiation() const { return m_state == State::Sb || m_state == State::SbIac; }

private:
    enum class State { Data, Iac, Verb, Sb, SbIac };
    State m_state = State::Data;
    unsigned char m_verb = 0;
    QByteArray m_sb;
    bool m_broken = false;
};

// Data with every 0xFF doubled.
QByteArray TelnetEscape(const QByteArray& data);
// IAC verb option.
QByteArray TelnetCommand(unsigned char verb, unsigned char option);
// IAC SB option payload IAC SE, the payload escaped.
QByteArray TelnetSubnegotiation(unsigned char option, const QByteArray& payload);
// A COM-PORT-OPTION command with its value: one byte, or the four bytes
// of a rate, high byte first.
QByteArray ComPortCommand(unsigned char command, unsigned char value);
QByteArray ComPortBaud(quint32 baud);

} // namespace comm::net
