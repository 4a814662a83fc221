// The colours of a row of the log area painted the ordinary way: the state
// at its start, then each hidden colour sequence in it.
#pragma once

#include "logarea.h"

#include <QColor>
#include <QPalette>

namespace fw {

class LogArea::RowColours {
public:
    RowColours(const LogArea& area, const LogText::Row& row, const QPalette& pal, QPalette::ColorGroup group)
        : m_text(area.m_text), m_row(row), m_on(area.m_text.hidesSgr()),
          m_default(pal.color(group, QPalette::Text)),
          m_dark(pal.color(group, QPalette::Base).lightness() < 128)
    {
        fg = m_default;
        if (m_on) {
            m_state = m_text.sgrStateAt(row.start);
            update();
        }
    }
    ~RowColours()
    {
        if (m_on && m_row.next >= 0)
            m_text.rememberSgr(m_row.next, m_state);
    }

    // Units of the hidden sequence at pos, 0 when none starts there.
    int hiddenAt(qint64 pos) const { return m_on ? m_text.hiddenAt(pos) : 0; }
    // Applies the sequence of n units at pos; the text colour after it.
    QColor take(qint64 pos, int n)
    {
        m_state.apply(m_text.mid(pos + 2, pos + n - 1));
        update();
        return fg;
    }

    QColor fg;   // the text's
    QColor bg;   // the background's; invalid for the area's own

private:
    void update();
    static QColor colourOf(const SgrColour& c, bool bright, bool darkBase);

    const LogText& m_text;
    const LogText::Row& m_row;
    const bool m_on;
    const QColor m_default;
    const bool m_dark;
    SgrState m_state;
};

} // namespace fw
