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
    const qint64 since = m_sinceFlush.elapsed();
    if (since >= kInterval)
        flush();
    else if (!m_timer.isActive())
        m_timer.start(int(kLatest - since));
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
