// The dialog's buttons and check boxes, and what assistive technology sees
// of them: the current caption as the name, and actions that have the
// effect of a click (so the dialog hears BN_CLICKED, as from the mouse or
// the keyboard, and not from a state the program sets).
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QString>

namespace fw {

// Own classes, so that their accessible interface is found before the
// toolkit's own for its base class.
class DialogButton : public QPushButton {
    Q_OBJECT
public:
    DialogButton(const QString& text, QWidget* parent);
};

class DialogCheckBox : public QCheckBox {
    Q_OBJECT
public:
    DialogCheckBox(const QString& text, QWidget* parent);
};

// A caption as a name: mnemonic markers removed, "&&" kept as "&".
QString CaptionAsName(const QString& caption);

} // namespace fw
