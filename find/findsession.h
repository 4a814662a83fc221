// One search in a receive area: the pattern, going to the next or the
// previous match, and the count of all of them. The area's text is read
// in its store, never copied; a large text is scanned on a worker thread
// over the chunks that are full already (they never change again) while
// this thread looks at the growing last one, so data keeps arriving. The
// count is kept per block of the text, so that text that arrives later is
// counted on its own and the number of a match is found quickly.
#pragma once

#include "textsearch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace fw {
class LogArea;
class TextControl;
} // namespace fw

class FindSession : public QObject {
    Q_OBJECT
public:
    // Texts up to this size are searched on the caller's thread.
    static constexpr qint64 kSyncLimit = qint64(1) << 20;
    // The count's block of match starts.
    static constexpr qint64 kBlock = qint64(1) << 20;

    // `hexShown` tells whether the area shows received bytes as hex now.
    FindSession(fw::TextControl* area, std::function<bool()> hexShown, QObject* parent = nullptr);
    ~FindSession() override;

    // A new pattern: cancels what runs, highlights its matches and counts
    // them. The error of a pattern that cannot be sought, else None.
    fw::TextSearch::Error setPattern(const QString& text, bool caseSensitive);
    bool hex() const { return m_hex; }
    // Goes to the next / previous match after / before the current one
    // (the caret when there is none), wrapping around.
    void findNext() { find(true); }
    void findPrevious() { find(false); }
    // The window closes: no highlight, and the area follows its end again.
    void release();

    // For the window's labels: "n / m", "无匹配", "计数中…"; and a note
    // ("已从头开始", a refused pattern).
    QString countText() const;
    QString noteText() const { return m_note; }
    // Whether a scan runs on the worker.
    bool busy() const { return m_countJob || m_findJob; }
    // The number (from 1) of the match shown and the count; -1 while not known.
    qint64 currentNumber() const { return m_currentNumber; }
    qint64 total() const { return m_total; }

signals:
    // The labels' texts changed.
    void changed();
    // The area switched between text and hex: the pattern means bytes now
    // (or no longer).
    void hexChanged(bool hex);

private:
    struct CountJob;
    struct FindJob;

    fw::TextControl* area() const;
    // Starts over on the area's text as it is now (new pattern, text replaced).
    void restart();
    // Follows the area's text: replaced, grown, the hex display switched.
    void poll();
    // Whether the area holds another text than the one counted.
    bool textReplaced() const;
    void advanceCount();
    void finishJobs();
    void find(bool forward);
    void showFound(qint64 start, bool wrapped, bool forward);
    void updateNumbers();
    qint64 countBefore(qint64 pos) const;  // matches starting before pos; -1 unknown
    void cancelJobs();

    QPointer<QObject> m_areaObject;   // the area's widget, to know it is gone
    fw::TextControl* m_area;
    QPointer<fw::LogArea> m_log;      // the same area when it can highlight
    std::function<bool()> m_hexShown;

    QString m_text;
    bool m_caseSensitive = false;
    bool m_hex = false;
    std::shared_ptr<const fw::TextSearch> m_search;
    fw::SharedText m_seen;            // the text the count is over
    quint64 m_generation = 0;

    // Matches starting before block k: m_before[k]; the blocks counted end
    // at m_countedTo. Past it, starts up to m_tailTo hold m_tailCount.
    std::vector<qint64> m_before{0};
    qint64 m_countedTo = 0;
    qint64 m_tailTo = 0;
    qint64 m_tailCount = 0;

    qint64 m_current = -1;            // start of the match shown
    qint64 m_currentNumber = -1;
    qint64 m_total = -1;
    QString m_note;

    std::shared_ptr<CountJob> m_countJob;
    std::shared_ptr<FindJob> m_findJob;
    QTimer m_jobTimer;                // looks for a worker's answer
    QTimer m_pollTimer;               // follows the text while shown
};
