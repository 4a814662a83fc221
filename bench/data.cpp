#include "data.h"

#include "colour.h"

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

// Formatting by hand what printf would give: the streamed flood makes its
// lines as it writes them and must outrun the dialog.
struct Line {
    char buf[512];
    char* p = buf;
    void text(const char* s)
    {
        while (*s)
            *p++ = *s++;
    }
    void put(char c) { *p++ = c; }
    // Decimal, right-aligned in `width` (padded with `pad`).
    void number(unsigned v, int width, char pad)
    {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (int k = n; k < width; ++k)
            *p++ = pad;
        while (n)
            *p++ = digits[--n];
    }
    void hex2(unsigned v)
    {
        static const char kDigits[] = "0123456789abcdef";
        *p++ = kDigits[(v >> 4) & 15];
        *p++ = kDigits[v & 15];
    }
    int size() const { return int(p - buf); }
};

// "[%6u.%03u] %s/%s: ", then words ("%s "), fields ("v%u=%d ") and now and
// then a hex dump ("%02x ").
void AppendLogLine(Rng& rng, uint64_t seq, std::string& out)
{
    Line l;
    const unsigned ms = unsigned(seq * 7 + rng.Below(7));
    l.put('[');
    l.number(ms / 1000, 6, ' ');
    l.put('.');
    l.number(ms % 1000, 3, '0');
    l.text("] ");
    // Drawn in this order, as the data has always been made.
    const char* module = kModules[rng.Below(14)];
    l.text(kLevels[rng.Below(7)]);
    l.put('/');
    l.text(module);
    l.text(": ");
    // A few words, some key=value fields and now and then a long hex dump,
    // so that lines range from a few to a few hundred characters.
    const unsigned words = 1 + rng.Below(6);
    for (unsigned w = 0; w < words && l.size() < 300; ++w) {
        l.text(kWords[rng.Below(18)]);
        l.put(' ');
    }
    const unsigned fields = rng.Below(4);
    for (unsigned f = 0; f < fields && l.size() < 300; ++f) {
        l.put('v');
        l.number(f, 0, ' ');
        l.put('=');
        const int v = int(rng.Below(200000)) - 100000;
        if (v < 0)
            l.put('-');
        l.number(unsigned(v < 0 ? -v : v), 0, ' ');
        l.put(' ');
    }
    if (rng.Below(16) == 0) {
        const unsigned n = 16 + rng.Below(48);
        for (unsigned k = 0; k < n && l.size() < 480; ++k) {
            l.hex2(rng.Below(256));
            l.put(' ');
        }
    }
    const int len = rng.Below(40) == 0 ? 0 : l.size();  // an empty line now and then
    out.append(l.buf, size_t(len));
    out.append("\r\n", 2);
}

// Eight fields of five: "%5.1f" of -99.9 to 999.9, the padding a separator too.
void AppendNumberLine(Rng& rng, uint64_t seq, std::string& out)
{
    char line[64];
    int at = 0;
    for (int k = 0; k < 8; ++k) {
        const int tenths = k == 0 ? int(seq % 10000) : int(rng.Below(10999)) - 999;
        at += std::snprintf(line + at, sizeof line - size_t(at), k ? ",%5.1f" : "%5.1f", tenths / 10.0);
    }
    out.append(line, size_t(at));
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
    case DataKind::Colour: return "colour";
    case DataKind::Numbers: return "numbers";
    }
    return "?";
}

bool ParseKind(const std::string& name, DataKind* kind)
{
    for (DataKind k : {DataKind::Log, DataKind::Random, DataKind::NoBreak, DataKind::Letters, DataKind::Colour,
                       DataKind::Numbers}) {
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

DataStream::DataStream(DataKind kind, size_t total, size_t period)
    : m_kind(kind), m_total(total), m_rng(Rng(0x9E3779B97F4A7C15ull + uint64_t(kind)).s)
{
    if (period > 0 && period < total)
        m_period = Generate(kind, period);
}

bool DataStream::Next(size_t max, std::string* out)
{
    out->clear();
    const size_t n = std::min(max, m_total - m_given);
    if (n == 0)
        return false;
    if (!m_period.empty()) {
        out->reserve(n);
        while (out->size() < n) {
            const size_t at = (m_given + out->size()) % m_period.size();
            out->append(m_period, at, std::min(n - out->size(), m_period.size() - at));
        }
        m_given += n;
        if (m_given == m_total && out->back() == '\0')
            out->back() = '.';
        return true;
    }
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
    case DataKind::Colour:
        while (out->size() < n) {
            AppendColourStart(m_seq, *out);
            AppendLogLine(rng, m_seq++, *out);
            out->insert(out->size() - 2, kColourReset);
        }
        break;
    case DataKind::Numbers:
        while (out->size() < n)
            AppendNumberLine(rng, m_seq++, *out);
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
