// Small adjustments of the toolkit's style so that a template's controls
// look and fit as their dialog units intend.
#pragma once

#include <QProxyStyle>

namespace fw {

class DialogStyle : public QProxyStyle {
public:
    // indent: pixels between a group box's edge and its caption.
    explicit DialogStyle(int indent);
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* widget) const override;

private:
    int m_indent;
};

} // namespace fw
