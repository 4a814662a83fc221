// The log area's keyboard and mouse: caret moves by unit, word, row and
// page, selection, copy and the context menu.
#include "logarea.h"
#include "logareaimpl.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

namespace fw {

namespace {

// What the primary selection gets at most when the mouse selects.
constexpr qint64 kPrimarySelectionLimit = 1 << 24;

} // namespace

// Steps back over one visible item: hidden sequences ending at pos first, then a CR LF pair, a
// surrogate pair or a single unit, then the hidden sequences before that. With CR at 5 and LF at
// 6, a caret at 7 goes to 5, so it never stops between the two. The last hop puts the result in
// front of a hidden sequence, where nextBoundary() also stops.
qint64 LogArea::prevBoundary(qint64 pos) const
{
    // Hidden colour sequences are passed with the unit after them.
    pos = m_text.hiddenBefore(pos);
    if (pos <= 0)
        return 0;
    // Two units must lie before pos for a pair; at pos 1 the single step below applies.
    if (pos >= 2) {
        const char16_t a = m_text.at(pos - 2), b = m_text.at(pos - 1);
        if ((a == u'\r' && b == u'\n') || (QChar::isHighSurrogate(a) && QChar::isLowSurrogate(b)))
            return m_text.hiddenBefore(pos - 2);
    }
    return m_text.hiddenBefore(pos - 1);
}

// The mirror of prevBoundary(): a hidden sequence at pos is passed first, then one unit or pair.
// Sequences after that unit are left for the next step, so both directions stop at the same
// places.
qint64 LogArea::nextBoundary(qint64 pos) const
{
    const qint64 n = m_text.size();
    if (pos < n)
        pos += m_text.hiddenAt(pos);
    // Tested after the hop, because a hidden sequence that ends the text brings pos to n, where
    // there is no unit to read.
    if (pos >= n)
        return n;
    if (pos + 1 < n) {
        const char16_t a = m_text.at(pos), b = m_text.at(pos + 1);
        if ((a == u'\r' && b == u'\n') || (QChar::isHighSurrogate(a) && QChar::isLowSurrogate(b)))
            return pos + 2;
    }
    return pos + 1;
}

// Start of the next word (over the rest of this one and the blanks after).
qint64 LogArea::wordEnd(qint64 pos) const
{
    // One limit covers both scans, so a call reads about 65536 units at most and may stop inside a
    // very long word. In "ab  cd" from 0, the first loop reaches 2 and the second 4.
    const qint64 n = m_text.size();
    const qint64 limit = std::min(n, pos + kWordScanLimit);
    while (pos < limit && IsWordUnit(m_text.at(pos)))
        ++pos;
    while (pos < limit && !IsWordUnit(m_text.at(pos)))
        ++pos;
    return pos;
}

// Runs the two scans of wordEnd() in reverse, blanks first and then the word, so the result is a
// word's start. In "ab  cd" from 4, it goes back to 2 and then to 0. The limit is never below 0,
// which keeps the read at pos - 1 inside the text.
qint64 LogArea::wordStart(qint64 pos) const
{
    const qint64 limit = std::max<qint64>(0, pos - kWordScanLimit);
    while (pos > limit && !IsWordUnit(m_text.at(pos - 1)))
        --pos;
    while (pos > limit && IsWordUnit(m_text.at(pos - 1)))
        --pos;
    return pos;
}

// Selects the whole word around pos, looking at most kWordScanLimit units each way. On a unit that
// is no part of a word the selection is just the step to nextBoundary(), so a CR LF is taken as
// one. At or past the end there is nothing to select, and the caret goes to the end.
void LogArea::selectWordAt(qint64 pos)
{
    const qint64 n = m_text.size();
    if (pos >= n) {
        moveCaret(n, false);
        return;
    }
    qint64 s = pos, e = nextBoundary(pos);
    if (IsWordUnit(m_text.at(pos))) {
        const qint64 lo = std::max<qint64>(0, pos - kWordScanLimit);
        const qint64 hi = std::min(n, pos + kWordScanLimit);
        while (s > lo && IsWordUnit(m_text.at(s - 1)))
            --s;
        // Not into the parameters of a hidden colour sequence before it.
        if (m_text.hidesSgr())
            s = std::max(s, std::min(pos, m_text.pastHiddenAt(s)));
        while (e < hi && IsWordUnit(m_text.at(e)))
            ++e;
    }
    m_anchor = s;
    moveCaret(e, true);
}

// The keyboard and mouse moves here end in this call. The selection lies between m_anchor and
// m_caret: keepAnchor extends it, and without it the anchor joins the caret and the selection is
// gone.
void LogArea::moveCaret(qint64 pos, bool keepAnchor)
{
    pos = std::clamp<qint64>(pos, 0, m_text.size());
    // Worked out before the fields are overwritten. Dropping a selection counts as a change even
    // if the caret stays: with anchor 3 and caret 9, a plain move to 9 must still repaint.
    const bool changed = pos != m_caret || (!keepAnchor && m_anchor != pos);
    m_caret = pos;
    if (!keepAnchor)
        m_anchor = pos;
    // Done even when nothing changed, so that a key press brings back a caret that was scrolled
    // out of view.
    ensureVisible(pos);
    if (changed) {
        viewport()->update();
        notifyAccessibleSelection();
    }
}

void LogArea::notifyAccessibleSelection()
{
    // With no assistive tool active, no event is built at all.
    if (!QAccessible::isActive())
        return;
    if (hasSelection()) {
        QAccessibleTextSelectionEvent ev(this, ClampInt(selectionStart()), ClampInt(selectionEnd()));
        // Told separately, since in a selection made backwards the caret is at its start. The
        // accessibility interface takes int offsets, so positions past INT_MAX are pinned there by
        // ClampInt().
        ev.setCursorPosition(ClampInt(m_caret));
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextCursorEvent ev(this, ClampInt(m_caret));
        QAccessible::updateAccessibility(&ev);
    }
}

namespace {

enum class Move { None, NextChar, PrevChar, NextWord, PrevWord, NextRow, PrevRow, NextPage, PrevPage,
                  RowStart, RowEnd, DocStart, DocEnd };

// select is handed to moveCaret() as keepAnchor, so each pair of entries below differs only in
// whether the anchor stays.
struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
};

const KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, Move::NextChar, false},
    {QKeySequence::SelectNextChar, Move::NextChar, true},
    {QKeySequence::MoveToPreviousChar, Move::PrevChar, false},
    {QKeySequence::SelectPreviousChar, Move::PrevChar, true},
    {QKeySequence::MoveToNextWord, Move::NextWord, false},
    {QKeySequence::SelectNextWord, Move::NextWord, true},
    {QKeySequence::MoveToPreviousWord, Move::PrevWord, false},
    {QKeySequence::SelectPreviousWord, Move::PrevWord, true},
    {QKeySequence::MoveToNextLine, Move::NextRow, false},
    {QKeySequence::SelectNextLine, Move::NextRow, true},
    {QKeySequence::MoveToPreviousLine, Move::PrevRow, false},
    {QKeySequence::SelectPreviousLine, Move::PrevRow, true},
    {QKeySequence::MoveToNextPage, Move::NextPage, false},
    {QKeySequence::SelectNextPage, Move::NextPage, true},
    {QKeySequence::MoveToPreviousPage, Move::PrevPage, false},
    {QKeySequence::SelectPreviousPage, Move::PrevPage, true},
    {QKeySequence::MoveToStartOfLine, Move::RowStart, false},
    {QKeySequence::SelectStartOfLine, Move::RowStart, true},
    {QKeySequence::MoveToEndOfLine, Move::RowEnd, false},
    {QKeySequence::SelectEndOfLine, Move::RowEnd, true},
    {QKeySequence::MoveToStartOfDocument, Move::DocStart, false},
    {QKeySequence::SelectStartOfDocument, Move::DocStart, true},
    {QKeySequence::MoveToEndOfDocument, Move::DocEnd, false},
    {QKeySequence::SelectEndOfDocument, Move::DocEnd, true},
};

// The first entry that matches wins. The result points into the static table, and is null for a
// key that moves nothing.
const KeyMove* FindMove(QKeyEvent* e)
{
    for (const KeyMove& m : kKeyMoves)
        if (e->matches(m.key))
            return &m;
    return nullptr;
}

// Ctrl+Insert is tested by itself, so it copies even where the platform's standard keys lack it.
// The modifiers must be exactly Ctrl.
bool IsCopyKey(QKeyEvent* e)
{
    return e->matches(QKeySequence::Copy)
           || (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier);
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter.
bool IsEnterKey(QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

} // namespace

bool LogArea::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys this area acts on are not the dialog's shortcuts.
        auto* ke = static_cast<QKeyEvent*>(e);
        // An accepted override makes Qt deliver the key as a normal press instead of firing a
        // shortcut, so keyPressEvent() gets it. A key newly handled there has to be added here too
        // if a shortcut may claim it. Esc is left out and stays with the dialog.
        if (IsCopyKey(ke) || ke->matches(QKeySequence::SelectAll) || IsEnterKey(ke) || FindMove(ke)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void LogArea::keyPressEvent(QKeyEvent* e)
{
    if (IsCopyKey(e)) {
        copySelection();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        e->accept();
        return;
    }
    if (const KeyMove* km = FindMove(e)) {
        const qint64 n = m_text.size();
        qint64 target = m_caret;
        bool vertical = false;
        qint64 col = 0;
        switch (km->move) {
        // A plain step with a selection only collapses it to the side of the move: with 3 to 9
        // selected, Right goes to 9 and Left to 3.
        case Move::NextChar:
            target = (!km->select && hasSelection()) ? selectionEnd() : nextBoundary(m_caret);
            break;
        case Move::PrevChar:
            target = (!km->select && hasSelection()) ? selectionStart() : prevBoundary(m_caret);
            break;
        case Move::NextWord:
            target = wordEnd(m_caret);
            break;
        case Move::PrevWord:
            target = wordStart(m_caret);
            break;
        case Move::NextRow:
        case Move::PrevRow:
        case Move::NextPage:
        case Move::PrevPage: {
            const qint64 row = rowOfPos(m_caret, &col);
            // Negative means no column is wanted yet. The first vertical move records the caret's
            // column and the following ones reuse it, so a run that starts at column 40 still aims
            // at 40 after crossing a short row.
            if (m_wantedCol < 0)
                m_wantedCol = col;
            const qint64 step = (km->move == Move::NextRow || km->move == Move::PrevRow) ? 1 : visibleRows();
            const bool down = km->move == Move::NextRow || km->move == Move::NextPage;
            // Moving past the first row goes to the start of the text, and past the last row to
            // its end.
            const qint64 to = down ? row + step : row - step;
            if (to < 0)
                target = 0;
            else if (to >= m_text.rowCount())
                target = n;
            else
                target = posAtRowCol(to, m_wantedCol);
            // Paging shifts the view along with the caret. When only one row is visible the step
            // is 1, and ensureVisible() in moveCaret() is left to do the scrolling.
            if (step > 1)
                setTopRow(m_topRow + (down ? step : -step));
            vertical = true;
            break;
        }
        case Move::RowStart: {
            const qint64 row = rowOfPos(m_caret, &col);
            // The start of the row as displayed, which for a wrapped line need not be the start of
            // the line.
            target = posAtRowCol(row, 0);
            break;
        }
        case Move::RowEnd: {
            // End alone goes to the end of the text and follows it there,
            // as Ctrl+End does: the way back from reading older output.
            if (!km->select) {
                target = n;
                break;
            }
            const LogText::Row r = m_text.rowOf(m_caret);
            // A wrapped row: stay on it, before its last unit.
            target = r.lastOfLine() ? r.end : prevBoundary(r.end);
            break;
        }
        case Move::DocStart:
            target = 0;
            break;
        case Move::DocEnd:
            target = n;
            break;
        case Move::None:
            break;
        }
        // Only vertical moves carry the wanted column on; any other resets it to -1, so the next
        // vertical move starts from the caret's new column.
        const qint64 keepWanted = m_wantedCol;
        moveCaret(target, km->select);
        m_wantedCol = vertical ? keepWanted : -1;
        if (target == n && !km->select && (km->move == Move::DocEnd || km->move == Move::RowEnd))
            followEnd();
        e->accept();
        return;
    }
    if (IsEnterKey(e) || (!e->text().isEmpty() && e->key() != Qt::Key_Escape)) {
        // Read-only: typing changes nothing, and Enter is not the dialog's;
        // Esc is (it carries a text too).
        e->accept();
        return;
    }
    // Esc and unhandled keys without text go on to the parent widget.
    e->ignore();
}

void LogArea::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const qint64 pos = positionAt(e->position().toPoint());
    moveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    m_wantedCol = -1;
    // While this is set scrollToBottom() returns at once, so arrivals do not move the text under
    // the pointer.
    m_dragging = true;
    e->accept();
}

void LogArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    // Kept for autoScroll(), since a pointer held still outside the viewport sends no more moves.
    m_dragPos = e->position().toPoint();
    moveCaret(positionAt(m_dragPos), true);
    const bool outside = m_dragPos.y() < 0 || m_dragPos.y() >= viewport()->height();
    // Started only when idle: starting a running timer resets its interval, and steady mouse moves
    // would keep putting off the tick.
    if (outside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start();
    else if (!outside)
        m_autoScrollTimer.stop();
}

void LogArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_autoScrollTimer.stop();
    // The drag held the view; one still at the end catches up now.
    if (m_follow && m_moreArrived)
        scrollToBottom();
    // Only platforms with a primary selection get it. Above 1 << 24 units it is left as it was,
    // and the text is not even built.
    QClipboard* cb = QGuiApplication::clipboard();
    if (hasSelection() && cb->supportsSelection()
        && selectionEnd() - selectionStart() <= kPrimarySelectionLimit)
        cb->setText(selectedText(), QClipboard::Selection);
}

void LogArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The unit under the pointer, not the nearest boundary.
    const QPoint p = e->position().toPoint() - QPoint(int(m_charWidth / 2), 0);
    // positionAt() gives the nearest boundary, so the point was moved half a cell left: in a cell
    // 8 pixels wide, a click at 6 counts as 2 and stays with its own unit.
    selectWordAt(positionAt(p));
    // Mouse moves before the button comes up are then ignored and leave the word selected.
    m_dragging = false;
    e->accept();
}

// Each timer tick scrolls one line towards the pointer.
void LogArea::autoScroll()
{
    if (!m_dragging) {
        m_autoScrollTimer.stop();
        return;
    }
    if (m_dragPos.y() < 0)
        setTopRow(m_topRow - 1);
    else if (m_dragPos.y() >= viewport()->height())
        setTopRow(m_topRow + 1);
    // The pointer's place is the same but other text is under it now, so the selection grows with
    // the scrolling.
    moveCaret(positionAt(m_dragPos), true);
}

// The menu is a child of the area, but the caller decides when to delete it. Which entries are
// enabled is settled here, so a menu is built for each use.
QMenu* LogArea::createStandardContextMenu()
{
    auto* menu = new QMenu(this);
    // The same words as the edit area's menu, so one translation serves both.
    QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                                    this, &LogArea::copySelection);
    copy->setObjectName(QStringLiteral("edit-copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    if (viewOption(ViewOption::ArrivalTimes)) {
        QAction* stamped = menu->addAction(QStringLiteral("复制（带时间戳）"), this, &LogArea::copySelectionStamped);
        stamped->setObjectName(QStringLiteral("edit-copy-stamped"));
        stamped->setEnabled(hasSelection());
    }
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"),
                                   this, [this] { selectAll(); });
    all->setObjectName(QStringLiteral("select-all"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_text.size() > 0);
    return menu;
}

void LogArea::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each one
    // would stay until the area is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void LogArea::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void LogArea::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

} // namespace fw
