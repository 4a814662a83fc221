// A read-only single-line edit that shows numbers which may change
// thousands of times a second (byte counters): the text is exact at once,
// the widget catches up at most every kInterval ms.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

namespace fw {

class DisplayEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kInterval = 40;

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
