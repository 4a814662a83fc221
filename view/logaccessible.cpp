// What assistive tools read of the log area: its text in pieces, its
// selection, and lines that are the rows it shows.
#include "logarea.h"
#include "logareaimpl.h"
#include "viewhooks.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace fw {

namespace {

// Presents the log area to assistive tools as one read-only, multi-line text and tells them when
// text is added. Queries arrive through Qt's text interface and go to the widget, with offsets
// narrowed to the int that interface uses. The before, at and after queries share one routine that
// finds the unit around an offset, and neighbours are found by asking it again just outside that
// unit. In the other direction, the area notes where unreported text begins, and a refresh or a
// zero-interval timer turns it into insert events, a slice at a time.
class LogAreaAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogAreaAccessible(LogArea* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

    LogArea* area() const { return static_cast<LogArea*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The text interface is a second base class with its own address inside the object, so the
        // cast must come before the pointer turns into void*.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // Past the limit the value stays empty, which spares copying a huge text; tools can still
        // read it by ranges.
        if (t == QAccessible::Value)
            return area()->textLength() <= kAccessibleValueLimit ? area()->text() : QString();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (index == 0 && area()->hasSelection()) {
            *startOffset = ClampInt(area()->selectionStart());
            *endOffset = ClampInt(area()->selectionEnd());
        }
    }
    int selectionCount() const override { return area()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // The area holds a single selection, so adding one replaces the current one.
        area()->setSelection(startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        // A negative start makes the area collapse its selection onto the caret, which stays put;
        // the 0 is ignored.
        if (index == 0)
            area()->setSelection(-1, 0);
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            area()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return ClampInt(area()->caretPosition()); }
    void setCursorPosition(int position) override { area()->setSelection(position, position); }

    QString text(int startOffset, int endOffset) const override
    {
        return area()->textRange(startOffset, endOffset);
    }
    int characterCount() const override { return ClampInt(area()->textLength()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        return result(s, e, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        if (s <= 0)
            return result(0, 0, startOffset, endOffset);
        // The unit before is the one holding the last position ahead of this unit: for a line
        // starting at 40, that is the line around 39.
        segment(s - 1, type, s, e);
        return result(s, e, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        const qint64 n = area()->textLength();
        if (e >= n)
            return result(n, n, startOffset, endOffset);
        // The end is exclusive, so it is already the first position of the next unit.
        segment(e, type, s, e);
        return result(s, e, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const QRect r = area()->characterRect(offset);
        if (r.isEmpty())
            return QRect();
        return QRect(area()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint p = area()->viewport()->mapFromGlobal(point);
        // Checked first because positionAt would answer a point outside the view with some text
        // position anyway.
        if (!area()->viewport()->rect().contains(p))
            return -1;
        return ClampInt(area()->positionAt(p));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        const qint64 caret = area()->caretPosition();
        const qint64 anchor = area()->anchorPosition();
        // Scroll by moving the caret there and back.
        area()->setSelection(startIndex, endIndex);
        // The caret now stands at endIndex, so it is the end of the range that comes into view.
        area()->scrollCaretIntoView();
        // Anchor first, caret second: a selection made backwards keeps its direction.
        area()->setSelection(anchor, caret);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    QString result(qint64 s, qint64 e, int* startOffset, int* endOffset) const
    {
        *startOffset = ClampInt(s);
        *endOffset = ClampInt(e);
        return area()->textRange(s, e);
    }

    // Sets s and e to the half-open unit around the offset, clamped to the text. At the very end,
    // characters and words give an empty range.
    void segment(qint64 offset, QAccessible::TextBoundaryType type, qint64& s, qint64& e) const
    {
        const LogText& t = area()->model();
        const qint64 n = t.size();
        offset = std::clamp<qint64>(offset, 0, n);
        switch (type) {
        case QAccessible::CharBoundary:
            s = offset;
            e = std::min(n, offset + 1);
            // Starting on the first half of a surrogate pair, the range takes in both halves; e <
            // n keeps the second read inside the text.
            if (e < n && s < e && QChar::isHighSurrogate(t.at(s)) && QChar::isLowSurrogate(t.at(e)))
                ++e;
            return;
        case QAccessible::WordBoundary: {
            s = offset;
            e = std::min(n, offset + 1);
            if (offset < n && IsWordUnit(t.at(offset))) {
                // The scan is bounded on both sides, so a huge unbroken run stays cheap to query;
                // a longer word comes back cut, with ends that depend on the offset.
                const qint64 lo = std::max<qint64>(0, offset - kWordScanLimit);
                const qint64 hi = std::min(n, offset + kWordScanLimit);
                while (s > lo && IsWordUnit(t.at(s - 1)))
                    --s;
                while (e < hi && IsWordUnit(t.at(e)))
                    ++e;
            }
            return;
        }
        case QAccessible::LineBoundary: {
            // A visual row, with the line break after its line's last row.
            const LogText::Row r = t.rowOf(offset);
            s = r.start;
            // A negative next means that nothing follows, so the unit runs to the end of the text.
            e = r.next < 0 ? n : r.next;
            return;
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary: {
            const LogText::Line l = t.lineAt(offset);
            s = l.start;
            e = l.next < 0 ? n : l.next;
            return;
        }
        case QAccessible::NoBoundary:
            s = 0;
            e = n;
            return;
        }
        s = e = offset;
    }
};

} // namespace

// An installed sink counts as a listener, so events are built even with no tool active.
bool AccessibleToolsListen() { return viewHooks.accessibleEventSink || QAccessible::isActive(); }

void SendAccessibleEvent(QAccessibleEvent* e)
{
    if (viewHooks.accessibleEventSink)
        viewHooks.accessibleEventSink(e);
    else
        QAccessible::updateAccessibility(e);
}

// Insert events per refresh instead of one per append: the bridge's cost
// is mostly per event (a message built, marshalled and sent), and a reader
// still gets every unit, at its offset. A big append goes a slice a turn.
void LogArea::announceAppended(qint64 most)
{
    m_announceTimer.stop();
    if (m_unannounced < 0)
        return;
    qint64 from = std::min(m_unannounced, m_text.size());
    m_unannounced = -1;
    // The mark is already cleared, so with nobody listening this text is dropped rather than
    // queued for a tool that starts later.
    if (!AccessibleToolsListen())
        return;
    const qint64 end = m_text.size();
    // Comparing the remaining length avoids overflow in from + most when the limit is very large.
    // Events are cut at end, not at stop, so the last may overshoot: with most 10 and events of 4
    // units, 12 are sent.
    const qint64 stop = end - from > most ? from + most : end;
    while (from < stop) {
        qint64 to = std::min(end, from + kAccessibleInsertLimit);
        // A surrogate pair stays in one event.
        if (to < end && to - 1 > from && QChar::isHighSurrogate(m_text.at(to - 1)))
            --to;
        QAccessibleTextInsertEvent ev(this, ClampInt(from), m_text.mid(from, to));
        SendAccessibleEvent(&ev);
        from = to;
    }
    if (from < end) {
        // Text that arrives before the timer fires joins this remainder, since grew sets the mark
        // only when it is negative.
        m_unannounced = from;
        m_announceTimer.start();
    }
}

QAccessibleInterface* LogAreaAccessibleFactory(const QString& key, QObject* object)
{
    // Qt passes a class name as the key; matching it, and checking for a widget, comes before the
    // unchecked cast. Null leaves the object to other factories.
    if (key == QLatin1String("fw::LogArea") && object && object->isWidgetType())
        return new LogAreaAccessible(static_cast<LogArea*>(object));
    return nullptr;
}

} // namespace fw
