/*
 * Shows the quick-send list as an editable table and runs its entries as a sequence. The list
 * holds the data and the table only mirrors it: an edit builds a changed copy of one entry,
 * change() offers that copy to the list, and the list's changed signal leads to refresh(), which
 * writes the rows again. m_filling is set during such writing so that it is not taken for an edit.
 * A row's button and the sequence both send through the host's sendNow(). The page keeps a
 * reference to the host's list, so the host must outlive it.
 */
#include "quickpage.h"

#include "linesendhost.h"
#include "quicklist.h"
#include "quicklistfile.h"

#include "accessible.h"
#include "services.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The place in this array is also the place of the choice in a row's line-end box, so the two
// orders must stay the same: 3 is CrLf here and "CR LF" there.
const LineEnd kLineEnds[] = {LineEnd::None, LineEnd::Cr, LineEnd::Lf, LineEnd::CrLf};

int LineEndIndex(LineEnd end)
{
    for (int k = 0; k < 4; ++k)
        if (kLineEnds[k] == end)
            return k;
    // A value outside the table shows as the first choice, no line end.
    return 0;
}

// The page's boxes, framed as the main window's own.
void Warn(QWidget* owner, const QString& text)
{
    fw::ShowMessageBox({owner, text, QStringLiteral("提醒你"), fw::MB_OK | fw::MB_ICONEXCLAMATION});
}

QString FileFilters()
{
    return QStringLiteral("发送列表 (*.txt);;所有文件 (*)");
}

} // namespace

// The sequence gets a function that captures the host and not the page, and it passes sendNow()'s
// result back to the sequence.
QuickPage::QuickPage(LineSendHost* host, QWidget* parent)
    : QWidget(parent),
      m_host(host),
      m_list(host->quickList()),
      m_sequence([host](const QString& text, const SendOptions& how) { return host->sendNow(text, how); })
{
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("quickTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("内容"), QStringLiteral("格式"), QStringLiteral("行尾"),
                                        QStringLiteral("序列"), QStringLiteral("延时(ms)"), QString()});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The text takes what the other columns leave: those are only as wide
    // as their choices, so a long command stays readable.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call for all columns, which would otherwise set the text column back to
    // the width of its contents.
    m_table->horizontalHeader()->setSectionResizeMode(ColText, QHeaderView::Stretch);
    m_table->setToolTip(QStringLiteral("内容中 \\r \\n \\t \\\\ 分别是回车、换行、制表符和反斜杠"));
    layout->addWidget(m_table);

    auto button = [this](const QString& text, const char* name) {
        auto* b = new fw::DialogButton(text, this);
        b->setObjectName(QLatin1StringView(name));
        b->setAutoDefault(false);
        return b;
    };
    auto* edits = new QHBoxLayout;
    m_add = button(QStringLiteral("添加"), "add");
    m_remove = button(QStringLiteral("删除"), "remove");
    m_up = button(QStringLiteral("上移"), "up");
    m_down = button(QStringLiteral("下移"), "down");
    m_load = button(QStringLiteral("载入..."), "load");
    m_save = button(QStringLiteral("保存..."), "save");
    for (QPushButton* b : {m_add, m_remove, m_up, m_down})
        edits->addWidget(b);
    edits->addStretch();
    edits->addWidget(m_load);
    edits->addWidget(m_save);
    layout->addLayout(edits);

    auto* runs = new QHBoxLayout;
    m_runOnce = button(QStringLiteral("序列发送一次"), "runOnce");
    m_runLoop = button(QStringLiteral("序列循环发送"), "runLoop");
    m_stop = button(QStringLiteral("停止"), "stop");
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    for (QPushButton* b : {m_runOnce, m_runLoop, m_stop})
        runs->addWidget(b);
    runs->addWidget(m_state, 1);
    layout->addLayout(runs);

    connect(m_table, &QTableWidget::itemChanged, this, &QuickPage::onItemChanged);
    connect(m_add, &QPushButton::clicked, this, &QuickPage::addEntry);
    connect(m_remove, &QPushButton::clicked, this, &QuickPage::removeEntry);
    connect(m_up, &QPushButton::clicked, this, [this] { moveEntry(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveEntry(1); });
    connect(m_runOnce, &QPushButton::clicked, this, [this] { run(false); });
    connect(m_runLoop, &QPushButton::clicked, this, [this] { run(true); });
    connect(m_stop, &QPushButton::clicked, &m_sequence, &SendSequence::stop);
    connect(m_load, &QPushButton::clicked, this, &QuickPage::load);
    connect(m_save, &QPushButton::clicked, this, &QuickPage::save);
    // Indexes count from 0 and the label from 1, so index 0 is shown as entry 1.
    connect(&m_sequence, &SendSequence::entrySent, this, [this](int index) {
        m_state->setText(QStringLiteral("已发送第 %1 条").arg(index + 1));
    });
    // The stop button calls the sequence directly, so the buttons change back only when this
    // signal arrives, whatever ended the run.
    connect(&m_sequence, &SendSequence::finished, this, &QuickPage::onSequenceFinished);
    connect(&m_list, &QuickSendList::changed, this, &QuickPage::refresh);
    // The signal reports later changes only; what the list holds already has to be filled in here.
    refresh();
    showRunning();
}

QuickPage::~QuickPage()
{
    // Nothing goes out for a page that is gone.
    m_sequence.blockSignals(true);
    m_sequence.stop();
}

// Brings the table to the list's length, then writes every row from the list. Rows that exist keep
// their items and widgets: with 3 rows and 5 entries, only rows 3 and 4 are built, and then all 5
// are filled.
void QuickPage::refresh()
{
    m_filling = true;
    const int rows = m_list.size();
    const int before = m_table->rowCount();
    // Shrinking drops rows from the end, together with their items and cell widgets.
    m_table->setRowCount(rows);
    for (int row = before; row < rows; ++row) {
        auto* text = new QTableWidgetItem;
        m_table->setItem(row, ColText, text);
        auto* tick = new QTableWidgetItem;
        // Without the editable flag no text editor opens in this cell; it can only be ticked.
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        m_table->setItem(row, ColTick, tick);
        m_table->setItem(row, ColDelay, new QTableWidgetItem);

        auto* format = new QComboBox;
        format->addItems({QStringLiteral("文本"), QStringLiteral("十六进制")});
        // The row number is captured for good. That holds because table rows come and go only at
        // the end, while moving or removing an entry changes what the rows show. The activated
        // signal comes from the user's choice alone, so setCurrentIndex() in fillRow() does not
        // lead back here.
        connect(format, &QComboBox::activated, this, [this, row](int index) { onFormatChosen(row, index); });
        m_table->setCellWidget(row, ColFormat, format);
        auto* end = new QComboBox;
        end->addItems({QStringLiteral("无"), QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR LF")});
        connect(end, &QComboBox::activated, this, [this, row](int index) { onLineEndChosen(row, index); });
        m_table->setCellWidget(row, ColLineEnd, end);
        // It needs no parent here, since setCellWidget() hands it to the table.
        auto* send = new fw::DialogButton(QStringLiteral("发送"), nullptr);
        send->setAutoDefault(false);
        connect(send, &QPushButton::clicked, this, [this, row] { sendRow(row); });
        m_table->setCellWidget(row, ColSend, send);
    }
    for (int row = 0; row < rows; ++row)
        fillRow(row);
    m_filling = false;
}

// Writes one entry into its row, which refresh() must have built already, as the casts below count
// on its boxes. The old m_filling is put back rather than cleared: within refresh(), clearing it
// would end the guard after the first row.
void QuickPage::fillRow(int row)
{
    const bool filling = m_filling;
    m_filling = true;
    const QuickSendEntry& e = m_list.at(row);
    m_table->item(row, ColText)->setText(EscapeQuickText(e.text));
    m_table->item(row, ColTick)->setCheckState(e.inSequence ? Qt::Checked : Qt::Unchecked);
    m_table->item(row, ColDelay)->setText(QString::number(e.delayMs));
    static_cast<QComboBox*>(m_table->cellWidget(row, ColFormat))->setCurrentIndex(e.how.hex ? 1 : 0);
    static_cast<QComboBox*>(m_table->cellWidget(row, ColLineEnd))->setCurrentIndex(LineEndIndex(e.how.lineEnd));
    m_filling = filling;
}

// The reason is copied into the queued call because the caller's string is gone by then. With the
// page as context, the call is dropped if the page is destroyed first.
void QuickPage::refuse(const QString& why)
{
    // After the handler: a box must not open while the table commits an edit.
    QMetaObject::invokeMethod(
        this, [this, why] { Warn(this, why); }, Qt::QueuedConnection);
}

// Offers the whole entry to the list, which takes it or says why not. After a refusal the row is
// filled again, since the cell still shows the rejected value.
bool QuickPage::change(int row, const QuickSendEntry& entry)
{
    QString why;
    if (row >= m_list.size() || !m_list.replace(row, entry, &why)) {
        if (row < m_list.size())
            fillRow(row);  // back to what the list holds
        refuse(why);
        return false;
    }
    return true;
}

// Handles edits of text, tick and delay; format and line end have their own handlers. It starts
// from a copy of the stored entry, so one cell's edit leaves the other fields alone and reaches
// the list only through change().
void QuickPage::onItemChanged(QTableWidgetItem* item)
{
    if (m_filling)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_list.size())
        return;
    QuickSendEntry entry = m_list.at(row);
    QString why;
    switch (item->column()) {
    case ColText:
        // Text that cannot be unescaped gives no entry to offer, so the row is restored here and
        // change() is not reached. The delay below is treated alike.
        if (!UnescapeQuickText(item->text(), &entry.text, &why)) {
            fillRow(row);
            refuse(why);
            return;
        }
        break;
    case ColTick:
        entry.inSequence = item->checkState() == Qt::Checked;
        break;
    case ColDelay:
        if (!ParseDelay(item->text(), &entry.delayMs, &why)) {
            fillRow(row);
            refuse(why);
            return;
        }
        break;
    default:
        return;
    }
    change(row, entry);
}

void QuickPage::onFormatChosen(int row, int index)
{
    if (row >= m_list.size())
        return;
    QuickSendEntry entry = m_list.at(row);
    entry.how.hex = index == 1;
    change(row, entry);
}

void QuickPage::onLineEndChosen(int row, int index)
{
    // The index is used as a subscript into kLineEnds, hence the range check.
    if (row >= m_list.size() || index < 0 || index > 3)
        return;
    QuickSendEntry entry = m_list.at(row);
    entry.how.lineEnd = kLineEnds[index];
    change(row, entry);
}

// Sends what the list holds for the row; tick and delay play no part.
void QuickPage::sendRow(int row)
{
    if (row < m_list.size())
        m_host->sendNow(m_list.at(row).text, m_list.at(row).how);
}

void QuickPage::addEntry()
{
    QuickSendEntry entry;
    // A new entry starts with the line end now set for the send area.
    entry.how.lineEnd = m_host->sendOptions().lineEnd;
    QString why;
    if (!m_list.append(entry, &why)) {
        refuse(why);
        return;
    }
    // Selecting the new row relies on refresh() having added it by now, through the list's changed
    // signal.
    m_table->setCurrentCell(m_list.size() - 1, ColText);
}

void QuickPage::removeEntry()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_list.size())
        return;
    m_list.remove(row);
    // The selection stays at the same row number, now the next entry, or moves to the new last
    // one. Removing row 4 of 5 leaves 4 entries, and min(4, 3) selects row 3.
    if (m_list.size() > 0)
        m_table->setCurrentCell(std::min(row, m_list.size() - 1), ColText);
}

void QuickPage::moveEntry(int by)
{
    const int row = m_table->currentRow();
    const int to = row + by;
    // With no current row, row is -1 and moving down would give a target of 0, which looks valid;
    // so row is tested on its own.
    if (row < 0 || to < 0 || to >= m_list.size())
        return;
    const int column = std::max(m_table->currentColumn(), 0);
    m_list.move(row, to);
    // The selection follows the entry, so repeated clicks carry the same one further.
    m_table->setCurrentCell(to, column);
}

void QuickPage::run(bool loop)
{
    QString why;
    if (!m_sequence.start(m_list.entries(), loop, &why)) {
        refuse(why);
        return;
    }
    showRunning();
}

void QuickPage::onSequenceFinished(const QString& reason)
{
    // The text set here stays, because showRunning() writes the label only while a sequence runs.
    m_state->setText(reason.isEmpty() ? QStringLiteral("序列已结束") : reason);
    showRunning();
}

void QuickPage::showRunning()
{
    const bool running = m_sequence.isRunning();
    m_runOnce->setEnabled(!running);
    m_runLoop->setEnabled(!running);
    m_stop->setEnabled(running);
    if (running)
        m_state->setText(m_sequence.isLooping() ? QStringLiteral("正在循环发送") : QStringLiteral("正在发送"));
}

void QuickPage::load()
{
    QFileDialog dlg(this, QStringLiteral("载入发送列表"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(FileFilters());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString path = dlg.selectedFiles().first();
    QuickListRead read;
    QString why;
    if (!LoadQuickListFile(path, &read, &why)) {
        // Loading starts from a button and not from a table edit, so the box may open at once,
        // without refuse().
        Warn(this, QStringLiteral("无法读取“%1”（%2）").arg(path, why));
        return;
    }
    // The entries read replace the whole list, even when other lines of the file had problems. A
    // file that cannot be read leaves the list as it was.
    m_list.setEntries(read.entries);
    if (!read.problems.isEmpty()) {
        const QString text = QStringLiteral("“%1”中有 %2 行未载入：\n%3")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(read.problems.size())
                                 .arg(DescribeQuickListProblems(read.problems, 20));
        Warn(this, text);
    }
}

void QuickPage::save()
{
    QFileDialog dlg(this, QStringLiteral("保存发送列表"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(FileFilters());
    // Added when the typed name has no suffix: "list" is saved as "list.txt".
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString path = dlg.selectedFiles().first();
    QString why;
    if (!SaveQuickListFile(path, m_list.entries(), &why))
        Warn(this, QStringLiteral("无法保存“%1”（%2）").arg(path, why));
}
