#include "findwindow.h"

#include "find.h"
#include "findsession.h"
#include "textcontrol.h"
#include "toolwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QWidget* MainWindowOf(fw::TextControl* area)
{
    return area && area->widget() ? area->widget()->window() : nullptr;
}

bool PlainKey(const QKeyEvent* e, Qt::KeyboardModifiers also = Qt::NoModifier)
{
    const Qt::KeyboardModifiers m = e->modifiers() & ~(Qt::KeypadModifier | also);
    return m == Qt::NoModifier;
}

bool IsEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }


} // namespace

FindWindow::FindWindow(fw::TextControl* area, std::function<bool()> hexShown)
    // A bar of a few controls: a close button is all its title needs.
    : QWidget(MainWindowOf(area), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                      | Qt::WindowCloseButtonHint),
      m_area(area),
      m_session(new FindSession(area, std::move(hexShown), this)),
      m_kind(new QLabel(this)),
      m_box(new QLineEdit(this)),
      m_case(new QCheckBox(QStringLiteral("区分大小写"), this)),
      m_next(new QPushButton(QStringLiteral("下一个"), this)),
      m_prev(new QPushButton(QStringLiteral("上一个"), this)),
      m_count(new QLabel(this)),
      m_note(new QLabel(this))
{
    setWindowTitle(QStringLiteral("查找"));
    // Closed is gone: the next Open starts a new search.
    setAttribute(Qt::WA_DeleteOnClose);
    m_kind->setBuddy(m_box);
    m_box->setMinimumWidth(220);
    m_box->installEventFilter(this);
    for (QPushButton* b : {m_next, m_prev}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    m_note->setWordWrap(true);
    // Room for a large count: a growing one does not lay the window out anew.
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(QStringLiteral("0000000 / 0000000")));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_kind, 0, 0);
    grid->addWidget(m_box, 0, 1, 1, 3);
    grid->addWidget(m_case, 1, 1);
    grid->addWidget(m_prev, 1, 2);
    grid->addWidget(m_next, 1, 3);
    grid->addWidget(m_count, 2, 1);
    grid->addWidget(m_note, 2, 2, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(m_box, &QLineEdit::textChanged, this, &FindWindow::patternEdited);
    connect(m_case, &QCheckBox::toggled, this, &FindWindow::patternEdited);
    connect(m_next, &QPushButton::clicked, m_session, &FindSession::findNext);
    connect(m_prev, &QPushButton::clicked, m_session, &FindSession::findPrevious);
    connect(m_session, &FindSession::changed, this, &FindWindow::showState);
    connect(m_session, &FindSession::hexChanged, this, &FindWindow::showKind);
    showKind();
    showState();
}

FindWindow::~FindWindow() = default;

void FindWindow::patternEdited() { m_session->setPattern(m_box->text(), m_case->isChecked()); }

void FindWindow::showKind()
{
    // Bytes as the area shows them, or text.
    const bool hex = m_session->hex();
    m_kind->setText(hex ? QStringLiteral("查找字节(&N):") : QStringLiteral("查找内容(&N):"));
    m_box->setPlaceholderText(hex ? QStringLiteral("如 0d 0a") : QString());
    m_case->setEnabled(!hex);
}

void FindWindow::showState()
{
    // The count grows as data arrives: only a changed text is painted.
    const QString count = m_session->countText();
    if (m_count->text() != count)
        m_count->setText(count);
    const QString note = m_session->noteText();
    if (m_note->text() != note)
        m_note->setText(note);
}

void FindWindow::keyPressEvent(QKeyEvent* e)
{
    // Reaches here only when the focused control did not take the key.
    if (e->key() == Qt::Key_Escape && PlainKey(e)) {
        close();
    } else if ((e->key() == Qt::Key_F3 || IsEnter(e)) && PlainKey(e, Qt::ShiftModifier)) {
        if (e->modifiers() & Qt::ShiftModifier)
            m_session->findPrevious();
        else
            m_session->findNext();
    } else {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

bool FindWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The box would take Enter for itself.
    if (watched == m_box && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (IsEnter(k) && PlainKey(k, Qt::ShiftModifier)) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void FindWindow::closeEvent(QCloseEvent* e)
{
    // No highlight left behind; the area follows its end again.
    m_session->release();
    QWidget::closeEvent(e);
}

FindWindow* FindWindow::Find(fw::TextControl* area)
{
    QWidget* top = MainWindowOf(area);
    if (!top)
        return nullptr;
    // A closed one is hidden until its deletion comes: never shown again.
    for (auto* w : top->findChildren<FindWindow*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->area() == area && !w->isHidden())
            return w;
    return nullptr;
}

FindWindow* FindWindow::Open(fw::TextControl* area, std::function<bool()> hexShown)
{
    FindWindow* w = Find(area);
    if (!w) {
        w = new FindWindow(area, std::move(hexShown));
        fw::PlaceBeside(w, w->parentWidget());
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->m_box->setFocus();
    w->m_box->selectAll();
    return w;
}

void OpenFindWindow(fw::TextControl* area, std::function<bool()> hexShown)
{
    if (area && area->widget())
        FindWindow::Open(area, std::move(hexShown));
}
