// Sends the ticked entries of a quick-send list in their order, each
// followed by its own pause, once or round and round until stopped.
#pragma once

#include "quicklist.h"

#include <QObject>
#include <QTimer>

#include <functional>

class SendSequence : public QObject {
    Q_OBJECT
public:
    // Sends one text with its options the way the send button does; false
    // when nothing went out (the sender has told the user why).
    using Sender = std::function<bool(const QString& text, const SendOptions& how)>;

    explicit SendSequence(Sender send, QObject* parent = nullptr);

    // Takes the ticked entries of `entries` as they are now and sends the
    // first at once. False, with the reason, when none is ticked; a run
    // already going is stopped first.
    bool start(const QList<QuickSendEntry>& entries, bool loop, QString* why = nullptr);
    // Ends the run at once: nothing more is sent, not even from a pause
    // that has nearly run out.
    void stop();
    bool isRunning() const { return m_running; }
    bool isLooping() const { return m_loop; }

signals:
    // Entry `index` of the list given to start() went out.
    void entrySent(int index);
    // The run ended: `reason` is empty when it ran out (once) or was
    // stopped, else it tells which entry was refused and why.
    void finished(const QString& reason);

private:
    void step();
    void end(const QString& reason);

    struct Item {
        int index;  // in the list given
        QuickSendEntry entry;
    };
    Sender m_send;
    QList<Item> m_items;
    qsizetype m_next = 0;
    bool m_running = false;
    bool m_loop = false;
    quint64 m_run = 0;  // counts runs, so that a stale pause does nothing
    QTimer m_pause;
};
