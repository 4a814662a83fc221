// A read-only single-line edit that shows numbers which may change
// thousands of times a second (byte counters): the text is exact at once,
// the widget catches up at most every kInterval ms. A change that comes
// once kInterval has passed shows at once; otherwise it shows with the
// first change after that, or kLatest ms after the last one shown when no
// other change comes, so that a steady stream of changes shows within the
// repaint its own arrival causes, not in a wake-up of its own.
//
// Its text always shows whole: a text too wide for the edit at its font is
// drawn condensed, or smaller, down to a floor that stays legible; only a
// text that does not fit even then is cut, visibly (an ellipsis), with the
// whole text in the tooltip. What assistive tools read is the whole text.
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
    // True while the text is cut (drawn with an ellipsis).
    bool isElided() const { return m_elided; }

    // The floor of the fitted font: its pixel size and its stretch (%).
    static constexpr int kFloorPixels = 9;
    static constexpr int kFloorStretch = 60;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void flush();
    void fitText();
    // Width for the text inside the frame, with the given margins.
    qreal roomFor(int margin) const;

    QString m_text;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
    bool m_fitting = false;  // set while fitText changes the font
    bool m_fitted = false;   // drawn in a font of its own
    bool m_elided = false;
};

} // namespace fw
