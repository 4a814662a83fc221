// What reaches the board over a pipe, where no terminal carries the
// line's settings beside the bytes: frames of a kind byte, a 32-bit
// little-endian length and the payload. A data frame holds bytes the
// port's user sent, a line frame the settings the port's user set
// (baud rate as 32 bits, data bits, parity letter, stop bits).
#pragma once

#include "boardlogic.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace demo::frames {

enum Kind : char { kData = 'd', kLine = 'l' };

inline std::string Frame(Kind kind, const std::string& payload)
{
    std::string out(1, char(kind));
    const std::uint32_t n = std::uint32_t(payload.size());
    for (int i = 0; i < 4; ++i)
        out += char((n >> (8 * i)) & 0xff);
    return out + payload;
}

inline std::string LineFrame(const LineParams& line)
{
    std::string p;
    for (int i = 0; i < 4; ++i)
        p += char((std::uint32_t(line.baud) >> (8 * i)) & 0xff);
    p += char(line.dataBits);
    p += line.parity;
    p += char(line.stopBits);
    return Frame(kLine, p);
}

inline bool ReadLine(const std::string& payload, LineParams* line)
{
    if (payload.size() != 7)
        return false;
    std::uint32_t baud = 0;
    for (int i = 0; i < 4; ++i)
        baud |= std::uint32_t(static_cast<unsigned char>(payload[std::size_t(i)])) << (8 * i);
    line->baud = int(baud);
    line->dataBits = payload[4];
    line->parity = payload[5];
    line->stopBits = payload[6];
    return true;
}

// Gathers frames from pieces of any size.
class Reader {
public:
    void Feed(const char* bytes, std::size_t n) { m_buf.append(bytes, n); }
    // The next whole frame, if one is there.
    bool Next(char* kind, std::string* payload)
    {
        if (m_buf.size() - m_pos < 5)
            return Keep();
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= std::uint32_t(static_cast<unsigned char>(m_buf[m_pos + 1 + std::size_t(i)])) << (8 * i);
        if (m_buf.size() - m_pos - 5 < n)
            return Keep();
        *kind = m_buf[m_pos];
        payload->assign(m_buf, m_pos + 5, n);
        m_pos += 5 + n;
        return true;
    }

private:
    bool Keep()
    {
        m_buf.erase(0, m_pos);
        m_pos = 0;
        return false;
    }

    std::string m_buf;
    std::size_t m_pos = 0;
};

} // namespace demo::frames
