// Reading and writing the fields of the cases' result lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace bench {

// The name=value items of a result line after its first word, separated by blanks.
inline std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> v;
    size_t k = line.find(' ');
    while (k != std::string::npos && k < line.size()) {
        while (k < line.size() && line[k] == ' ')
            ++k;
        const size_t stop = std::min(line.find(' ', k), line.size());
        const std::string item = line.substr(k, stop - k);
        const size_t eq = item.find('=');
        if (eq != std::string::npos)
            v[item.substr(0, eq)] = item.substr(eq + 1);
        k = stop;
    }
    return v;
}

// A figure with the given decimals; "-" for a figure that was not measured.
inline std::string Fmt(double v, int decimals)
{
    if (v < 0)
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A figure with its sign, always shown.
inline std::string Signed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, v);
    return buf;
}

} // namespace bench
