// Keys a dialog's message map takes from a control: a key pressed in the
// control that the map has a WM_CONTROLKEY entry for goes to the dialog
// instead of the control; every other key reaches the control as before.
#pragma once

#include <QObject>

class QWidget;

namespace fw {

class Dialog;

class ControlKeyHook : public QObject {
public:
    // Watches `control` (the hook is its child and goes with it).
    static void Install(QWidget* control, Dialog* dialog, int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ControlKeyHook(QWidget* control, Dialog* dialog, int id);
    Dialog* m_dialog;
    int m_id;
};

} // namespace fw
