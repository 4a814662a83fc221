/*
 * Turns the quick-send list into text and back, and reads and writes it as a file. Reading splits
 * the bytes into lines, and ParseLine() moves one cursor through each line from tick to content; a
 * bad line becomes a numbered problem and the rest still load. Writing emits the same fields in
 * the same order, so ParseLine() and FormatQuickList() have to change together. The same goes for
 * EscapeQuickText() and UnescapeQuickText(), which keep an entry on one line.
 */
#include "quicklistfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Each line has to begin with '#', or ParseQuickList() would report it as a bad entry when the
// file is loaded again.
constexpr char kHeader[] =
    "# Lumeo 发送列表：每行一条\n"
    "# [x] 参加序列 / [ ] 不参加，text 文本 / hex 十六进制，行尾 none|cr|lf|crlf，延时（毫秒），| 之后是内容\n"
    "# 内容中 \\r \\n \\t \\\\ 分别是回车、换行、制表符和反斜杠\n";

// Serves both directions: ParseLine() looks up the name, FormatQuickList() the value. A new line
// end needs a row here to survive saving and loading.
const struct {
    const char* name;
    LineEnd end;
} kLineEnds[] = {{"none", LineEnd::None}, {"cr", LineEnd::Cr}, {"lf", LineEnd::Lf}, {"crlf", LineEnd::CrLf}};

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

void SkipBlanks(QStringView line, qsizetype* at)
{
    while (*at < line.size() && IsBlank(line[*at]))
        ++*at;
}

// The next run of non-blanks, stopping before a '|'.
QStringView Word(QStringView line, qsizetype* at)
{
    SkipBlanks(line, at);
    const qsizetype start = *at;
    // Stopping at '|' lets "500|AT" read as the pause 500 with no blank between. The result is
    // empty at the end of the line or right before a '|', which callers report as a missing field.
    while (*at < line.size() && !IsBlank(line[*at]) && line[*at] != u'|')
        ++*at;
    return line.mid(start, *at - start);
}

bool Is(QStringView word, const char* name)
{
    return word.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
}

QString Quoted(QStringView word) { return QStringLiteral("“%1”").arg(word.toString()); }

// One entry's line; false with the reason.
bool ParseLine(QStringView line, QuickSendEntry* entry, QString* why)
{
    // The cursor for the whole line; each step below leaves it just past what it read.
    qsizetype at = 0;
    SkipBlanks(line, &at);
    const QStringView rest = line.mid(at);
    if (rest.startsWith(u"[x]", Qt::CaseInsensitive)) {
        entry->inSequence = true;
        at += 3;
    } else if (rest.startsWith(u"[ ]")) {
        // The tick is not written here, so the entry has to come in with inSequence false, as a
        // fresh one does.
        at += 3;
    } else if (rest.startsWith(u"[]")) {
        at += 2;
    } else {
        *why = QStringLiteral("开头应是 [x] 或 [ ]");
        return false;
    }

    const QStringView format = Word(line, &at);
    if (Is(format, "text")) {
        entry->how.hex = false;
    } else if (Is(format, "hex")) {
        entry->how.hex = true;
    } else {
        *why = format.isEmpty() ? QStringLiteral("缺少格式（text 或 hex）")
                                : QStringLiteral("格式%1无效，只能是 text 或 hex").arg(Quoted(format));
        return false;
    }

    const QStringView end = Word(line, &at);
    bool known = false;
    for (const auto& e : kLineEnds) {
        if (Is(end, e.name)) {
            entry->how.lineEnd = e.end;
            known = true;
        }
    }
    if (!known) {
        *why = end.isEmpty() ? QStringLiteral("缺少行尾（none、cr、lf 或 crlf）")
                             : QStringLiteral("行尾%1无效，只能是 none、cr、lf 或 crlf").arg(Quoted(end));
        return false;
    }

    const QStringView delay = Word(line, &at);
    if (delay.isEmpty()) {
        *why = QStringLiteral("缺少延时（毫秒）");
        return false;
    }
    if (!ParseDelay(delay.toString(), &entry->delayMs, why))
        return false;

    SkipBlanks(line, &at);
    // The end is tested first, since reading line[at] there would be out of range.
    if (at >= line.size() || line[at] != u'|') {
        *why = at >= line.size() ? QStringLiteral("缺少“|”和要发送的内容")
                                 : QStringLiteral("延时之后应是“|”，而不是%1").arg(Quoted(Word(line, &at)));
        return false;
    }
    ++at;
    // Further blanks belong to the content: "|  AT" gives " AT". Blanks at the end of the line are
    // kept as well.
    if (at < line.size() && line[at] == u' ')
        ++at;  // the one space that belongs to the separator
    if (!UnescapeQuickText(line.mid(at), &entry->text, why))
        return false;
    // The pause is already known to be in range; what this can still catch is hex content that
    // does not parse, so that it is reported with its line.
    const QString problem = QuickSendEntryProblem(*entry);
    if (!problem.isEmpty()) {
        *why = problem;
        return false;
    }
    return true;
}

} // namespace

QString EscapeQuickText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        // Doubling the backslash keeps the way back exact: a typed backslash and n become \\n,
        // which does not read as a line feed.
        case u'\\':
            out += QLatin1StringView("\\\\");
            break;
        case u'\r':
            out += QLatin1StringView("\\r");
            break;
        case u'\n':
            out += QLatin1StringView("\\n");
            break;
        case u'\t':
            out += QLatin1StringView("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool UnescapeQuickText(QStringView text, QString* out, QString* why)
{
    out->clear();
    out->reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out->append(text[i]);
            continue;
        }
        // A backslash at the very end gives a null character here, which falls to the default case
        // and picks the first message.
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        switch (next.unicode()) {
        case u'\\':
            out->append(u'\\');
            break;
        case u'r':
            out->append(u'\r');
            break;
        case u'n':
            out->append(u'\n');
            break;
        case u't':
            out->append(u'\t');
            break;
        default:
            if (why)
                *why = next.isNull() ? QStringLiteral("内容以单个反斜杠结尾（反斜杠本身写作 \\\\）")
                                     : QStringLiteral("内容中的“\\%1”不是可用的转义（只有 \\r \\n \\t \\\\）")
                                           .arg(next);
            // What was decoded before the bad escape stays in *out, so a caller has to go by the
            // result.
            return false;
        }
        // Steps over the escape's second character; the loop itself steps over the backslash.
        ++i;
    }
    return true;
}

QuickListRead ParseQuickList(const QByteArray& data)
{
    QuickListRead read;
    QByteArrayView rest(data);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);  // a byte-order mark some editors write
    int number = 0;
    while (!rest.isEmpty()) {
        // Comments, blank lines and bad lines count too, so the number matches what an editor
        // shows.
        ++number;
        // Splitting before decoding works because in UTF-8 a 0x0A byte is never part of a longer
        // character. Bad bytes thus spoil only their own line.
        const qsizetype nl = rest.indexOf('\n');
        QByteArrayView raw = nl >= 0 ? rest.first(nl) : rest;
        rest = nl >= 0 ? rest.sliced(nl + 1) : QByteArrayView();
        if (raw.endsWith('\r'))
            raw.chop(1);  // written on Windows
        // Stateless makes a character cut off at the end of the line an error instead of something
        // to finish in a later call.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decode(raw);
        if (decode.hasError()) {
            read.problems.append({number, QStringLiteral("不是 UTF-8 文本")});
            continue;
        }
        // Trimming only serves to spot blank and comment lines; ParseLine() gets the full line, as
        // blanks at its end are content.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        QuickSendEntry entry;
        QString why;
        // Parsing comes before the size check, so a malformed line past the limit is reported with
        // its own fault and not as surplus.
        if (!ParseLine(line, &entry, &why)) {
            read.problems.append({number, why});
        } else if (read.entries.size() >= QuickSendList::kMaxEntries) {
            read.problems.append({number, QStringLiteral("超过 %1 条，未载入").arg(QuickSendList::kMaxEntries)});
        } else {
            read.entries.append(entry);
        }
    }
    return read;
}

QByteArray FormatQuickList(const QList<QuickSendEntry>& entries)
{
    QByteArray out(kHeader);
    for (const QuickSendEntry& e : entries) {
        const char* end = "none";
        for (const auto& le : kLineEnds)
            if (le.end == e.how.lineEnd)
                end = le.name;
        // The fields are padded to line up in columns, as in "[x] hex  crlf 500  | 01 02 FF". One
        // arg() call fills all five, so a "%1" inside the content stays as it is.
        out += QStringLiteral("%1 %2 %3 %4 | %5\n")
                   .arg(QLatin1StringView(e.inSequence ? "[x]" : "[ ]"),
                        QLatin1StringView(e.how.hex ? "hex " : "text"),
                        QStringLiteral("%1").arg(QLatin1StringView(end), -4),
                        QStringLiteral("%1").arg(e.delayMs, -4), EscapeQuickText(e.text))
                   .toUtf8();
    }
    return out;
}

// Bad lines do not make this fail: it returns true and leaves them in out->problems for the caller
// to show.
bool LoadQuickListFile(const QString& path, QuickListRead* out, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    // A send list is a few lines; a file far larger is not one.
    constexpr qint64 kLargest = 4 * 1024 * 1024;
    if (file.size() > kLargest) {
        *why = QStringLiteral("文件大于 4 MiB，不像发送列表");
        return false;
    }
    const QByteArray data = file.read(kLargest + 1);
    // A failed read can look like a short file, so the error state is what tells them apart.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    *out = ParseQuickList(data);
    return true;
}

bool SaveQuickListFile(const QString& path, const QList<QuickSendEntry>& entries, QString* why)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file in place.
    file.write(FormatQuickList(entries));
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

QString DescribeQuickListProblems(const QList<QuickListProblem>& problems, int shown)
{
    QStringList lines;
    for (const QuickListProblem& p : problems) {
        // With 5 problems and shown 2, two are listed and the last line says 3 more.
        if (shown > 0 && lines.size() == shown) {
            lines << QStringLiteral("……另有 %1 行").arg(problems.size() - shown);
            break;
        }
        lines << QStringLiteral("第 %1 行：%2").arg(p.line).arg(p.reason);
    }
    return lines.join(u'\n');
}
