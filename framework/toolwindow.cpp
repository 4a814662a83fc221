#include "toolwindow.h"

#include <QScreen>
#include <QWidget>

namespace fw {

void PlaceBeside(QWidget* w, QWidget* owner)
{
    if (!owner || !owner->isVisible())
        return;
    const QRect avail = owner->screen()->availableGeometry();
    const QRect frame = owner->frameGeometry();
    // Room for a title bar and borders the window does not have yet.
    const QSize margin(16, 40);
    const QSize size = w->sizeHint().expandedTo(w->minimumSizeHint()).boundedTo(avail.size() - margin);
    w->resize(size);
    int x = frame.right() + 1;
    if (x + size.width() + margin.width() > avail.right())
        x = frame.left() - size.width() - margin.width();
    if (x < avail.left())
        x = avail.right() - size.width() - margin.width();
    const int y = qBound(avail.top(), frame.top(), avail.bottom() - size.height() - margin.height());
    w->move(qMax(avail.left(), x), y);
}

} // namespace fw
