/*
 * Turns arrow keys into moves or size steps of one window through an application-wide event
 * filter. Start creates a tracker as a child of the window, which is found again by its object
 * name. The filter feeds step with 8-pixel deltas and calls finish, which takes effect once,
 * restores the starting position or size if asked, and schedules deletion. Until the deletion
 * happens, m_done keeps the object passive.
 */
#include "keyboardtrack.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace fw {

namespace {
const char kTrackerName[] = "fw.keyboardTracker";

KeyboardTracker* TrackerOf(const QWidget* window)
{
    return window ? window->findChild<KeyboardTracker*>(QLatin1String(kTrackerName),
                                                        Qt::FindDirectChildrenOnly)
                  : nullptr;
}
} // namespace

void KeyboardTracker::Start(QWidget* window, Mode mode)
{
    if (!window)
        return;
    // Ending the old tracker first keeps what it has moved so far, and the two filters do not both
    // handle the same key.
    if (KeyboardTracker* running = TrackerOf(window))
        running->finish(true);
    new KeyboardTracker(window, mode);
}

bool KeyboardTracker::IsTracking(const QWidget* window)
{
    KeyboardTracker* t = TrackerOf(window);
    return t && !t->m_done;
}

KeyboardTracker::KeyboardTracker(QWidget* window, Mode mode)
    : QObject(window), m_window(window), m_mode(mode), m_start(window->pos(), window->size())
{
    setObjectName(QLatin1String(kTrackerName));
    // Application-wide: the keys go to whichever control has the focus, and
    // must be taken before it (and before any shortcut) sees them.
    qApp->installEventFilter(this);
}

KeyboardTracker::~KeyboardTracker()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void KeyboardTracker::step(int dx, int dy)
{
    if (!m_window)
        return;
    if (m_mode == Mode::Move)
        m_window->move(m_window->pos() + QPoint(dx, dy));
    else  // the window's own limits apply
        m_window->resize(m_window->size() + QSize(dx, dy));
}

void KeyboardTracker::finish(bool keep)
{
    if (m_done)
        return;
    // Set before the rest: the move or resize below can send events, and a second call must return
    // at once.
    m_done = true;
    qApp->removeEventFilter(this);
    if (!keep && m_window) {
        if (m_mode == Mode::Move)
            m_window->move(m_start.topLeft());
        else
            m_window->resize(m_start.size());
    }
    // Without its name, TrackerOf no longer finds this object while it waits for deletion, so a
    // new tracker can take over at once.
    setObjectName(QString());
    deleteLater();
}

bool KeyboardTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (m_done)
        return false;
    if (!m_window) {
        finish(true);
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    const bool inWindow = w && w->window() == m_window;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (!inWindow)
            return false;
        event->accept();  // no shortcut runs while tracking
        return true;
    case QEvent::KeyRelease:
        // Releases are taken too, since the controls were not shown the presses.
        return inWindow;
    case QEvent::KeyPress: {
        if (!inWindow)
            return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
            step(-kStep, 0);
            break;
        case Qt::Key_Right:
            step(kStep, 0);
            break;
        case Qt::Key_Up:
            step(0, -kStep);
            break;
        case Qt::Key_Down:
            step(0, kStep);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            finish(true);
            break;
        case Qt::Key_Escape:
            finish(false);
            break;
        default:
            break;  // taken: other keys do nothing while tracking
        }
        return true;
    }
    case QEvent::MouseButtonPress:
        if (!inWindow)
            return false;
        finish(true);
        return true;  // the click only ends the tracking
    case QEvent::Hide:
        // The filter sees the hide events of every object; just the window's own one counts, and
        // it is passed on.
        if (watched == m_window)
            finish(true);
        return false;
    default:
        return false;
    }
}

} // namespace fw
