/*
 * Turns a stream of bytes into rows of float values, one row for each text line that holds a
 * number. feed() cuts the stream into lines and keeps an unfinished one for the next call;
 * endLine() has it parsed, either by the built-in field rules or by a regular expression, and
 * updates the counts. Both ways hand their fields to takeField(), which reads the number and asks
 * seriesOf() for its column. Columns are given out in order of first appearance and last until
 * reset().
 */
#include "lineparser.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plot {

namespace {

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == ';'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The word must be given in lower case, as only the text is lowered.
bool StartsWithWord(const char* s, qsizetype n, const char* word)
{
    const qsizetype w = qsizetype(std::strlen(word));
    if (n < w)
        return false;
    for (qsizetype i = 0; i < w; ++i)
        if (Lower(s[i]) != word[i])
            return false;
    // "info" is a word, not inf with a unit.
    return n == w || !IsLetter(s[w]);
}

// For a mantissa and exponent past a double's range: whether it is too
// large (else it is too small, and reads as 0).
bool TooLarge(const char* s, const char* end)
{
    // Finds the power of ten of the first digit that is not 0; its sign gives the answer, as the
    // value is known to be far from 1.
    qsizetype integerDigits = 0, zerosAfterPoint = 0;
    bool seenNonZero = false, afterPoint = false;
    const char* p = s;
    for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (!afterPoint) {
            if (*p != '0' || seenNonZero) {
                seenNonZero = true;
                ++integerDigits;
            }
        } else if (!seenNonZero) {
            if (*p == '0')
                ++zerosAfterPoint;
            else
                seenNonZero = true;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        // The cap keeps a long run of exponent digits from overflowing.
        for (; p < end && IsDigit(*p); ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000ll);
        if (negative)
            exponent = -exponent;
    }
    // "123e400" gives 3 - 1 + 400 = 402, too large; "0.001e-400" gives -400 - 2 - 1 = -403, too
    // small.
    const long long magnitude = integerDigits > 0 ? integerDigits - 1 + exponent : exponent - zerosAfterPoint - 1;
    return magnitude > 0;
}

} // namespace

// Returns false when the text does not start with a number. NaN, infinity and values too large for
// a float return true with *finite false and leave *value unset. Text after the number is ignored,
// so "12.5V" reads as 12.5.
bool ReadNumber(const char* s, qsizetype n, float* value, bool* finite)
{
    const char* p = s;
    const char* end = s + n;
    bool negative = false;
    // The sign is taken here because from_chars accepts no plus; it is applied at the end.
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p < end && (*p == 'n' || *p == 'N' || *p == 'i' || *p == 'I')
        && (StartsWithWord(p, end - p, "nan") || StartsWithWord(p, end - p, "inf")
            || StartsWithWord(p, end - p, "infinity"))) {
        *finite = false;
        return true;
    }
    // A digit, or a point and a digit: "-" and "." alone are no numbers.
    if (!(p < end && (IsDigit(*p) || (*p == '.' && p + 1 < end && IsDigit(p[1])))))
        return false;
    // Most fields are a few digits with a point: read here, exactly (an
    // integer below 2^53 over a power of ten up to 10^15 rounds once).
    {
        static const double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* q = p;
        quint64 m = 0;
        int digits = 0, decimals = -1;
        for (; q < end && digits <= 15; ++q) {
            if (IsDigit(*q)) {
                m = m * 10 + quint64(*q - '0');
                ++digits;
                if (decimals >= 0)
                    ++decimals;
            } else if (*q == '.' && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        const bool exponent = q < end && (*q == 'e' || *q == 'E');
        // "-3.25" gives m = 325 and decimals = 2, so 325 / 100, then negated. A sixteenth digit or
        // an exponent leaves the work to from_chars below.
        if (digits <= 15 && !exponent && (q == end || !IsDigit(*q))) {
            const double d = decimals > 0 ? double(m) / kTens[decimals] : double(m);
            *value = float(negative ? -d : d);
            *finite = true;
            return true;
        }
    }
    double d = 0;
    const std::from_chars_result r = std::from_chars(p, end, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        if (TooLarge(p, r.ptr)) {
            *finite = false;
            return true;
        }
        // Too small for a double: reads as 0 and still counts as a number.
        d = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    // A double can hold 1e39 but a float cannot, so such a value is reported as not finite.
    if (std::fabs(d) > double(FLT_MAX)) {
        *finite = false;
        return true;
    }
    *value = float(negative ? -d : d);
    *finite = true;
    return true;
}

LineParser::LineParser() = default;

// The pattern is compiled and checked in a local object first, so a bad one leaves the former
// rules in force. An empty pattern leaves the expression empty, which parseLine() takes as the
// sign to use the built-in rules.
bool LineParser::setRules(const ParseRules& rules, QString* error)
{
    QRegularExpression re;
    if (!rules.pattern.isEmpty()) {
        re.setPattern(rules.pattern);
        if (!re.isValid()) {
            if (error)
                *error = re.errorString();
            return false;
        }
        re.optimize();
    }
    m_rules = rules;
    m_regex = re;
    // Positions may now mean other series.
    m_positionSeries.clear();
    return true;
}

// Forgets the series and any unfinished line but keeps the rules. Column numbers handed out before
// no longer hold.
void LineParser::reset()
{
    m_names.clear();
    m_nameBytes.clear();
    m_positionSeries.clear();
    m_counts = ParseCounts();
    m_partial.clear();
    m_dropping = false;
    m_afterCr = false;
}

// Returns the column of a field, -1 when all kMaxSeries are in use, or -2 when the field is not
// among the chosen ones. Positions count from 1 and matter only when there is no name.
int LineParser::seriesOf(const char* name, qsizetype n, int position)
{
    QByteArray key;
    if (n > 0) {
        for (size_t s = 0; s < m_nameBytes.size(); ++s)
            if (m_nameBytes[s].size() == n && std::memcmp(m_nameBytes[s].constData(), name, size_t(n)) == 0)
                return int(s);
        key = QByteArray(name, n);
    } else {
        if (size_t(position) <= m_positionSeries.size() && m_positionSeries[size_t(position - 1)] >= 0)
            return m_positionSeries[size_t(position - 1)];
        // A position is named by its number, so the second bare value and a field called "2" share
        // a series.
        key = QByteArray::number(position);
    }
    if (!m_rules.fields.isEmpty() && !m_rules.fields.contains(QString::fromLatin1(key)))
        return -2;  // not chosen
    int series = -1;
    for (size_t s = 0; s < m_nameBytes.size(); ++s)
        if (m_nameBytes[s] == key)
            series = int(s);
    if (series < 0) {
        if (m_names.size() >= kMaxSeries)
            return -1;
        series = int(m_names.size());
        // Both lists grow together, as one index serves them both.
        m_names << QString::fromLatin1(key);
        m_nameBytes.push_back(key);
    }
    if (n == 0) {
        // Positions not met yet are filled with -1: if position 3 comes first, the list becomes
        // -1, -1, series.
        if (m_positionSeries.size() < size_t(position))
            m_positionSeries.resize(size_t(position), -1);
        m_positionSeries[size_t(position - 1)] = series;
    }
    return series;
}

// Returns false only when the text is no number, so the caller may try it as something else. True
// means the field is used up, even if it was not stored.
bool LineParser::takeField(const char* name, qsizetype nameLen, int position, const char* num, qsizetype numLen,
                           Row& row, int& taken)
{
    float v = 0;
    bool finite = false;
    if (!ReadNumber(num, numLen, &v, &finite))
        return false;
    if (!finite) {
        ++m_counts.nonFinite;
        return true;
    }
    // A position's series is known once seen; a choice of fields leaves
    // the others out without counting them.
    const int series = seriesOf(name, nameLen, position);
    if (series == -2)
        return true;
    // NaN marks a free column, so a series named twice in a line keeps its first value and the
    // second is counted as overflow. The test for a negative series must come first, as it guards
    // the subscript.
    if (series < 0 || taken >= kMaxSeries || !std::isnan(row.values[series])) {
        ++m_counts.overflowFields;
        return true;
    }
    row.values[series] = v;
    ++taken;
    return true;
}

// Reads bare numbers by position and named ones as "a=1", "a= 1", "a =1" or "a = 1", with a colon
// likewise. In "temp: 21.5, 3 rpm=900", "temp:" waits for 21.5, 3 becomes position 1 and rpm gets
// 900; named values do not use up a position.
bool LineParser::parseByRules(const char* line, qsizetype n, Row& row)
{
    int taken = 0;
    int position = 0;
    const char* word = nullptr;  // the last word, a name if "=" or ":" follows
    qsizetype wordLen = 0;
    const char* pending = nullptr;  // a name whose value is the next field
    qsizetype pendingLen = 0;
    for (qsizetype i = 0; i < n;) {
        while (i < n && IsSeparator(line[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !IsSeparator(line[i]))
            ++i;
        const char* t = line + start;
        const qsizetype len = i - start;

        if (pending) {
            const char* name = pending;
            // Cleared before the attempt: in "a= b=2" the field "b=2" is no number for a, and goes
            // on below as a name and value of its own.
            pending = nullptr;
            word = nullptr;
            if (takeField(name, pendingLen, 0, t, len, row, taken))
                continue;
        }
        if ((t[0] == '=' || t[0] == ':') && word) {
            if (len == 1) {
                pending = word;
                pendingLen = wordLen;
            } else {
                takeField(word, wordLen, 0, t + 1, len - 1, row, taken);
            }
            word = nullptr;
            continue;
        }
        if (IsLetter(t[0])) {
            qsizetype k = 1;
            while (k < len && t[k] != '=' && t[k] != ':')
                ++k;
            if (k < len) {
                if (k + 1 == len) {
                    pending = t;
                    pendingLen = k;
                } else {
                    takeField(t, k, 0, t + k + 1, len - k - 1, row, taken);
                }
                word = nullptr;
                continue;
            }
            // NaN and inf hold their position, as the numbers around them do.
            if (takeField(nullptr, 0, position + 1, t, len, row, taken)) {
                word = nullptr;
                ++position;
                continue;
            }
            // Kept for the next field only. In "speed 12" no sign follows, so 12 counts as
            // position 1.
            word = t;
            wordLen = len;
            continue;
        }
        word = nullptr;
        // Not a number: ignored, its place not counted.
        if (takeField(nullptr, 0, position + 1, t, len, row, taken))
            ++position;
    }
    return taken > 0;
}

bool LineParser::parseByPattern(const char* line, qsizetype n, Row& row)
{
    // Latin-1 maps each byte to one character, so the captures turn back into the same bytes.
    const QString text = QString::fromLatin1(line, n);
    const QRegularExpressionMatch m = m_regex.match(text);
    if (!m.hasMatch())
        return false;
    // Without groups the pattern only picks out the part of the line that the built-in rules then
    // read.
    if (m_regex.captureCount() == 0) {
        const QByteArray whole = m.captured(0).toLatin1();
        return parseByRules(whole.constData(), whole.size(), row);
    }
    const QStringList groupNames = m_regex.namedCaptureGroups();
    int taken = 0;
    for (int g = 1; g <= m_regex.captureCount(); ++g) {
        // A group that took no part in the match is skipped, and the later ones keep their numbers
        // as positions.
        if (m.capturedStart(g) < 0)
            continue;
        const QByteArray num = m.captured(g).toLatin1();
        const QByteArray name = g < groupNames.size() ? groupNames[g].toLatin1() : QByteArray();
        takeField(name.constData(), name.size(), g, num.constData(), num.size(), row, taken);
    }
    return taken > 0;
}

bool LineParser::parseLine(const char* line, qsizetype n, Row& row)
{
    // Every column starts as NaN, meaning no value; takeField() and the count in endLine() depend
    // on it.
    for (float& v : row.values)
        v = std::numeric_limits<float>::quiet_NaN();
    return m_regex.pattern().isEmpty() ? parseByRules(line, n, row) : parseByPattern(line, n, row);
}

void LineParser::endLine(const char* line, qsizetype n, std::vector<Row>& rows)
{
    // The row is built in place at the end of the list and taken off again if the line gave no
    // value.
    rows.emplace_back();
    Row& row = rows.back();
    if (parseLine(line, n, row)) {
        ++m_counts.lines;
        for (float v : row.values)
            m_counts.values += !std::isnan(v);
    } else {
        rows.pop_back();
        ++m_counts.emptyLines;
    }
}

// Accepts pieces cut anywhere. Lines end with CR, LF or CR LF, and what follows the last end waits
// in m_partial.
void LineParser::feed(const char* data, qsizetype n, std::vector<Row>& rows)
{
    qsizetype i = 0;
    while (i < n) {
        qsizetype e = i;
        while (e < n && data[e] != '\r' && data[e] != '\n')
            ++e;
        // A line whole in these bytes is parsed where it is.
        const bool whole = e < n && m_partial.isEmpty() && !m_dropping && e - i <= kMaxLineBytes;
        if (e > i) {
            m_afterCr = false;
            if (!m_dropping && !whole) {
                // A line over the limit is counted once, and its bytes are skipped until its end
                // arrives.
                if (m_partial.size() + (e - i) > kMaxLineBytes) {
                    m_dropping = true;
                    ++m_counts.longLines;
                    m_partial.clear();
                } else {
                    m_partial.append(data + i, e - i);
                }
            }
        }
        if (e >= n)
            break;
        const bool cr = data[e] == '\r';
        // An LF directly after a CR ends nothing, even if it comes in the next call: "1\r" and
        // then "\n2\n" give two lines, without an empty one between them.
        if (cr || !m_afterCr) {
            if (m_dropping) {
                m_dropping = false;
            } else if (whole) {
                endLine(data + i, e - i, rows);
            } else {
                endLine(m_partial.constData(), m_partial.size(), rows);
                m_partial.clear();
            }
        }
        m_afterCr = cr;
        i = e + 1;
    }
}

} // namespace plot
