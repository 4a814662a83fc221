#include "sgr.h"

#include <cstring>

namespace fw {

namespace {

constexpr char16_t kEsc = 0x1B;
// Larger numbers mean nothing here; kept from overflowing.
constexpr int kNumberCap = 100000;

// A sequence of at most kMaxLength units holds no more parameters.
constexpr size_t kMaxParams = SgrParser::kMaxLength;

// Colour parameters after 38 or 48 (from p[i] on, n in all): 5;n or
// 2;r;g;b. Sets *c when they are whole and in range; returns how many it used.
size_t ExtendedColour(const int* p, size_t n, size_t i, SgrColour* c)
{
    if (i >= n)
        return 0;
    if (p[i] == 5) {
        if (i + 1 >= n)
            return n - i;
        if (p[i + 1] <= 255)
            *c = SgrColour::indexed(p[i + 1]);
        return 2;
    }
    if (p[i] == 2) {
        if (i + 3 >= n)
            return n - i;
        if (p[i + 1] <= 255 && p[i + 2] <= 255 && p[i + 3] <= 255)
            *c = SgrColour::rgb(p[i + 1], p[i + 2], p[i + 3]);
        return 4;
    }
    return 1;
}

} // namespace

void SgrState::apply(QStringView params)
{
    int p[kMaxParams + 1] = {};
    size_t n = 1;
    for (QChar ch : params) {
        if (ch == u';') {
            if (n == kMaxParams + 1)
                break;
            p[n++] = 0;
        } else {
            int& v = p[n - 1];
            v = std::min(kNumberCap, v * 10 + (ch.unicode() - u'0'));
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const int v = p[i];
        if (v == 0) {
            *this = SgrState();
        } else if (v == 1) {
            bold = true;
        } else if (v == 22) {
            bold = false;
        } else if (v >= 30 && v <= 37) {
            fg = SgrColour::indexed(v - 30);
        } else if (v >= 90 && v <= 97) {
            fg = SgrColour::indexed(v - 90 + 8);
        } else if (v == 39) {
            fg = SgrColour();
        } else if (v >= 40 && v <= 47) {
            bg = SgrColour::indexed(v - 40);
        } else if (v >= 100 && v <= 107) {
            bg = SgrColour::indexed(v - 100 + 8);
        } else if (v == 49) {
            bg = SgrColour();
        } else if (v == 38 || v == 48) {
            i += ExtendedColour(p, n, i + 1, v == 38 ? &fg : &bg);
        }
    }
}

template <typename T>
void SgrParser::run(const T* units, qint64 n)
{
    qint64 i = 0;
    while (i < n) {
        if (m_phase == Phase::Ground) {
            // Most of a log is outside any sequence: on to the next ESC.
            if constexpr (sizeof(T) == 1) {
                const void* esc = std::memchr(units + i, kEsc, size_t(n - i));
                if (!esc)
                    return;
                i = static_cast<const T*>(esc) - units;
            } else {
                while (i < n && units[i] != kEsc)
                    ++i;
                if (i == n)
                    return;
            }
        }
        step(char16_t(units[i]));
        ++i;
    }
}

template void SgrParser::run(const char16_t*, qint64);
template void SgrParser::run(const uchar*, qint64);

void SgrParser::step(char16_t u)
{
    switch (m_phase) {
    case Phase::Ground:
        if (u == kEsc) {
            m_phase = Phase::Escape;
            m_length = 1;
        }
        return;
    case Phase::Escape:
        if (u == u'[') {
            m_phase = Phase::Params;
            m_length = 2;
            return;
        }
        break;
    case Phase::Params:
        if (u == u'm') {
            m_state.apply(QStringView(m_params, m_length - 2));
            m_phase = Phase::Ground;
            return;
        }
        if (((u >= u'0' && u <= u'9') || u == u';') && m_length + 1 < kMaxLength) {
            m_params[m_length - 2] = u;
            ++m_length;
            return;
        }
        break;
    }
    // Not a sequence after all: what came since the ESC is text, and this
    // unit is looked at afresh.
    m_phase = Phase::Ground;
    if (u == kEsc)
        step(u);
}

} // namespace fw
