/*
 * Holds the quick-send entries and lets in just those that QuickSendEntryProblem() accepts.
 * append(), replace() and setEntries() check first, then store, then emit changed(), so a refusal
 * leaves the list as it was and a listener finds the new state in place. remove() and move() need
 * only a range check. ParseDelay() touches no list: it turns typed text into a pause for an entry.
 */
#include "quicklist.h"

#include "sendformat.h"

namespace {

void Tell(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QString QuickSendEntryProblem(const QuickSendEntry& entry)
{
    if (entry.delayMs < 0 || entry.delayMs > QuickSendList::kMaxDelayMs)
        return QStringLiteral("延时须为 0 到 %1 之间的整数（毫秒）").arg(QuickSendList::kMaxDelayMs);
    // The hex text is parsed for the verdict alone and the bytes are dropped. Hex text that is
    // empty or just separators passes.
    if (entry.how.hex) {
        QByteArray bytes;
        HexSendError error;
        if (!ParseHexSend(entry.text, &bytes, &error))
            return HexSendMessage(error);
    }
    return {};
}

bool ParseDelay(const QString& text, int* ms, QString* why)
{
    const QString t = text.trimmed();
    // Seven digits hold the largest pause, 3600000, and cannot overflow an int. Leading zeros
    // count: 0000500 reads as 500, but 00000500 is refused.
    bool ok = !t.isEmpty() && t.size() <= 7;
    for (QChar c : t)
        ok = ok && c >= u'0' && c <= u'9';  // no sign, no other digits
    const int value = ok ? t.toInt(&ok) : 0;
    if (!ok || value > QuickSendList::kMaxDelayMs) {
        // Both values go into one arg() call, so a "%2" in the typed text is not taken for a
        // placeholder.
        Tell(why, QStringLiteral("延时“%1”无效，须为 0 到 %2 之间的整数（毫秒）")
                      .arg(text, QString::number(QuickSendList::kMaxDelayMs)));
        return false;
    }
    *ms = value;
    return true;
}

QString QuickSendList::FullMessage()
{
    return QStringLiteral("发送列表最多 %1 条").arg(kMaxEntries);
}

bool QuickSendList::append(const QuickSendEntry& entry, QString* why)
{
    if (m_entries.size() >= kMaxEntries) {
        Tell(why, FullMessage());
        return false;
    }
    const QString problem = QuickSendEntryProblem(entry);
    if (!problem.isEmpty()) {
        Tell(why, problem);
        return false;
    }
    m_entries.append(entry);
    emit changed();
    return true;
}

bool QuickSendList::replace(int i, const QuickSendEntry& entry, QString* why)
{
    if (i < 0 || i >= m_entries.size()) {
        Tell(why, QStringLiteral("发送列表没有第 %1 条").arg(i + 1));
        return false;
    }
    const QString problem = QuickSendEntryProblem(entry);
    if (!problem.isEmpty()) {
        Tell(why, problem);
        return false;
    }
    // An unchanged entry counts as success but emits nothing.
    if (m_entries[i] == entry)
        return true;
    m_entries[i] = entry;
    emit changed();
    return true;
}

bool QuickSendList::setEntries(const QList<QuickSendEntry>& entries, QString* why)
{
    if (entries.size() > kMaxEntries) {
        Tell(why, FullMessage());
        return false;
    }
    // All entries are checked before the list is touched, so a bad third one does not leave the
    // first two behind.
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const QString problem = QuickSendEntryProblem(entries[k]);
        if (!problem.isEmpty()) {
            Tell(why, QStringLiteral("第 %1 条：%2").arg(k + 1).arg(problem));
            return false;
        }
    }
    m_entries = entries;
    emit changed();
    return true;
}

bool QuickSendList::remove(int i)
{
    if (i < 0 || i >= m_entries.size())
        return false;
    m_entries.removeAt(i);
    emit changed();
    return true;
}

bool QuickSendList::move(int from, int to)
{
    if (from < 0 || from >= m_entries.size() || to < 0 || to >= m_entries.size())
        return false;
    if (from == to)
        return true;
    // With A B C, moving 0 to 2 gives B C A.
    m_entries.move(from, to);
    emit changed();
    return true;
}
