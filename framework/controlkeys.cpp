/*
 * Turns chosen key presses in a control into dialog messages: the filter packs modifiers and key
 * into one code, asks the dialog whether its map has that code for this control, and swallows the
 * press only on a match.
 */
#include "controlkeys.h"

#include "dialog.h"

#include <QKeyEvent>
#include <QWidget>

namespace fw {

ControlKeyHook::ControlKeyHook(QWidget* control, Dialog* dialog, int id)
    : QObject(control), m_dialog(dialog), m_id(id)
{
}

void ControlKeyHook::Install(QWidget* control, Dialog* dialog, int id)
{
    control->installEventFilter(new ControlKeyHook(control, dialog, id));
}

bool ControlKeyHook::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A keypad arrow is the arrow: the keypad flag is left out.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    // Modifiers are part of the code: Ctrl+A gives 0x04000041, so an entry for plain A (0x41) does
    // not take it.
    const int code = QKeyCombination(mods, Qt::Key(key->key())).toCombined();
    if (!m_dialog->TakesControlKey(m_id, code))
        return false;
    key->accept();
    m_dialog->Dispatch(WM_CONTROLKEY, WPARAM(m_id), LPARAM(code));
    return true;
}

} // namespace fw
