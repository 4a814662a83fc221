#include "sendsequence.h"

#include "sendformat.h"

SendSequence::SendSequence(Sender send, QObject* parent) : QObject(parent), m_send(std::move(send))
{
    m_pause.setSingleShot(true);
    // Never shorter than asked: the pause is what a slow device needs.
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &SendSequence::step);
}

bool SendSequence::start(const QList<QuickSendEntry>& entries, bool loop, QString* why)
{
    stop();
    m_items.clear();
    for (qsizetype k = 0; k < entries.size(); ++k)
        if (entries[k].inSequence)
            m_items.append({int(k), entries[k]});
    if (m_items.isEmpty()) {
        if (why)
            *why = QStringLiteral("没有勾选要按序列发送的条目");
        return false;
    }
    m_loop = loop;
    m_next = 0;
    m_running = true;
    ++m_run;
    step();
    return true;
}

void SendSequence::stop()
{
    if (!m_running)
        return;
    end(QString());
}

void SendSequence::end(const QString& reason)
{
    m_pause.stop();
    m_running = false;
    ++m_run;
    emit finished(reason);
}

void SendSequence::step()
{
    if (!m_running)
        return;
    const quint64 run = m_run;
    const Item item = m_items[m_next];
    const QString which = QStringLiteral("第 %1 条").arg(item.index + 1);
    if (item.entry.how.hex) {
        // Refused here with its reason: the list may have been filled by
        // a program, not only through the page's checks.
        QByteArray bytes;
        HexSendError error;
        if (!ParseHexSend(item.entry.text, &bytes, &error)) {
            end(QStringLiteral("%1：%2，序列已停止").arg(which, HexSendMessage(error)));
            return;
        }
    }
    if (!m_send(item.entry.text, item.entry.how)) {
        if (run == m_run)
            end(QStringLiteral("%1未能发出，序列已停止").arg(which));
        return;
    }
    if (run != m_run)
        return;  // stopped (or started anew) while it was being sent
    emit entrySent(item.index);
    if (run != m_run)
        return;
    ++m_next;
    if (m_next == m_items.size()) {
        if (!m_loop) {
            end(QString());
            return;
        }
        m_next = 0;
    }
    m_pause.start(item.entry.delayMs);
}
