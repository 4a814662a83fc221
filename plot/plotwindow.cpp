/*
 * Builds a window that plots a growing store of points and keeps its controls in step with it.
 * Bytes enter through PlotFeed::feed(), go to the session of the open window and show up as a new
 * generation number, which refresh() polls on a timer. A changed number leads to a repaint, new
 * counts and new legend entries. Store data is read inside callbacks given to the session's
 * read(). The feed holds the session weakly, so once the window is closed and deleted, feeding
 * does nothing.
 */
#include "plotwindow.h"

#include "plot.h"
#include "plotexport.h"
#include "plotsession.h"
#include "plotview.h"
#include "services.h"
#include "toolwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cfloat>

namespace plot {

namespace {

QIcon Swatch(const QColor& c)
{
    QPixmap pm(12, 12);
    pm.fill(c);
    return QIcon(pm);
}

} // namespace

// The view is handed the session, so m_session must stay declared ahead of m_view: members are
// built in that order. A cap or chunk of zero or less gives the defaults, 512 MiB and 65536 rows.
PlotWindow::PlotWindow(QWidget* owner, qint64 capBytes, int chunkRows)
    : QWidget(owner, Qt::Window),
      m_session(new PlotSession(this, capBytes > 0 ? capBytes : kDefaultCapBytes, chunkRows > 0 ? chunkRows : 65536)),
      m_view(new PlotView(m_session, this)),
      m_legend(new QListWidget(this)),
      m_pause(new QPushButton(QStringLiteral("暂停(&P)"), this)),
      m_clear(new QPushButton(QStringLiteral("清除(&C)"), this)),
      m_axis(new QComboBox(this)),
      m_autoY(new QCheckBox(QStringLiteral("自动 Y 范围(&Y)"), this)),
      m_yLo(new QDoubleSpinBox(this)),
      m_yHi(new QDoubleSpinBox(this)),
      m_fields(new QLineEdit(this)),
      m_pattern(new QLineEdit(this)),
      m_counts(new QLabel(this)),
      m_cursor(new QLabel(this)),
      m_timer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("实时曲线"));
    // Closed is gone, with its points: the next one starts afresh.
    setAttribute(Qt::WA_DeleteOnClose);

    // These starting states are set before the connects below, so none reaches the view as a
    // user's change. The order of the two axis entries matters: the handler takes index 1 as time.
    m_pause->setCheckable(true);
    m_axis->addItem(QStringLiteral("X: 按序号"));
    m_axis->addItem(QStringLiteral("X: 按到达时间"));
    m_autoY->setChecked(true);
    for (QDoubleSpinBox* b : {m_yLo, m_yHi}) {
        // The store keeps floats, so the boxes admit the whole float range.
        b->setRange(-FLT_MAX, FLT_MAX);
        b->setDecimals(3);
        b->setEnabled(false);
        b->setKeyboardTracking(false);
        // Wide enough for the numbers one types, not for the range's
        // 39 digits, which would make the window too wide to stand beside
        // the main window.
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("-0000000.000")) + 32);
    }
    auto* csv = new QPushButton(QStringLiteral("导出 CSV..."), this);
    auto* png = new QPushButton(QStringLiteral("导出 PNG..."), this);
    m_fields->setPlaceholderText(QStringLiteral("全部；或如 1,3,temp"));
    m_pattern->setPlaceholderText(QStringLiteral("无；或如 T=(\\S+) P=(\\S+)"));
    m_legend->setMaximumWidth(140);
    // A click on an entry leaves the keyboard focus where it was.
    m_legend->setFocusPolicy(Qt::TabFocus);
    m_counts->setWordWrap(true);
    m_view->setMinimumSize(400, 240);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_pause);
    bar->addWidget(m_clear);
    bar->addWidget(m_axis);
    bar->addWidget(m_autoY);
    bar->addWidget(m_yLo);
    bar->addWidget(m_yHi);
    bar->addStretch(1);
    auto* rules = new QHBoxLayout;
    auto* fieldsLabel = new QLabel(QStringLiteral("字段(&F):"), this);
    fieldsLabel->setBuddy(m_fields);
    auto* patternLabel = new QLabel(QStringLiteral("正则(&R):"), this);
    patternLabel->setBuddy(m_pattern);
    rules->addWidget(fieldsLabel);
    rules->addWidget(m_fields, 1);
    rules->addWidget(patternLabel);
    rules->addWidget(m_pattern, 2);
    // On the second row: one row of everything is too wide to stand beside
    // the main window on a common screen.
    rules->addWidget(csv);
    rules->addWidget(png);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_view, 1);
    middle->addWidget(m_legend);
    auto* all = new QVBoxLayout(this);
    all->addLayout(bar);
    all->addLayout(rules);
    all->addLayout(middle, 1);
    all->addWidget(m_cursor);
    all->addWidget(m_counts);

    // Button and view steer each other: pressing pause stops following, and a view that stops by
    // itself presses the button. The isChecked() test ends the round, as it sets nothing when the
    // two already agree.
    connect(m_pause, &QPushButton::toggled, this, [this](bool on) { m_view->setFollowing(!on); });
    connect(m_view, &PlotView::followingChanged, this, [this](bool on) {
        if (m_pause->isChecked() == on)
            m_pause->setChecked(!on);
    });
    connect(m_clear, &QPushButton::clicked, this, &PlotWindow::clearAll);
    connect(m_axis, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_view->setXAxis(i == 1 ? XAxis::Time : XAxis::Sample); });
    connect(m_autoY, &QCheckBox::toggled, this, [this](bool on) {
        m_view->setAutoY(on);
        if (!on)
            m_view->setYRange(m_yLo->value(), m_yHi->value());
        showYRange();
    });
    connect(m_yLo, &QDoubleSpinBox::editingFinished, this, &PlotWindow::yEdited);
    connect(m_yHi, &QDoubleSpinBox::editingFinished, this, &PlotWindow::yEdited);
    connect(m_view, &PlotView::yRangeChanged, this, &PlotWindow::showYRange);
    connect(m_fields, &QLineEdit::editingFinished, this, &PlotWindow::applyRules);
    connect(m_pattern, &QLineEdit::editingFinished, this, &PlotWindow::applyRules);
    connect(csv, &QPushButton::clicked, this, &PlotWindow::chooseCsv);
    connect(png, &QPushButton::clicked, this, &PlotWindow::choosePng);
    connect(m_view, &PlotView::cursorText, m_cursor, &QLabel::setText);
    connect(m_legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // A legend row's number is its series' number, so the list must not be sorted or lose
        // single rows.
        m_view->setSeriesShown(m_legend->row(item), item->checkState() == Qt::Checked);
    });
    // 33 looks a second at most: a paint only when something came.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &PlotWindow::refresh);
    m_timer->start(30);
    refresh();
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::refresh()
{
    const quint64 g = m_session->generation();
    // m_seen starts with all bits set, so a first generation such as 0 counts as a change.
    const bool changed = g != m_seen;
    if (!changed && !m_countsStale)
        return;
    m_seen = g;
    // A paused view is not repainted, but its counts and legend go on.
    if (changed && m_view->following())
        m_view->update();
    // The counts a few times a second: a label's new text lays the window
    // out anew, which would cost more than the plot's paint.
    m_countsStale = m_countsStale || changed;
    // With counts shown at 0 ms and a change at 30 ms, the ticks up to 240 ms leave them stale and
    // the one at 270 ms shows them, even if nothing more came. A call not made by the timer shows
    // them at once.
    if (m_countsStale && (!m_countsShown.isValid() || m_countsShown.elapsed() >= 250 || sender() != m_timer)) {
        m_countsShown.start();
        m_countsStale = false;
        const QString text = countsText();
        if (m_counts->text() != text)
            m_counts->setText(text);
    }
    if (!changed)
        return;
    QStringList names;
    // The names are copied only when the count differs from the legend's, and the widgets are
    // touched after read() has returned.
    const int series = m_session->read([](const PointStore& s, const ParseCounts&) { return s.seriesCount(); });
    if (series == m_legend->count())
        return;
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        names = s.seriesNames();
        return 0;
    });
    // With fewer names than entries the list is built anew from 0. Otherwise only the tail is
    // added: 3 entries and 5 names give k = 3 and 4.
    if (names.size() < m_legend->count())
        m_legend->clear();
    for (int k = m_legend->count(); k < names.size(); ++k) {
        auto* item = new QListWidgetItem(Swatch(PlotView::SeriesColour(k)), names[k]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Set before the item joins the list, so itemChanged does not fire.
        item->setCheckState(m_view->seriesShown(k) ? Qt::Checked : Qt::Unchecked);
        m_legend->addItem(item);
    }
}

QString PlotWindow::countsText() const
{
    return m_session->read([](const PointStore& s, const ParseCounts& c) {
        // Rows still held, not rows ever seen: 100000 appended and 65536 dropped show as 34464.
        QString t = QStringLiteral("%1 行，%2 个点").arg(s.endRow() - s.firstRow()).arg(s.valueCount());
        if (c.emptyLines)
            t += QStringLiteral("；无数字的行 %1").arg(c.emptyLines);
        if (c.nonFinite)
            t += QStringLiteral("；跳过非有限值 %1 个").arg(c.nonFinite);
        if (c.overflowFields)
            t += QStringLiteral("；超出 %1 个的字段 %2 个已丢弃").arg(kMaxSeries).arg(c.overflowFields);
        if (c.longLines)
            t += QStringLiteral("；超过 %1 KiB 的行 %2 行已丢弃").arg(kMaxLineBytes / 1024).arg(c.longLines);
        // A dropped row may have held no value, hence both tests. The shift turns bytes into MiB:
        // 536870912 >> 20 is 512.
        if (s.droppedValues() || s.droppedRows())
            t += QStringLiteral("；已达上限 %1 MiB，最早的 %2 个点已丢弃")
                     .arg(s.capBytes() >> 20)
                     .arg(s.droppedValues());
        return t;
    });
}

void PlotWindow::applyRules()
{
    ParseRules rules;
    // A run of separators counts as one: "1,, 3;temp" gives 1, 3 and temp. An empty box gives no
    // fields.
    for (const QString& f : m_fields->text().split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
        rules.fields << f;
    rules.pattern = m_pattern->text();
    // editingFinished also comes when a box merely loses the focus; unchanged rules stop here.
    const ParseRules old = m_session->rules();
    if (old.fields == rules.fields && old.pattern == rules.pattern)
        return;
    QString error;
    if (!m_session->setRules(rules, &error))
        QMessageBox::warning(this, QStringLiteral("实时曲线"), QStringLiteral("正则表达式有误：%1").arg(error));
}

void PlotWindow::clearAll()
{
    m_session->clear();
    // The legend empties at once; refresh() adds entries again when the store has series.
    m_legend->clear();
    m_cursor->clear();
    m_view->setFollowing(true);
    m_view->update();
}

void PlotWindow::showYRange()
{
    double lo, hi;
    m_view->yRange(&lo, &hi);
    const bool fixed = !m_view->autoY();
    if (m_autoY->isChecked() == fixed)
        m_autoY->setChecked(!fixed);
    // The boxes take typing only while the range is fixed. setValue() does not raise
    // editingFinished, so filling them does not call yEdited().
    m_yLo->setEnabled(fixed);
    m_yHi->setEnabled(fixed);
    m_yLo->setValue(lo);
    m_yHi->setValue(hi);
}

// Bounds that are not in order are left in the boxes and not passed on. To go from 0..10 to
// 20..30, typing 20 first does nothing, as 10 is not above it; typing 30 then sets both.
void PlotWindow::yEdited()
{
    if (!m_autoY->isChecked() && m_yHi->value() > m_yLo->value())
        m_view->setYRange(m_yLo->value(), m_yHi->value());
}

bool PlotWindow::exportCsv(const QString& path, QString* error)
{
    // Drained before WriteCsv reads the store. The callback tells it, by series number, whether
    // the view shows that series.
    m_session->drain();
    return WriteCsv(*m_session, [this](int k) { return m_view->seriesShown(k); }, path, error);
}

// Grabs the view alone, without legend or counts, at its present size. The format is named, so a
// path with another suffix still gets a PNG.
bool PlotWindow::exportPng(const QString& path) { return m_view->grab().save(path, "PNG"); }

void PlotWindow::chooseCsv()
{
    const QString path = fw::ShowSaveFileDialog({this, QStringLiteral("导出曲线数据为 CSV 文件"),
                                                 {{QStringLiteral("CSV File(*.csv)"), QStringLiteral("*.csv")},
                                                  {QStringLiteral("All File(*.*)"), QStringLiteral("*")}},
                                                 QStringLiteral("csv"), true});
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error))
        QMessageBox::warning(this, QStringLiteral("实时曲线"), QStringLiteral("无法写入文件：%1").arg(error));
}

void PlotWindow::choosePng()
{
    const QString path = fw::ShowSaveFileDialog({this, QStringLiteral("导出曲线图为 PNG 文件"),
                                                 {{QStringLiteral("PNG File(*.png)"), QStringLiteral("*.png")},
                                                  {QStringLiteral("All File(*.*)"), QStringLiteral("*")}},
                                                 QStringLiteral("png"), true});
    // save() returns no reason, so the message gives the path instead of an error text.
    if (!path.isEmpty() && !exportPng(path))
        QMessageBox::warning(this, QStringLiteral("实时曲线"), QStringLiteral("无法写入文件：%1").arg(path));
}

void PlotWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier)) {
        // With WA_DeleteOnClose the deletion is deferred to the event loop, so `this` is still
        // there for the lines after close().
        close();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// A closed window stays among the children until its deferred deletion; skipping hidden ones keeps
// it from being opened again.
PlotWindow* PlotWindow::Find(QWidget* owner)
{
    if (!owner)
        return nullptr;
    for (auto* w : owner->findChildren<PlotWindow*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            return w;
    return nullptr;
}

} // namespace plot

// ---- the dialog's side ------------------------------------------------------

struct PlotFeed::Link {
    // Turns null by itself when the window takes its session down with it.
    QPointer<plot::PlotSession> session;
};

PlotFeed::PlotFeed() : m_link(std::make_shared<Link>()) {}
PlotFeed::~PlotFeed() = default;

// Bytes that come while no session is linked are dropped, not kept for a later window.
void PlotFeed::feed(const QByteArray& bytes)
{
    if (plot::PlotSession* s = m_link->session.data())
        s->feed(bytes);
}

// Stays true after a close until the window is really deleted.
bool PlotFeed::active() const { return !m_link->session.isNull(); }

void OpenPlotWindow(PlotFeed& feed, QWidget* owner)
{
    // The top-level window is both the parent of a new plot and the place Find() looks, which sees
    // direct children only. With a nested widget as parent the plot would not be found again.
    QWidget* top = owner ? owner->window() : nullptr;
    if (!top)
        return;
    plot::PlotWindow* w = plot::PlotWindow::Find(top);
    // Placed only when new, so a window the user has moved stays put.
    if (!w) {
        w = new plot::PlotWindow(top);
        fw::PlaceBeside(w, top);
    }
    feed.m_link->session = w->session();
    w->show();
    w->raise();
    w->activateWindow();
    w->view()->setFocus();
}

void OpenPlotWindowLater(PlotFeed& feed, QWidget* owner)
{
    // Runs once control is back in the event loop, and not at all if the owner is destroyed first.
    // The feed is captured by reference and must live until then.
    if (owner)
        QTimer::singleShot(0, owner, [&feed, owner] { OpenPlotWindow(feed, owner); });
}
