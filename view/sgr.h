// Select Graphic Rendition escape sequences (ESC '[' params 'm') as logs
// of boards colour their text with: a colour state and a parser fed units
// piece by piece, so that a sequence split across arrivals or across the
// store's chunks is still recognised once its last unit came.
#pragma once

#include <QStringView>
#include <algorithm>
#include <QtGlobal>

namespace fw {

// A colour of text or background: the default, one of 256 indexed colours
// (0-15 the system's), or an RGB value.
struct SgrColour {
    enum Kind : quint8 { Default, Indexed, Rgb };
    Kind kind = Default;
    quint32 value = 0;   // index, or 0xRRGGBB

    static SgrColour indexed(int i) { return {Indexed, quint32(i)}; }
    static SgrColour rgb(int r, int g, int b) { return {Rgb, quint32((r << 16) | (g << 8) | b)}; }
    bool operator==(const SgrColour& o) const { return kind == o.kind && value == o.value; }
    bool operator!=(const SgrColour& o) const { return !(*this == o); }
};

struct SgrState {
    SgrColour fg, bg;
    bool bold = false;

    bool isDefault() const { return *this == SgrState(); }
    bool operator==(const SgrState& o) const { return fg == o.fg && bg == o.bg && bold == o.bold; }
    bool operator!=(const SgrState& o) const { return !(*this == o); }
    // Applies the parameters of one sequence (the units between '[' and
    // 'm': digits and ';', an empty one meaning 0); unknown ones change nothing.
    void apply(QStringView params);
};

// The state machine: ordinary units pass, ESC '[' opens a sequence of
// digits and ';' that 'm' ends. Any other unit, or more than kMaxLength
// units from ESC to 'm', makes what was fed since the ESC ordinary text
// (a unit that ends it so is looked at again: an ESC opens a new one).
class SgrParser {
public:
    // ESC to 'm', both included.
    static constexpr int kMaxLength = 32;

    enum class Match { None, Incomplete, Complete };
    // Whether units (starting at an ESC, n of them available) begin a
    // whole sequence; its length, ESC to 'm', in *length when complete.
    template <typename T>
    static Match match(const T* units, qint64 n, int* length = nullptr);

    void feed(QStringView units) { feed(units.utf16(), units.size()); }
    void feed(const char16_t* units, qint64 n) { run(units, n); }
    void feed(const uchar* units, qint64 n) { run(units, n); }
    void reset() { *this = SgrParser(); }

    const SgrState& state() const { return m_state; }
    // Inside a sequence that has not ended yet.
    bool pending() const { return m_phase != Phase::Ground; }

private:
    enum class Phase : quint8 { Ground, Escape, Params };
    template <typename T>
    void run(const T* units, qint64 n);
    void step(char16_t u);

    SgrState m_state;
    Phase m_phase = Phase::Ground;
    quint8 m_length = 0;                    // units since the ESC
    char16_t m_params[kMaxLength] = {};     // those after '['
};

template <typename T>
SgrParser::Match SgrParser::match(const T* units, qint64 n, int* length)
{
    if (n <= 0 || units[0] != 0x1B)
        return Match::None;
    if (n < 2)
        return Match::Incomplete;
    if (units[1] != u'[')
        return Match::None;
    const qint64 most = std::min<qint64>(n, kMaxLength);
    for (qint64 i = 2; i < most; ++i) {
        const char16_t u = units[i];
        if (u == u'm') {
            if (length)
                *length = int(i + 1);
            return Match::Complete;
        }
        if ((u < u'0' || u > u'9') && u != u';')
            return Match::None;
    }
    return n < kMaxLength ? Match::Incomplete : Match::None;
}

} // namespace fw
