// How the system menu is found without a title bar's icon: the standard
// menu keys, keys of its entries, and a hint on the client's free area.
// Under a desktop's window manager Alt+Space opens the manager's own menu,
// so these are the ways left besides a right click on a free spot.
#include "dialog.h"

#include "host.h"
#include "templates.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QShortcut>
#include <QToolTip>

namespace fw {

namespace {

// The Menu key reaches a control as a request for its own menu, before
// any shortcut sees the key (on X the platform sends that request first):
// from the keyboard, inside the dialog's window, it opens the system menu.
class KeyboardMenuFilter : public QObject {
public:
    KeyboardMenuFilter(QWidget* window, std::function<void()> popup)
        : QObject(window), m_window(window), m_popup(std::move(popup))
    {
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::ContextMenu ||
            static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Keyboard)
            return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != m_window)
            return false;
        m_popup();
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_popup;
};

} // namespace

void Dialog::AddMenuKeys()
{
    qApp->installEventFilter(new KeyboardMenuFilter(m_host, [this] { PopupSystemMenuFromKeyboard(); }));
    // Window-wide like Alt+Space: looked up before the focused control sees
    // the key, so an edit's own menu key gives way to the system menu.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F10), QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                    QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(key, m_host);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, m_host, [this] { PopupSystemMenuFromKeyboard(); });
    }
}

void Dialog::PopupSystemMenuFromKeyboard()
{
    if (!m_host)
        return;
    QPoint at(0, 0);
    QWidget* focus = m_host->focusWidget();
    if (focus && focus != m_host && focus->isVisible() && m_host->isAncestorOf(focus)) {
        // Its lower left corner, kept inside the client: a tall area's
        // bottom may lie beyond the window's edge.
        at = focus->mapTo(m_host, QPoint(0, focus->height()));
        at.setX(std::clamp(at.x(), 0, std::max(0, m_host->width() - 1)));
        at.setY(std::clamp(at.y(), 0, std::max(0, m_host->height() - 1)));
    }
    PopupSystemMenu(at.x(), at.y());
}

void Dialog::SetSystemMenuKey(UINT id, const QKeySequence& key)
{
    if (!m_host || key.isEmpty())
        return;
    m_sysMenuKeys[id] = key;
    auto* shortcut = new QShortcut(key, m_host);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, m_host,
                     [this, id] { Dispatch(WM_SYSCOMMAND, WPARAM(id), 0); });
}

QString Dialog::MenuEntryText(const QString& text, UINT id) const
{
    const auto it = m_sysMenuKeys.find(id);
    if (it == m_sysMenuKeys.end())
        return text;
    // The menu shows what follows the tab right-aligned, as a shortcut.
    return text + QLatin1Char('\t') + it->second.toString(QKeySequence::NativeText);
}

void Dialog::SetFreeAreaHint(const QString& text) { m_freeAreaHint = text; }

bool Dialog::ShowFreeAreaHint(const QPoint& globalPos)
{
    if (!m_host || m_freeAreaHint.isEmpty())
        return false;
    const QPoint at = m_host->mapFromGlobal(globalPos);
    if (!m_host->rect().contains(at) || m_host->childAt(at))
        return false;
    // The tip goes when the pointer leaves a square around where it rests
    // that no control overlaps: moved onto a control, it must not stay.
    QList<QRect> controls;
    for (QWidget* w : m_host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->isWindow() && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            controls << w->geometry();
    int r = 24;
    QRect free;
    for (; r > 0; r /= 2) {
        free = QRect(at - QPoint(r, r), at + QPoint(r, r)) & m_host->rect();
        bool clear = true;
        for (const QRect& c : controls)
            clear = clear && !c.intersects(free);
        if (clear)
            break;
    }
    if (r == 0)
        free = QRect(at, QSize(1, 1));
    QToolTip::showText(globalPos, m_freeAreaHint, m_host, free);
    return true;
}

} // namespace fw
