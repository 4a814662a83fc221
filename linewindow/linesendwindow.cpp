#include "linesendwindow.h"

#include "linesendhost.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

LineSendWindow::LineSendWindow(LineSendHost* host)
    : QWidget(host->ownerWidget() ? host->ownerWidget()->window() : nullptr, Qt::Window),
      m_host(host),
      m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("线路与发送"));
    // Closed is gone: the next Open builds the pages afresh from the host.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    AddLineSendPages(this, host);
}

LineSendWindow::~LineSendWindow() = default;

void LineSendWindow::addPage(QWidget* page, const QString& title)
{
    m_tabs->addTab(page, title);
}

namespace {

// The host's windows, closed ones that wait for their deletion included.
QList<LineSendWindow*> WindowsOf(LineSendHost* host)
{
    QList<LineSendWindow*> found;
    QWidget* owner = host->ownerWidget();
    QWidget* top = owner ? owner->window() : nullptr;
    if (top)
        for (auto* w : top->findChildren<LineSendWindow*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->host() == host)
                found << w;
    return found;
}

// Beside the main window where the screen has room, else over its edge,
// and always whole on the screen: the window manager's own placement put
// it partly below the screen's edge.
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

} // namespace

LineSendWindow* LineSendWindow::Find(LineSendHost* host)
{
    // A closed one is hidden until its deletion comes: never shown again.
    for (LineSendWindow* w : WindowsOf(host))
        if (!w->isHidden())
            return w;
    return nullptr;
}

LineSendWindow* LineSendWindow::Open(LineSendHost* host)
{
    LineSendWindow* w = Find(host);
    if (!w) {
        w = new LineSendWindow(host);
        PlaceBeside(w, w->parentWidget());
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void LineSendWindow::keyPressEvent(QKeyEvent* e)
{
    // Reaches here only when the focused page's control did not take it.
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OpenLineSendWindow(LineSendHost* host) { LineSendWindow::Open(host); }

void CloseLineSendWindow(LineSendHost* host)
{
    // Deleted now, not later: its pages hold the host, which is going.
    qDeleteAll(WindowsOf(host));
}
