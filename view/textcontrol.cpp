/*
 * Ties a widget to its TextControl by a raw pointer in a dynamic property; the lookup gives null
 * for a widget never marked.
 */
#include "textcontrol.h"

#include <QVariant>
#include <QWidget>

namespace fw {

namespace {
const char kTextControlProperty[] = "fw.textcontrol";
}

void MarkTextControl(QWidget* w, TextControl* control)
{
    w->setProperty(kTextControlProperty, QVariant::fromValue<void*>(control));
}

TextControl* TextControlOf(QWidget* w)
{
    if (!w)
        return nullptr;
    return static_cast<TextControl*>(w->property(kTextControlProperty).value<void*>());
}

} // namespace fw
