/*
 * Turns window calls and control messages into calls on the toolkit widget that Attach has bound.
 * Apart from the text control, which is looked up at binding, the widget's class is tested at each
 * call, and a message that does not fit it has no effect and returns 0. The widget is held by a
 * guarded pointer, so before binding and after its destruction the calls do nothing or return an
 * empty value. PostMessage queues a later SendMessage, and the typed wrappers at the end work on
 * the same binding.
 */
#include "window.h"

#include "dialog.h"
#include "displayedit.h"
#include "hosted.h"
#include "textcontrol.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

namespace fw {

namespace {

// A button's caption and a picture are painted as soon as they change, as
// the platform's own controls do: a handler that blocks right after (the
// pause of a reconfiguration) must still show what it has set. The
// toolkit's flush of a repaint hands the picture to the display server
// before it returns.
void PaintNow(QWidget* w)
{
    // A hidden widget needs no forced repaint: it is painted when it is shown.
    if (w->isVisible() && w->updatesEnabled())
        w->repaint();
}

} // namespace

// m_text is a plain pointer, unlike m_widget, so it should be read through textControl(), which
// gives null once the widget is gone. The owner may be null; then SetWindowText notifies nobody.
void Window::Attach(QWidget* widget, int id, Dialog* owner)
{
    m_widget = widget;
    m_text = TextControlOf(widget);
    m_id = id;
    m_owner = owner;
}

HostedControl* Window::hostedControl() const
{
    return qobject_cast<HostedControl*>(m_widget.data());
}

void Window::EnableWindow(bool enable)
{
    if (m_widget)
        m_widget->setEnabled(enable);
}

// Also false while a parent is disabled, even if this widget was never disabled itself.
bool Window::IsWindowEnabled() const { return m_widget && m_widget->isEnabled(); }

void Window::MoveWindow(int x, int y, int width, int height, bool repaint)
{
    if (!m_widget)
        return;
    m_widget->setGeometry(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
    if (repaint)
        m_widget->update();
}

void Window::GetWindowRect(Rect& r) const
{
    if (!m_widget) {
        r = Rect{};
        return;
    }
    // A child's geometry is relative to its parent, hence the mapping. Right and bottom lie one
    // past the last pixel: a child at (10, 20) sized 100 by 30, in a parent at (200, 300) on the
    // screen, gives 210, 320, 310, 350.
    const QRect g = m_widget->geometry();
    QPoint tl = g.topLeft();
    if (QWidget* p = m_widget->parentWidget())
        tl = p->mapToGlobal(tl);
    r = Rect{tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height()};
}

// Only the DisplayEdit and QLineEdit branches reach the EN_CHANGE at the end; the others return
// before it. The notification goes out even when the new text equals the old. The isWindow test
// comes last, so that a control that is itself a top-level window is still treated by its class.
void Window::SetWindowText(const QString& text)
{
    QWidget* w = m_widget.data();
    if (!w)
        return;
    if (TextControl* tc = textControl()) {
        tc->setText(text);  // notifies through its change callback
        return;
    } else if (auto* de = qobject_cast<DisplayEdit*>(w)) {
        de->setDisplayText(text);
    } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
        le->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
        PaintNow(b);
        return;
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
        PaintNow(l);
        return;
    } else if (w->isWindow()) {
        w->setWindowTitle(text);
        return;
    } else {
        return;
    }
    // A programmatic change of an edit notifies like a typed one.
    if (m_owner)
        m_owner->Notify(m_id, EN_CHANGE);
}

QString Window::GetWindowText() const
{
    QWidget* w = m_widget.data();
    if (!w)
        return {};
    if (TextControl* tc = textControl())
        return tc->text();
    if (auto* de = qobject_cast<DisplayEdit*>(w))
        return de->displayText();
    if (auto* le = qobject_cast<QLineEdit*>(w))
        return le->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (w->isWindow())
        return w->windowTitle();
    return {};
}

void Window::SetFocus()
{
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = m_widget.data();
    if (!w)
        return 0;
    TextControl* tc = textControl();
    switch (message) {
    case BM_GETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setChecked(int(wParam) == BST_CHECKED);
        return 0;
    case EM_SETSEL: {
        // The signed cast keeps a start of -1 negative, which for a line edit means no selection.
        // A negative end means the end of the text: 0 and -1 on five characters select all five,
        // since setSelection takes a length and not an end.
        const qsizetype start = qsizetype(std::intptr_t(wParam));
        const qsizetype end = qsizetype(lParam);
        if (tc) {
            tc->setSelection(start, end);
        } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
            if (start < 0) {
                le->deselect();
            } else {
                const qsizetype e = end < 0 ? le->text().size() : end;
                le->setSelection(int(start), int(e - start));
            }
        }
        return 0;
    }
    case EM_SCROLLCARET:
        if (tc)
            tc->scrollCaretIntoView();
        return 0;
    case WM_COPY:
        if (tc)
            tc->copySelection();
        else if (auto* le = qobject_cast<QLineEdit*>(w))
            le->copy();
        return 0;
    case WM_VSCROLL:
        if (tc && int(wParam) == SB_BOTTOM)
            tc->scrollToBottom();
        return 0;
    case STM_SETIMAGE:
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // lParam is the address of a QPixmap, not a handle; null leaves the present picture as
            // it is.
            if (const auto* pm = reinterpret_cast<const QPixmap*>(lParam)) {
                l->setPixmap(*pm);
                l->resize(pm->size());
                PaintNow(l);
            }
        }
        return 0;
    default:
        return 0;
    }
}

void Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = m_widget.data();
    if (!w)
        return;
    const bool scrollToEnd = message == WM_VSCROLL && int(wParam) == SB_BOTTOM;
    if (scrollToEnd) {
        if (m_scrollPending)
            return;  // the one already queued has the same effect
        m_scrollPending = true;
    }
    // The call is tied to the widget and is dropped if that is destroyed first. This Window, and
    // whatever lParam points to, must live until it runs.
    QMetaObject::invokeMethod(
        w,
        [this, message, wParam, lParam, scrollToEnd] {
            // Cleared before the scroll runs, so that a request made from then on is queued anew.
            if (scrollToEnd)
                m_scrollPending = false;
            SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
}

// ---- typed wrappers --------------------------------------------------------

int ComboBox::AddString(const QString& text)
{
    auto* c = qobject_cast<QComboBox*>(widget());
    if (!c)
        return -1;
    c->addItem(text);
    // Reset after addItem, not before: the toolkit itself makes the first item of an empty box
    // current, which changes the index.
    c->setProperty("fw.indexChanged", false);
    return c->count() - 1;
}

// An index past the end clears the selection: with three entries, SetCurSel(3) selects nothing and
// returns -1, the same value as for a widget that is no combo box.
int ComboBox::SetCurSel(int index)
{
    auto* c = qobject_cast<QComboBox*>(widget());
    if (!c)
        return -1;
    // Setting the index raises no selection-change notification: only the
    // user's choice (activated) is connected.
    c->setCurrentIndex(index < c->count() ? index : -1);
    c->setProperty("fw.indexChanged", false);
    return c->currentIndex();
}

int ComboBox::GetCurSel() const
{
    auto* c = qobject_cast<QComboBox*>(widget());
    return c ? c->currentIndex() : -1;
}

int ComboBox::GetCount() const
{
    auto* c = qobject_cast<QComboBox*>(widget());
    return c ? c->count() : 0;
}

// An index out of range empties `text`, so no earlier content is left in it.
void ComboBox::GetLBText(int index, QString& text) const
{
    auto* c = qobject_cast<QComboBox*>(widget());
    text = (c && index >= 0 && index < c->count()) ? c->itemText(index) : QString();
}

void ComboBox::DeleteString(int index)
{
    auto* c = qobject_cast<QComboBox*>(widget());
    if (!c || index < 0 || index >= c->count())
        return;
    c->removeItem(index);
    // Removing an entry can move the current index, so the flag is reset here as well.
    c->setProperty("fw.indexChanged", false);
}

void ComboBox::SetToolTip(const QString& text)
{
    if (QWidget* w = widget())
        w->setToolTip(text);
}

void Static::SetBitmap(const QPixmap& bitmap)
{
    // Passing the caller's address works because SendMessage runs at once and the label keeps its
    // own copy; a posted message could outlive the bitmap.
    SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(&bitmap));
}

} // namespace fw
