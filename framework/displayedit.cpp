#include "displayedit.h"

namespace fw {

DisplayEdit::DisplayEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DisplayEdit::flush);
    m_sinceFlush.start();
}

void DisplayEdit::setDisplayText(const QString& text)
{
    m_text = text;
    m_pending = true;
    if (m_timer.isActive())
        return;
    // Shown at once when it has been quiet; otherwise with the next beat.
    const qint64 since = m_sinceFlush.elapsed();
    if (since >= kInterval)
        flush();
    else
        m_timer.start(int(kInterval - since));
}

void DisplayEdit::flush()
{
    m_timer.stop();
    m_sinceFlush.restart();
    if (!m_pending)
        return;
    m_pending = false;
    if (text() != m_text)
        setText(m_text);
}

} // namespace fw
