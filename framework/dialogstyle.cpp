#include "dialogstyle.h"

#include <QStyleOptionComplex>

namespace fw {

DialogStyle::DialogStyle(int indent) : QProxyStyle(), m_indent(indent) {}

QRect DialogStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt,
                                  SubControl sc, const QWidget* widget) const
{
    QRect r = QProxyStyle::subControlRect(cc, opt, sc, widget);
    if (cc == CC_GroupBox && sc == SC_GroupBoxLabel) {
        // Captions stand one character in, so a check box placed on the
        // edge as the group's title covers the caption underneath.
        const int shift = opt->rect.left() + m_indent - r.left();
        if (shift > 0)
            r.translate(shift, 0);
    } else if (cc == CC_ComboBox && sc == SC_ComboBoxEditField) {
        // Narrow lists: give the text all room left of the arrow.
        const QRect arrow = subControlRect(cc, opt, SC_ComboBoxArrow, widget);
        r.setLeft(opt->rect.left() + 3);
        r.setRight(arrow.left() - 1);
    } else if (cc == CC_ComboBox && sc == SC_ComboBoxArrow) {
        r.setLeft(r.right() - 13);
    }
    return r;
}

} // namespace fw
