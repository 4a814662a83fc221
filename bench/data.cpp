#include "data.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace bench {

namespace {

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed ? seed : 1) {}
    uint64_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    unsigned Below(unsigned n) { return unsigned(Next() % n); }
};

const char* const kLevels[] = {"I", "I", "I", "D", "D", "W", "E"};
const char* const kModules[] = {"boot", "adc", "i2c0", "spi1", "uart2", "wifi", "ble",
                                "flash", "pwr", "sensor", "motor", "can0", "usb", "rtc"};
const char* const kWords[] = {"ready", "timeout", "retry", "ack", "nack", "overrun",
                              "calibrated", "sample", "frame", "crc", "ok", "fail",
                              "threshold", "reached", "queue", "full", "idle", "wake"};

void AppendLogLine(Rng& rng, uint64_t seq, std::string& out)
{
    char buf[512];
    const unsigned ms = unsigned(seq * 7 + rng.Below(7));
    int len = std::snprintf(buf, sizeof buf, "[%6u.%03u] %s/%s: ", ms / 1000, ms % 1000,
                            kLevels[rng.Below(7)], kModules[rng.Below(14)]);
    // A few words, some key=value fields and now and then a long hex dump,
    // so that lines range from a few to a few hundred characters.
    const unsigned words = 1 + rng.Below(6);
    for (unsigned w = 0; w < words && len < 300; ++w)
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "%s ", kWords[rng.Below(18)]);
    const unsigned fields = rng.Below(4);
    for (unsigned f = 0; f < fields && len < 300; ++f)
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "v%u=%d ", f,
                             int(rng.Below(200000)) - 100000);
    if (rng.Below(16) == 0) {
        const unsigned n = 16 + rng.Below(48);
        for (unsigned k = 0; k < n && len < 480; ++k)
            len += std::snprintf(buf + len, sizeof buf - size_t(len), "%02x ", rng.Below(256));
    }
    if (rng.Below(40) == 0)
        len = 0;  // an empty line now and then
    out.append(buf, size_t(len));
    out.append("\r\n", 2);
}

} // namespace

const char* KindName(DataKind kind)
{
    switch (kind) {
    case DataKind::Log: return "log";
    case DataKind::Random: return "random";
    case DataKind::NoBreak: return "nobreak";
    case DataKind::Letters: return "letters";
    }
    return "?";
}

bool ParseKind(const std::string& name, DataKind* kind)
{
    for (DataKind k : {DataKind::Log, DataKind::Random, DataKind::NoBreak, DataKind::Letters}) {
        if (name == KindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

std::string Generate(DataKind kind, size_t n)
{
    std::string out;
    DataStream(kind, n).Next(n, &out);
    return out;
}

DataStream::DataStream(DataKind kind, size_t total)
    : m_kind(kind), m_total(total), m_rng(Rng(0x9E3779B97F4A7C15ull + uint64_t(kind)).s)
{
}

bool DataStream::Next(size_t max, std::string* out)
{
    out->clear();
    const size_t n = std::min(max, m_total - m_given);
    if (n == 0)
        return false;
    out->swap(m_pending);
    out->reserve(n + 1024);
    Rng rng(m_rng);
    switch (m_kind) {
    case DataKind::Log:
        while (out->size() < n)
            AppendLogLine(rng, m_seq++, *out);
        break;
    case DataKind::Random:
        while (out->size() < n) {
            uint64_t v = rng.Next();
            for (int k = 0; k < 8; ++k, v >>= 8)
                out->push_back(char(v & 0xFF));
        }
        break;
    case DataKind::NoBreak:
        while (out->size() < n)
            out->push_back(char(0x20 + rng.Below(0x7F - 0x20)));
        break;
    case DataKind::Letters:
        for (size_t k = out->size(); k < n; ++k)
            out->push_back(char('a' + (m_given + k) % 26));
        break;
    }
    m_rng = rng.s;
    m_pending.assign(*out, n, std::string::npos);
    out->resize(n);
    m_given += n;
    // The last byte always shows, so that the area has something to paint
    // when the final bytes come in (a 0 byte adds nothing in text mode).
    if (m_given == m_total && out->back() == '\0')
        out->back() = '.';
    return true;
}

} // namespace bench
