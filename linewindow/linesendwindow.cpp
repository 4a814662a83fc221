#include "linesendwindow.h"

#include "linesendhost.h"
#include "toolwindow.h"

#include <QKeyEvent>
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
        fw::PlaceBeside(w, w->parentWidget());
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
