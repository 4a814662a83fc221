#include "host.h"

#include "dialog.h"
#include "textcontrol.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>

namespace fw {

DialogHost::DialogHost(Dialog* dialog) : m_dialog(dialog) {}

bool DialogHost::event(QEvent* e)
{
    // A control's own tip comes first; one without a tip passes the event
    // on to here, where the dialog shows its hint only over a free spot.
    if (e->type() == QEvent::ToolTip && m_dialog->ShowFreeAreaHint(static_cast<QHelpEvent*>(e)->globalPos()))
        return true;
    return QDialog::event(e);
}

void DialogHost::keyPressEvent(QKeyEvent* e)
{
    // Keys reach here only when the focused control did not take them.
    const bool noMods = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (noMods && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // A focused push button is pressed; everything else means OK, since
        // no button is ever the default.
        auto* pb = qobject_cast<QPushButton*>(focusWidget());
        if (pb && pb->isEnabled())
            pb->click();
        else
            m_dialog->Dispatch(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        e->accept();
        return;
    }
    if (noMods && e->key() == Qt::Key_Escape) {
        m_dialog->Dispatch(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        e->accept();
        return;
    }
    // Alt+Space is a shortcut of the window (see Dialog::Build): it never
    // gets here.
    e->ignore();
}

void DialogHost::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    UINT type = SIZE_RESTORED;
    if (isMinimized())
        type = SIZE_MINIMIZED;
    else if (isMaximized())
        type = SIZE_MAXIMIZED;
    m_dialog->Dispatch(WM_SIZE, type, MAKELPARAM(unsigned(width()), unsigned(height())));
}

void DialogHost::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // A window manager may maximise a window whatever its size limits say:
    // a dialog without a maximise box keeps its size.
    if (e->type() == QEvent::WindowStateChange && isMaximized() && !m_dialog->IsResizable()) {
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); },
            Qt::QueuedConnection);
    }
}

void DialogHost::paintEvent(QPaintEvent* e)
{
    m_inPaint = true;
    QDialog::paintEvent(e);
    m_dialog->Dispatch(WM_PAINT);
    m_inPaint = false;
}

void DialogHost::closeEvent(QCloseEvent* e)
{
    // The window manager's close box: a system command like any other; the
    // dialog decides whether it ends.
    e->ignore();
    m_dialog->Dispatch(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogHost::contextMenuEvent(QContextMenuEvent* e)
{
    // Reaches the dialog only from its free area: controls take their own.
    m_dialog->PopupSystemMenu(e->pos().x(), e->pos().y());
    e->accept();
}

} // namespace fw
