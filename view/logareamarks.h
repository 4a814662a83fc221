// Marks of events (a port opened, closed, lost or back, a switch of the
// display) at places in the log text. They are not part of the text: the
// area draws each as a band one row high between two rows.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace fw {

class LogText;

struct EventMark {
    qint64 pos;       // where in the text the event happened
    qint64 ms;        // when (arrival clock)
    QString label;    // what, as the caller words it
};

class EventMarks {
public:
    void add(qint64 pos, qint64 ms, const QString& label) { m_marks.push_back({pos, ms, label}); }
    void clear() { std::vector<EventMark>().swap(m_marks); }
    qint64 size() const { return qint64(m_marks.size()); }
    const EventMark& at(qint64 i) const { return m_marks[size_t(i)]; }

private:
    std::vector<EventMark> m_marks;   // in the order of their positions
};

// The area's vertical lines: its rows with the bands of the marks shown
// among them. A mark at the start of a row stands above that row; a mark
// inside a row (after its first column) stands below it, so that the rows
// stay as they are. Each way costs O(log marks · log rows); with no mark
// shown, lines and rows are the same.
class VisualLines {
public:
    VisualLines(const LogText& text, const EventMarks& marks, bool shown)
        : m_text(text), m_marks(marks), m_n(shown ? marks.size() : 0) {}

    qint64 count() const;
    qint64 ofRow(qint64 row) const;
    // The row at line v, or for a band the row below it (possibly the row
    // count, past the last); *band gets the mark's index or -1.
    qint64 rowAt(qint64 v, qint64* band) const;
    // The row a mark's band stands above.
    qint64 bandRow(qint64 mark) const;
    // Whether the mark is inside `row` (not at its start), and its column.
    bool insideRow(qint64 mark, qint64 row, qint64* col) const;
    qint64 shown() const { return m_n; }

private:
    const LogText& m_text;
    const EventMarks& m_marks;
    qint64 m_n;
};

} // namespace fw
