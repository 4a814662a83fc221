/*
 * Shows the host's send history as a list and hands a picked entry back to the send area. The
 * history stays the single source: its changed signal makes refresh() rebuild the rows, and
 * nothing here edits it. Double click and the Enter keys both end in use().
 */
#include "historypage.h"

#include "linesendhost.h"
#include "quicklistfile.h"
#include "sendhistory.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

HistoryPage::HistoryPage(LineSendHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("发送过的内容（最近的在上，最多 %1 条）；双击或按回车放回发送区")
                                .arg(SendHistory::kMaxEntries),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter sees a key before the list does, so Enter can be taken there.
    m_list->installEventFilter(this);
    layout->addWidget(m_list);

    connect(m_list, &QListWidget::itemDoubleClicked, this, &HistoryPage::use);
    connect(&m_host->history(), &SendHistory::changed, this, &HistoryPage::refresh);
    refresh();
}

void HistoryPage::refresh()
{
    const QStringList& entries = m_host->history().entries();
    m_list->clear();
    for (const QString& text : entries) {
        // Line breaks and tabs shown as the send list file writes them, so
        // that "AT" and "AT\r\n" can be told apart.
        auto* item = new QListWidgetItem(EscapeQuickText(text), m_list);
        // The row shows an escaped form; use() needs the exact text, so it travels with the item.
        item->setData(Qt::UserRole, text);
        item->setToolTip(text);
    }
}

void HistoryPage::use(QListWidgetItem* item)
{
    if (item)
        m_host->setSendAreaText(item->data(Qt::UserRole).toString());
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a current row the key goes on to the list as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_list->currentItem()) {
            use(m_list->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
