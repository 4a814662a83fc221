// Received bytes to rows of numbers: lines split at CR, LF or CR LF, each
// line split into fields, each field a series. Runs on the plot's worker;
// knows no window.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace plot {

// At most this many series, and this many fields taken from one line.
constexpr int kMaxSeries = 16;
// A line longer than this is dropped whole, up to its end.
constexpr int kMaxLineBytes = 64 * 1024;

// How lines are read; an empty `fields` keeps every field, else only the
// listed ones (names, or positions "1", "2", ...). An empty `pattern`
// reads fields by the rules of the line; else only lines it matches
// count, each capture group one field (named groups by their name,
// others by their number), or the whole match read by the rules when
// the pattern has no group.
struct ParseRules {
    QStringList fields;
    QString pattern;
};

// What was skipped, counted so that the window can say so.
struct ParseCounts {
    qint64 lines = 0;         // lines that added a row
    qint64 values = 0;        // numbers kept
    qint64 emptyLines = 0;    // ended lines that added nothing (CR LF's LF is no line)
    qint64 nonFinite = 0;     // NaN, inf and numbers out of a float's range
    qint64 overflowFields = 0;// fields past the sixteenth, or of a seventeenth series
    qint64 longLines = 0;     // lines past kMaxLineBytes, dropped
};

// One parsed row: a value for each series (NaN for none).
struct Row {
    float values[kMaxSeries];
};

class LineParser {
public:
    LineParser();

    // Replaces the rules; false (and the old rules kept) for a pattern
    // that does not compile, with its error in *error.
    bool setRules(const ParseRules& rules, QString* error = nullptr);
    const ParseRules& rules() const { return m_rules; }

    // Feeds received bytes; every line they end is appended to `rows`.
    // A line's start may have come in an earlier call.
    void feed(const char* data, qsizetype n, std::vector<Row>& rows);

    // The series in the order they first appeared.
    const QStringList& seriesNames() const { return m_names; }
    const ParseCounts& counts() const { return m_counts; }

    // Parses one line without its end; false when it adds no row.
    bool parseLine(const char* line, qsizetype n, Row& row);

    // Forgets the series, the counts and a part line; keeps the rules.
    void reset();

private:
    int seriesOf(const char* name, qsizetype n, int position);
    bool takeField(const char* name, qsizetype nameLen, int position, const char* num, qsizetype numLen,
                   Row& row, int& taken);
    bool parseByRules(const char* line, qsizetype n, Row& row);
    bool parseByPattern(const char* line, qsizetype n, Row& row);
    void endLine(const char* line, qsizetype n, std::vector<Row>& rows);

    ParseRules m_rules;
    QRegularExpression m_regex;
    QStringList m_names;
    std::vector<QByteArray> m_nameBytes;
    std::vector<int> m_positionSeries;  // position - 1 → series, or -1 when unseen
    ParseCounts m_counts;
    QByteArray m_partial;   // a line not yet ended
    bool m_dropping = false;// within a line past the bound
    bool m_afterCr = false; // an LF next ends nothing
};

// The number a field starts with: an optional sign, digits with an
// optional point, an optional exponent; what follows is a unit and
// ignored ("3.3V" is 3.3). NaN and inf (as text, or past a float's
// range) give *finite = false. False when the field is no number.
bool ReadNumber(const char* s, qsizetype n, float* value, bool* finite);

} // namespace plot
