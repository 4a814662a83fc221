// What the far end of the line sends: deterministic, so that a case can
// build the same bytes again to check what the dialog shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class DataKind {
    Log,      // log-like lines ending in CR LF, varied lengths and fields
    Random,   // uniformly random bytes, 0, CR and LF included
    NoBreak,  // printable bytes only: one endless line
    Letters,  // a-z, one after the other
    Colour,   // the log lines, each in a colour (colour.h)
    Numbers,  // lines of 8 numbers apart by commas, 49 bytes each with CR LF (the plot)
};

const char* KindName(DataKind kind);
bool ParseKind(const std::string& name, DataKind* kind);

// Exactly n bytes of the kind; the same n and kind give the same bytes.
std::string Generate(DataKind kind, size_t n);

// The bytes Generate(kind, total) gives, block by block, so that neither
// the sender nor the checker of a big flood holds them all at once. With a
// period, the bytes Generate(kind, period) gives, made once, over and over:
// sent from memory, a flood outruns the dialog as the 32 MiB floods do,
// while making each line as it goes would make the sender the bottleneck.
class DataStream {
public:
    DataStream(DataKind kind, size_t total, size_t period = 0);
    // The next at most `max` bytes into *out; false once all were given.
    bool Next(size_t max, std::string* out);
    size_t Given() const { return m_given; }

private:
    DataKind m_kind;
    size_t m_total;
    size_t m_given = 0;
    uint64_t m_rng;
    uint64_t m_seq = 0;
    std::string m_pending;  // generated beyond the last block
    std::string m_period;   // repeated, when there is one
};

// The period of the streamed 1 GiB flood.
constexpr size_t kStreamPeriod = size_t(64) << 20;

} // namespace bench
