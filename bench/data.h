// What the far end of the line sends: deterministic, so that a case can
// build the same bytes again to check what the dialog shows.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

enum class DataKind {
    Log,      // log-like lines ending in CR LF, varied lengths and fields
    Random,   // uniformly random bytes, 0, CR and LF included
    NoBreak,  // printable bytes only: one endless line
    Letters,  // a-z, one after the other
};

const char* KindName(DataKind kind);
bool ParseKind(const std::string& name, DataKind* kind);

// Exactly n bytes of the kind; the same n and kind give the same bytes.
std::string Generate(DataKind kind, size_t n);

} // namespace bench
