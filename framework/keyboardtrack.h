// Moving or sizing a window from the keyboard, as the system menu's move
// and size entries do when no mouse button is held: the arrow keys move
// the window (or its lower right corner) until Enter keeps the result or
// Esc puts it back. While it runs, no key reaches the window's controls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace fw {

class KeyboardTracker : public QObject {
    Q_OBJECT
public:
    enum class Mode { Move, Size };
    // Pixels per arrow key.
    static constexpr int kStep = 8;

    // Starts tracking `window`, ending a tracking already running on it.
    // The tracker ends on Enter, Esc, a mouse press in the window, or when
    // the window hides, and then deletes itself.
    static void Start(QWidget* window, Mode mode);
    static bool IsTracking(const QWidget* window);

    ~KeyboardTracker() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardTracker(QWidget* window, Mode mode);
    void step(int dx, int dy);
    void finish(bool keep);

    QPointer<QWidget> m_window;
    Mode m_mode;
    QRect m_start;  // frame position and size when tracking began
    bool m_done = false;
};

} // namespace fw
