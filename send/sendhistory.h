// The texts sent, for recalling them: each distinct text once, the newest
// first, at most kMaxEntries. Sending a text the history holds moves it to
// the front.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class SendHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 100;

    using QObject::QObject;

    // An empty text is not kept: recalling it would recall nothing.
    void add(const QString& text);
    void clear();

    const QStringList& entries() const { return m_entries; }  // newest first
    int size() const { return int(m_entries.size()); }
    // Counts every change, so that a recall can tell its places went stale.
    quint64 revision() const { return m_revision; }

signals:
    void changed();

private:
    QStringList m_entries;
    quint64 m_revision = 0;
};

// Stepping through a history from the send area, as a shell steps through
// its commands: older() gives the next older entry, newer() the next newer
// one and, past the newest, what the area held before recalling began.
// Recalling goes on from where it stands while the area still holds what
// it last put there; once the user changed the text, or the history
// changed, it starts again from the newest entry.
class HistoryRecall {
public:
    explicit HistoryRecall(const SendHistory* history) : m_history(history) {}

    // The text to put into the area, or false when there is none to go to
    // (the area then stays as it is).
    bool older(const QString& current, QString* show);
    bool newer(const QString& current, QString* show);
    bool recalling() const { return m_index >= 0; }

private:
    bool stillOurs(const QString& current) const;

    const SendHistory* m_history;
    int m_index = -1;     // the entry shown; -1: not recalling
    QString m_draft;      // the area's text when recalling began
    QString m_shown;      // what recalling last put into the area
    quint64 m_revision = 0;
};
