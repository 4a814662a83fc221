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
    const QSize outer = size + margin;
    // Beside it on the right, else on the left, else below or above; where
    // none has room, where it covers the least of the main window.
    const QPoint tries[] = {
        {frame.right() + 1, frame.top()},
        {frame.left() - outer.width(), frame.top()},
        {frame.left(), frame.bottom() + 1},
        {frame.left(), frame.top() - outer.height()},
    };
    QPoint best;
    qint64 least = -1;
    for (QPoint at : tries) {
        at.setX(qBound(avail.left(), at.x(), avail.right() + 1 - outer.width()));
        at.setY(qBound(avail.top(), at.y(), avail.bottom() + 1 - outer.height()));
        const QRect covered = QRect(at, outer).intersected(frame);
        const qint64 area = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        if (least < 0 || area < least) {
            least = area;
            best = at;
        }
    }
    w->move(best);
}

} // namespace fw
