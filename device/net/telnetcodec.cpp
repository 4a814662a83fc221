/*
 * Splits a telnet byte stream into plain data and commands, and builds the bytes for the opposite
 * direction. The decoder is a state machine that takes reads of any length and keeps its state,
 * the pending verb and the partial subnegotiation between calls, so one decoder serves one stream
 * and must get its bytes in order of arrival. The builders keep no state; the two COM-PORT ones go
 * through TelnetSubnegotiation, which frames and escapes their payload.
 */
#include "telnetcodec.h"

namespace comm::net {

using namespace telnet;

bool TelnetDecoder::decode(const char* in, qsizetype n, QByteArray* data, QList<TelnetEvent>* events)
{
    if (m_broken)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const unsigned char* end = p + n;
    while (p < end) {
        switch (m_state) {
        case State::Data: {
            // The common case, a run without IAC, in one append.
            const unsigned char* start = p;
            while (p < end && *p != kIac)
                ++p;
            if (p > start)
                data->append(reinterpret_cast<const char*>(start), p - start);
            // Stopped at an IAC, not at the end of the read: it is consumed here, and the next
            // byte, perhaps of a later read, decides what it means.
            if (p < end) {
                m_state = State::Iac;
                ++p;
            }
            break;
        }
        case State::Iac: {
            const unsigned char c = *p++;
            if (c == kIac) {
                data->append(char(kIac));
                m_state = State::Data;
            } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
                m_verb = c;
                m_state = State::Verb;
            } else if (c == kSb) {
                m_sb.clear();
                m_state = State::Sb;
            } else {
                // NOP, GA, a stray SE and the rest carry nothing for us.
                m_state = State::Data;
            }
            break;
        }
        case State::Verb: {
            TelnetEvent e;
            e.kind = TelnetEvent::Kind::Option;
            e.verb = m_verb;
            e.option = *p++;
            events->append(e);
            m_state = State::Data;
            break;
        }
        case State::Sb:
        case State::SbIac: {
            const unsigned char c = *p++;
            if (m_state == State::SbIac) {
                if (c == kSe) {
                    TelnetEvent e;
                    e.kind = TelnetEvent::Kind::Subnegotiation;
                    // at(0) needs a byte: IAC SB followed directly by IAC SE gives an event with
                    // option 0 and an empty payload.
                    if (!m_sb.isEmpty()) {
                        e.option = static_cast<unsigned char>(m_sb.at(0));
                        e.payload = m_sb.mid(1);
                    }
                    events->append(e);
                    m_sb.clear();
                    m_state = State::Data;
                    break;
                }
                // IAC IAC is a 0xFF of the payload; anything else after an
                // IAC is as lenient servers send it: kept.
                m_sb.append(char(c == kIac ? kIac : c));
                m_state = State::Sb;
            } else if (c == kIac) {
                m_state = State::SbIac;
                break;
            } else {
                m_sb.append(char(c));
            }
            // The option byte counts too: 256 bytes with it pass, the 257th breaks the stream.
            // What was decoded before it stays in *data and *events.
            if (m_sb.size() > kMaxSubnegotiation) {
                m_broken = true;
                m_sb.clear();
                return false;
            }
            break;
        }
        }
    }
    return true;
}

QByteArray TelnetEscape(const QByteArray& data)
{
    const qsizetype iacs = data.count(char(kIac));
    if (iacs == 0)
        return data;
    QByteArray out;
    // One more byte for each IAC: FF 01 FF grows from 3 bytes to 5.
    out.reserve(data.size() + iacs);
    for (const char c : data) {
        out.append(c);
        if (static_cast<unsigned char>(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCommand(unsigned char verb, unsigned char option)
{
    QByteArray out;
    out.append(char(kIac)).append(char(verb)).append(char(option));
    return out;
}

QByteArray TelnetSubnegotiation(unsigned char option, const QByteArray& payload)
{
    QByteArray out;
    out.append(char(kIac)).append(char(kSb)).append(char(option));
    // Only the payload is escaped; a doubled framing IAC would be read as data.
    out.append(TelnetEscape(payload));
    out.append(char(kIac)).append(char(kSe));
    return out;
}

QByteArray ComPortCommand(unsigned char command, unsigned char value)
{
    QByteArray payload;
    payload.append(char(command)).append(char(value));
    return TelnetSubnegotiation(kComPort, payload);
}

QByteArray ComPortBaud(quint32 baud)
{
    QByteArray payload;
    payload.append(char(kSetBaudRate));
    // 9600 is 0x00002580 and goes out as 00 00 25 80. An FF byte within a rate is doubled by
    // TelnetSubnegotiation.
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.append(char((baud >> shift) & 0xFF));
    return TelnetSubnegotiation(kComPort, payload);
}

} // namespace comm::net
