// The log area's text model against a plain reference: storage across
// chunk boundaries and encodings, lines (CR LF, LF, CR, also split between
// appends), display columns with tabs, and rows wrapped at word boundaries
// (also when laid out again in slices for a new width).
#include "logarea.h"

#include <QRandomGenerator>
#include <QtTest>
#include <vector>

using fw::LogText;

namespace {

struct RefLine {
    qint64 start, end, next;   // next = -1 for the last line
};

std::vector<RefLine> RefLines(const QString& s)
{
    std::vector<RefLine> lines;
    qint64 start = 0;
    for (qint64 i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            const qint64 end = i;
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
            lines.push_back({start, end, i + 1});
            start = i + 1;
        }
    }
    lines.push_back({start, s.size(), -1});
    return lines;
}

qint64 RefCol(const QString& s, qint64 from, qint64 to)
{
    qint64 col = 0;
    for (qint64 i = from; i < to; ++i)
        col = s[i] == u'\t' ? (col / 8 + 1) * 8 : col + 1;
    return col;
}

bool Blank(QChar c) { return c == u' ' || c == u'\t'; }

// Columns of [from, to) as one row shows them: a tab ends at the next stop,
// at most at the row's end, and takes one column at least.
qint64 RowWidth(const QString& s, qint64 from, qint64 to, qint64 cols)
{
    qint64 col = 0;
    for (qint64 i = from; i < to; ++i)
        col = s[i] == u'\t' ? std::max(col + 1, std::min((col / 8 + 1) * 8, cols)) : col + 1;
    return col;
}

// Every row of t in order, checked against what word wrapping means:
// the rows give back the text, none is wider than cols, a row ends at its
// line's end, after a blank, or (full) inside a word wider than a row, and
// a row that ended after a blank could not have taken the next word too.
std::vector<qint64> CheckedRowStarts(const LogText& t, const QString& s, qint64 cols)
{
    std::vector<qint64> starts;
    const std::vector<RefLine> ref = RefLines(s);
    LogText::Row r = t.rowAt(0);
    QString joined;
    size_t line = 0;
    for (qint64 i = 0;; ++i) {
        starts.push_back(r.start);
        if (r.index != i || r.line.start != ref[line].start || r.start < r.line.start)
            return {};
        const qint64 next = r.next < 0 ? s.size() : r.next;
        joined += t.mid(r.start, next);
        if (RowWidth(s, r.start, r.end, cols) > cols)
            return {};
        if (!r.lastOfLine()) {
            const qint64 b = r.end;
            // Word ends and starts are only looked for as far as they matter.
            qint64 wordEnd = b;
            while (wordEnd < ref[line].end && wordEnd - b <= cols && !Blank(s[wordEnd]))
                ++wordEnd;
            if (Blank(s[b - 1])) {
                // The next word, with the blank after it, did not fit.
                const qint64 with = wordEnd + (wordEnd < ref[line].end ? 1 : 0);
                if (wordEnd - b <= cols && RowWidth(s, r.start, with, cols) <= cols)
                    return {};
            } else {
                // Otherwise only a full row ends before a blank or inside a
                // word, and inside only a word wider than a row.
                const bool full = RowWidth(s, r.start, b + 1, cols) > cols
                                  || (s[b].isLowSurrogate() && RowWidth(s, r.start, b + 2, cols) > cols);
                qint64 wordStart = b;
                while (wordStart > r.start && wordEnd - wordStart <= cols && !Blank(s[wordStart - 1]))
                    --wordStart;
                if (!full || (!Blank(s[b]) && wordStart > r.start && wordEnd - wordStart <= cols))
                    return {};
            }
        } else {
            ++line;
        }
        if (!t.nextRow(r))
            break;
    }
    if (joined != s || qint64(starts.size()) != t.rowCount() || line != ref.size())
        return {};
    return starts;
}

// Text of the given kinds of units, in runs like received data.
QString RandomText(QRandomGenerator& rng, qint64 n, bool wide, bool tabs)
{
    QString s;
    s.reserve(n);
    while (s.size() < n) {
        const int k = int(rng.bounded(100));
        if (k < 6)
            s += u'\r';
        else if (k < 12)
            s += u'\n';
        else if (k < 16)
            s += QStringLiteral("\r\n");
        else if (k < 20 && tabs)
            s += u'\t';
        else if (k < 21 && wide)
            s += QChar(char16_t(0x100 + rng.bounded(0x3000)));
        else if (k < 23)   // a long run, sometimes past a row or a chunk
            s += QString(int(rng.bounded(k == 21 ? 70000 : 300)), QChar(u'a' + rng.bounded(26)));
        else if (k < 25)   // other codes below and just above CR: one column each
            s += QChar(char16_t(1 + rng.bounded(0x1F)));
        else
            s += QChar(char16_t(0x20 + rng.bounded(0xE0)));
    }
    return s;
}

void AppendInPieces(LogText& t, const QString& s, QRandomGenerator& rng)
{
    qint64 i = 0;
    while (i < s.size()) {
        // Small pieces split CR LF often; big ones cross chunks at once.
        const qint64 n = rng.bounded(4) == 0 ? 1 + rng.bounded(3) : 1 + rng.bounded(5000);
        t.append(QStringView(s).mid(i, n));
        i += n;
    }
}

} // namespace

class LogTextTest : public QObject {
    Q_OBJECT

    // Compares everything the model answers with the reference.
    void checkAgainstReference(const LogText& t, const QString& s, QRandomGenerator& rng)
    {
        QCOMPARE(t.size(), s.size());
        QCOMPARE(t.mid(0, t.size()), s);
        for (int k = 0; k < 50 && !s.isEmpty(); ++k) {
            const qint64 a = rng.bounded(s.size()), b = a + rng.bounded(200000);
            QCOMPARE(t.mid(a, b), s.mid(a, b - a));
            QCOMPARE(t.at(a), s[a].unicode());
        }
        const std::vector<RefLine> ref = RefLines(s);
        QCOMPARE(t.lineCount(), qint64(ref.size()));
        LogText::Line l = t.line(0);
        for (size_t i = 0; i < ref.size(); ++i) {
            QCOMPARE(l.index, qint64(i));
            QCOMPARE(l.start, ref[i].start);
            QCOMPARE(l.end, ref[i].end);
            QCOMPARE(l.next, ref[i].next);
            QCOMPARE(t.widthOf(l), RefCol(s, ref[i].start, ref[i].end));
            const bool more = t.nextLine(l);
            QCOMPARE(more, i + 1 < ref.size());
        }
        for (int k = 0; k < 300; ++k) {
            const size_t i = rng.bounded(quint32(ref.size()));
            const RefLine& r = ref[i];
            const LogText::Line byIndex = t.line(qint64(i));
            QCOMPARE(byIndex.start, r.start);
            const qint64 pos = r.start + rng.bounded(quint32(std::max<qint64>(1, (r.next < 0 ? s.size() : r.next) - r.start + 1)));
            if (pos <= s.size() && (r.next < 0 || pos < r.next)) {
                const LogText::Line byPos = t.lineAt(pos);
                QCOMPARE(byPos.index, qint64(i));
            }
            // Columns of a boundary, and back.
            const qint64 p = r.start + rng.bounded(quint32(r.end - r.start + 1));
            const qint64 col = t.colAt(byIndex, p);
            QCOMPARE(col, RefCol(s, r.start, p));
            QCOMPARE(t.posAtCol(byIndex, col), p);
            LogText::Line back = byIndex;
            if (i > 0) {
                QVERIFY(t.prevLine(back));
                QCOMPARE(back.start, ref[i - 1].start);
            } else {
                QVERIFY(!t.prevLine(back));
            }
        }
    }

    // Rows at a width: sound, found by number and by position, and the
    // same as rows laid out for that width from the start.
    void checkRows(LogText& t, const QString& s, qint64 cols, QRandomGenerator& rng)
    {
        t.setColumns(cols);
        t.finishWrap();
        QCOMPARE(t.columns(), cols);
        const std::vector<qint64> starts = CheckedRowStarts(t, s, cols);
        QVERIFY2(!starts.empty(), qPrintable(QStringLiteral("unsound rows at %1 columns").arg(cols)));
        for (int k = 0; k < 200; ++k) {
            const qint64 i = rng.bounded(quint32(starts.size()));
            QCOMPARE(t.rowAt(i).start, starts[size_t(i)]);
            const qint64 end = size_t(i) + 1 < starts.size() ? starts[size_t(i) + 1] : s.size() + 1;
            const qint64 pos = starts[size_t(i)] + rng.bounded(quint32(end - starts[size_t(i)]));
            if (pos <= s.size() && (pos < end || end > s.size()))
                QCOMPARE(t.rowOf(pos).index, i);
        }
        LogText fresh;
        fresh.setColumns(cols);
        fresh.append(s);
        QCOMPARE(fresh.rowCount(), t.rowCount());
        QCOMPARE(CheckedRowStarts(fresh, s, cols), starts);
    }

private slots:
    void emptyText()
    {
        LogText t;
        QCOMPARE(t.size(), 0);
        QCOMPARE(t.lineCount(), 1);
        QCOMPARE(t.rowCount(), 1);
        const LogText::Line l = t.line(0);
        QCOMPARE(l.start, 0);
        QCOMPARE(l.end, 0);
        QCOMPARE(l.next, -1);
        QCOMPARE(t.rowAt(0).line.index, 0);
        QCOMPARE(t.rowAt(0).next, -1);
        QCOMPARE(t.mid(0, 10), QString());
    }

    // Line breaks, each appended whole and split into single units.
    void lineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("crlf") << QStringLiteral("A\r\nB") << 2;
        QTest::newRow("cr") << QStringLiteral("A\rB") << 2;
        QTest::newRow("lf") << QStringLiteral("A\nB") << 2;
        QTest::newRow("lf cr") << QStringLiteral("\n\r") << 3;
        QTest::newRow("cr cr lf") << QStringLiteral("\r\r\n") << 3;
        QTest::newRow("crlf crlf") << QStringLiteral("\r\n\r\n") << 3;
        QTest::newRow("trailing cr") << QStringLiteral("A\r") << 2;
        QTest::newRow("no break") << QStringLiteral("ABC") << 1;
    }
    void lineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        LogText whole, units;
        whole.append(text);
        for (QChar c : text)
            units.append(QStringView(&c, 1));
        for (LogText* t : {&whole, &units}) {
            QCOMPARE(t->lineCount(), qint64(lines));
            QCOMPARE(t->rowCount(), qint64(lines));
            QCOMPARE(t->mid(0, t->size()), text);
        }
    }

    // A CR that ends one append and the LF that starts the next are one
    // break, also when they fall on either side of a chunk boundary.
    void crlfAcrossAppendsAndChunks_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::newRow("small") << qint64(5);
        QTest::newRow("cr last of chunk") << LogText::kChunkSize - 1;
        QTest::newRow("lf last of chunk") << LogText::kChunkSize - 2;
        QTest::newRow("cr first of chunk") << LogText::kChunkSize;
    }
    void crlfAcrossAppendsAndChunks()
    {
        QFETCH(qint64, before);
        LogText t;
        const QString head(before, u'x');
        t.append(head);
        t.append(u"\r");
        QCOMPARE(t.lineCount(), 2);
        t.append(u"\nnext");
        QCOMPARE(t.lineCount(), 2);
        const LogText::Line l = t.line(1);
        QCOMPARE(l.start, before + 2);
        QCOMPARE(t.mid(l.start, l.end), QStringLiteral("next"));
        QCOMPARE(t.line(0).end, before);
        t.setColumns(1 << 20);
        QCOMPARE(t.rowCount(), 2);
    }

    // A unit above U+00FF after Latin-1 text, at chunk boundaries too.
    void wideUnitsKeepEverything_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::newRow("start") << qint64(0);
        QTest::newRow("inside") << qint64(100);
        QTest::newRow("last of chunk") << LogText::kChunkSize - 1;
        QTest::newRow("first of next chunk") << LogText::kChunkSize;
    }
    void wideUnitsKeepEverything()
    {
        QFETCH(qint64, before);
        QString s;
        for (qint64 i = 0; i < before; ++i)
            s += QChar(char16_t(0x20 + i % 0xE0));
        LogText t;
        t.append(s);
        const QString wide = QStringLiteral("\u20AC\r\n\U0001F600\u00FF");
        t.append(wide);
        const QString tail(LogText::kChunkSize + 10, QChar(0xE9));
        t.append(tail);
        QCOMPARE(t.mid(0, t.size()), s + wide + tail);
        QCOMPARE(t.lineCount(), 2);
    }

    // Random texts appended in random pieces, against the reference.
    void randomTexts_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<qint64>("size");
        QTest::newRow("latin-1") << 1u << false << false << qint64(300000);
        QTest::newRow("tabs") << 2u << false << true << qint64(300000);
        QTest::newRow("wide and tabs") << 3u << true << true << qint64(200000);
        QTest::newRow("short") << 4u << true << true << qint64(500);
    }
    void randomTexts()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, wide);
        QFETCH(bool, tabs);
        QFETCH(qint64, size);
        QRandomGenerator rng(seed);
        const QString s = RandomText(rng, size, wide, tabs);
        LogText t;
        t.setColumns(80);
        AppendInPieces(t, s, rng);
        checkAgainstReference(t, s, rng);
        if (QTest::currentTestFailed())
            return;
        // Rows counted while appending equal rows counted afresh.
        qint64 grown = t.rowCount();
        t.setColumns(81);
        t.setColumns(80);
        QCOMPARE(t.rowCount(), grown);
        for (qint64 cols : {1, 3, 7, 8, 9, 80, 4096}) {
            checkRows(t, s, cols, rng);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Storage that another handle grows (the dialog's string): indexing
    // just the new units gives the lines and rows appending gives, and the
    // text stays that very storage.
    void sharedStorageGrownElsewhere_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("wide");
        QTest::newRow("latin-1 and tabs") << 11u << false;
        QTest::newRow("wide and tabs") << 12u << true;
    }
    void sharedStorageGrownElsewhere()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, wide);
        QRandomGenerator rng(seed);
        const QString s = RandomText(rng, 250000, wide, true);
        fw::SharedText member;
        LogText t;
        t.setColumns(80);
        for (qint64 i = 0; i < s.size();) {
            const qint64 n = rng.bounded(4) == 0 ? 1 + rng.bounded(3) : 1 + rng.bounded(5000);
            member.append(QStringView(s).mid(i, n));
            i += n;
            if (rng.bounded(3) == 0)
                continue;  // grown more than once between looks
            QVERIFY(t.share(member));
            QCOMPARE(t.shared().store(), member.store());
        }
        QVERIFY(t.share(member));
        checkAgainstReference(t, s, rng);
        if (QTest::currentTestFailed())
            return;
        for (qint64 cols : {7, 80})
            checkRows(t, s, cols, rng);
    }

    // What does not continue the text is refused; equal units on another
    // store are taken over; the text's own appends never reach the
    // storage's other holders.
    void shareOnlyContinuations()
    {
        LogText t;
        const fw::SharedText first(u"abc\r\n");
        QVERIFY(t.share(first));
        QCOMPARE(t.shared().store(), first.store());
        for (const fw::SharedText& no : {fw::SharedText(u"abd\r\nx"), fw::SharedText(u"abc\r")}) {
            QVERIFY(!t.share(no));
            QCOMPARE(t.shared().store(), first.store());
            QCOMPARE(t.mid(0, t.size()), QStringLiteral("abc\r\n"));
        }
        const fw::SharedText longer(u"abc\r\nmore");
        QVERIFY(t.share(longer));
        QCOMPARE(t.shared().store(), longer.store());
        QCOMPARE(t.lineCount(), 2);
        QCOMPARE(t.line(1).start, 5);

        const fw::SharedText same(u"abc\r\nmore");
        QVERIFY(!t.adopt(fw::SharedText(u"abc\r\nmorf")));
        QCOMPARE(t.shared().store(), longer.store());
        QVERIFY(t.adopt(same));
        QCOMPARE(t.shared().store(), same.store());
        QCOMPARE(t.lineCount(), 2);

        fw::SharedText member(u"one\r");
        t.reset(member);
        QCOMPARE(t.lineCount(), 2);
        t.append(u"\ntwo");
        QCOMPARE(t.lineCount(), 2);
        member.append(u"!");
        QCOMPARE(member.toString(), QStringLiteral("one\r!"));
        QCOMPARE(t.mid(0, t.size()), QStringLiteral("one\r\ntwo"));
        QVERIFY(!t.share(member));
    }

    // One endless line (hex mode), wrapped, with and without tabs.
    void oneLongLine_data()
    {
        QTest::addColumn<bool>("tabs");
        QTest::newRow("plain") << false;
        QTest::newRow("tabs") << true;
    }
    void oneLongLine()
    {
        QFETCH(bool, tabs);
        QString s;
        const QString unit = tabs ? QStringLiteral("41\t42 0 ff ") : QStringLiteral("41 42 0 ff ");
        while (s.size() < 3 * LogText::kChunkSize)
            s += unit;
        LogText t;
        t.setColumns(48);
        QRandomGenerator rng(7);
        AppendInPieces(t, s, rng);
        QCOMPARE(t.lineCount(), 1);
        // Whole tokens a row: 48 columns hold 4 units "41 42 0 ff " (or with
        // the tab) and the rows only ever break after a blank.
        const std::vector<qint64> starts = CheckedRowStarts(t, s, 48);
        QVERIFY(!starts.empty());
        for (size_t i = 1; i < starts.size(); ++i)
            QCOMPARE(s[starts[i] - 1], QChar(u' '));
        QVERIFY(t.rowCount() > s.size() / 48);
        checkRows(t, s, 13, rng);
    }

    // A big text gets a new width in slices: the old rows stay in place
    // until the new ones are complete, text appended meanwhile included.
    void newWidthInSlices()
    {
        QRandomGenerator rng(11);
        QString s = RandomText(rng, LogText::kSyncWrapLimit + 200000, false, true);
        LogText t;
        t.setColumns(80);
        t.append(s);
        const qint64 rows80 = t.rowCount();
        QVERIFY(!t.setColumns(30));
        QVERIFY(t.wrapPending());
        QCOMPARE(t.columns(), 80);
        int slices = 0;
        bool appended = false;
        while (!t.continueWrap(1)) {
            ++slices;
            QCOMPARE(t.columns(), 80);
            if (!appended) {
                const QString more = QStringLiteral("tail words \tand more\r\n") + QString(300, u'q');
                t.append(more);
                s += more;
                appended = true;
                QVERIFY(t.rowCount() > rows80);
            }
        }
        QVERIFY(slices > 0);
        QVERIFY(!t.wrapPending());
        QCOMPARE(t.columns(), 30);
        checkRows(t, s, 30, rng);
        // Back to the width in place: nothing pending.
        QVERIFY(!t.setColumns(80));
        QVERIFY(t.setColumns(30));
        QVERIFY(!t.wrapPending());
    }

    // Only break after break: one line per two units.
    void breaksOnly()
    {
        LogText t;
        QString s;
        for (int i = 0; i < 200000; ++i)
            s += QStringLiteral("\r\n");
        QRandomGenerator rng(9);
        AppendInPieces(t, s, rng);
        QCOMPARE(t.lineCount(), 200001);
        QCOMPARE(t.rowCount(), 200001);
        QCOMPARE(t.line(123456).start, 2 * 123456);
        QCOMPARE(t.lineAt(2 * 123456 + 1).index, 123456);
        QCOMPARE(t.rowAt(200000).line.start, 400000);
        t.setColumns(1);
        t.finishWrap();
        QCOMPARE(t.rowCount(), 200001);
    }

    // Latin-1 text takes one byte a unit (and its line index about two
    // bytes a line); a chunk that got a wide unit takes two.
    void storageIsCompact()
    {
        LogText t;
        QString line = QStringLiteral("0123456789abcdef\r\n");
        QString s;
        while (s.size() < 1 << 20)
            s += line;
        t.append(s);
        const qint64 lines = t.lineCount();
        QVERIFY(t.memoryUse() < t.size() + 3 * lines + LogText::kChunkSize + 4096);
        LogText w;
        w.append(QStringLiteral("\u4E2D"));
        w.append(s);
        QVERIFY(w.memoryUse() >= t.memoryUse() + LogText::kChunkSize);
        QVERIFY(w.memoryUse() < t.memoryUse() + 2 * LogText::kChunkSize);
    }

    void clearStartsOver()
    {
        LogText t;
        t.append(QString(100000, u'a') + QStringLiteral("\r\n\u20ACb\r"));
        t.clear();
        QCOMPARE(t.size(), 0);
        QCOMPARE(t.lineCount(), 1);
        t.append(u"\nx");   // no CR before it any more: a line break of its own
        QCOMPARE(t.lineCount(), 2);
        QCOMPARE(t.mid(0, 2), QStringLiteral("\nx"));
    }
};

QTEST_APPLESS_MAIN(LogTextTest)
#include "textcontrol_logtext.moc"
