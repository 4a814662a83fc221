/*
 * Keeps the sent texts and steps through them for the send area. HistoryRecall stores an index
 * into the history, so it compares revisions before using it: add() or clear() may have shifted or
 * removed the entries.
 */
#include "sendhistory.h"

void SendHistory::add(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!m_entries.isEmpty() && m_entries.front() == text)
        return;  // already the newest: nothing moves
    // One removal is enough, as a text is in the list at most once.
    m_entries.removeOne(text);
    m_entries.prepend(text);
    while (m_entries.size() > kMaxEntries)
        m_entries.removeLast();
    ++m_revision;
    emit changed();
}

void SendHistory::clear()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    ++m_revision;
    emit changed();
}

bool HistoryRecall::stillOurs(const QString& current) const
{
    return m_index >= 0 && m_revision == m_history->revision() && current == m_shown;
}

bool HistoryRecall::older(const QString& current, QString* show)
{
    const QStringList& entries = m_history->entries();
    int next = 0;
    if (stillOurs(current)) {
        next = m_index + 1;
    } else {
        // Recalling begins anew here, so the user's own text is saved for newer() to give back.
        m_draft = current;
        m_revision = m_history->revision();
        m_index = -1;
        // Just sent, the area still holds the newest entry: the older one
        // is what a user asks for.
        next = (!entries.isEmpty() && entries.front() == current) ? 1 : 0;
    }
    // At the oldest entry the index stays put, so newer() still works from there.
    if (next >= entries.size())
        return false;
    m_index = next;
    m_shown = entries[next];
    *show = m_shown;
    return true;
}

bool HistoryRecall::newer(const QString& current, QString* show)
{
    if (!stillOurs(current)) {
        m_index = -1;
        return false;
    }
    // Stepping down from 0 gives -1, which brings back the draft and ends the recall.
    --m_index;
    m_shown = m_index >= 0 ? m_history->entries()[m_index] : m_draft;
    *show = m_shown;
    return true;
}
