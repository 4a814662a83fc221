// A read-only single-line edit that shows numbers which may change
// thousands of times a second (byte counters): the text is exact at once,
// the widget catches up at most every kInterval ms. A change that comes
// once kInterval has passed shows at once; otherwise it shows with the
// first change after that, or kLatest ms after the last one shown when no
// other change comes, so that a steady stream of changes shows within the
// repaint its own arrival causes, not in a wake-up of its own.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

namespace fw {

class DisplayEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kInterval = 200;
    static constexpr int kLatest = 250;

    explicit DisplayEdit(QWidget* parent = nullptr);
    void setDisplayText(const QString& text);
    // What the edit holds, including a change not yet shown.
    QString displayText() const { return m_pending ? m_text : text(); }

private:
    void flush();

    QString m_text;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
};

} // namespace fw
