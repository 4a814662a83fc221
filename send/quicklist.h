// The quick-send list: texts a user sends again and again, each with its
// own send options, a tick for the sequence and a pause after it.
#pragma once

#include "sendoptions.h"

#include <QList>
#include <QObject>
#include <QString>

struct QuickSendEntry {
    QString text;
    SendOptions how;
    bool inSequence = false;  // sent by a sequence run
    int delayMs = 0;          // the pause after it in a sequence run

    bool operator==(const QuickSendEntry& o) const
    {
        return text == o.text && how.hex == o.how.hex && how.lineEnd == o.how.lineEnd &&
               inSequence == o.inSequence && delayMs == o.delayMs;
    }
    bool operator!=(const QuickSendEntry& o) const { return !(*this == o); }
};

// Why an entry cannot be in the list (empty when it can): a pause out of
// range, or hex text that does not read as hex.
QString QuickSendEntryProblem(const QuickSendEntry& entry);

// Reads a pause as typed: a whole number of milliseconds in range, nothing
// else around it but blanks. False, with the message, for anything else.
bool ParseDelay(const QString& text, int* ms, QString* why);

class QuickSendList : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 32;
    static constexpr int kMaxDelayMs = 3600000;

    using QObject::QObject;

    const QList<QuickSendEntry>& entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    const QuickSendEntry& at(int i) const { return m_entries[i]; }

    // Each refuses what would break the list (a bad entry, a 33rd one, a
    // place outside it) with the reason, and then changes nothing.
    bool append(const QuickSendEntry& entry, QString* why = nullptr);
    bool replace(int i, const QuickSendEntry& entry, QString* why = nullptr);
    bool setEntries(const QList<QuickSendEntry>& entries, QString* why = nullptr);
    bool remove(int i);
    // Moves entry `from` to place `to`, the others closing up.
    bool move(int from, int to);

    static QString FullMessage();

signals:
    void changed();

private:
    QList<QuickSendEntry> m_entries;
};
