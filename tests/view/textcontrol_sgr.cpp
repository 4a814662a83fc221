// Colour escapes in the log text: the parser's colour state for each form
// of parameter, what it leaves as text, and a sequence split anywhere
// across feeds; rows that hide the sequences take the columns of what
// they show and wrap where the same text without them wraps, also with
// tabs, across the store's chunks and with sequences split across appends.
#include "logtext.h"
#include "sgr.h"

#include <QRandomGenerator>
#include <QtTest>

using fw::LogText;
using fw::SgrColour;
using fw::SgrParser;
using fw::SgrState;

Q_DECLARE_METATYPE(SgrState)

namespace {

SgrState State(SgrColour fg, SgrColour bg = {}, bool bold = false)
{
    SgrState s;
    s.fg = fg;
    s.bg = bg;
    s.bold = bold;
    return s;
}

QString Describe(const SgrState& s)
{
    auto colour = [](const SgrColour& c) {
        switch (c.kind) {
        case SgrColour::Default:
            return QStringLiteral("default");
        case SgrColour::Indexed:
            return QStringLiteral("#%1").arg(c.value);
        case SgrColour::Rgb:
            return QStringLiteral("rgb %1").arg(c.value, 6, 16, QLatin1Char('0'));
        }
        return QString();
    };
    return QStringLiteral("fg %1, bg %2%3").arg(colour(s.fg), colour(s.bg), s.bold ? QStringLiteral(", bold") : QString());
}

// The text without its whole sequences: what rows that hide them show.
QString Visible(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size();) {
        int n = 0;
        if (SgrParser::match(s.utf16() + i, s.size() - i, &n) == SgrParser::Match::Complete) {
            i += n;
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Each row's shown units, sequences left out.
QStringList VisibleRows(const LogText& t)
{
    QStringList rows;
    LogText::Row r = t.rowAt(0);
    do {
        rows << Visible(t.mid(r.start, r.end));
    } while (t.nextRow(r));
    return rows;
}

const QString kEsc = QStringLiteral("\x1b");

// Columns of a text without line breaks: tabs to multiples of 8.
qint64 Cols(const QString& s)
{
    qint64 col = 0;
    for (QChar c : s)
        col = c == u'\t' ? (col | 7) + 1 : col + 1;
    return col;
}

// Log-like lines: words, some in colour, some with tabs; a few long, and
// some words longer than a row unless `shortWords`.
QString ColouredLog(int lines, quint32 seed, bool shortWords = false)
{
    QRandomGenerator rng(seed);
    static const char* const kColours[] = {"31", "1;32", "0", "", "38;5;208", "48;2;10;20;30", "33;44", "22;39"};
    QString s;
    for (int i = 0; i < lines; ++i) {
        const int words = 1 + int(rng.bounded(i % 7 == 3 ? 40 : 10));
        for (int w = 0; w < words; ++w) {
            if (rng.bounded(3) == 0)
                s += kEsc + u'[' + QLatin1String(kColours[rng.bounded(8)]) + u'm';
            s += QString(1 + int(rng.bounded(i % 11 == 5 && !shortWords ? 70 : 9)), QChar(u'a' + rng.bounded(26)));
            if (rng.bounded(4) == 0)
                s += kEsc + QStringLiteral("[0m");
            s += rng.bounded(6) == 0 ? u'\t' : u' ';
        }
        s += QStringLiteral("\r\n");
    }
    return s;
}

} // namespace

class SgrTest : public QObject {
    Q_OBJECT

    // The text laid out `cols` wide, hiding sequences, given in the pieces.
    static void layOut(LogText& t, const QStringList& pieces, qint64 cols)
    {
        t.setColumns(cols);
        t.setHideSgr(true);
        for (const QString& p : pieces)
            t.append(p);
    }
    static void expectRowsOfVisibleText(const LogText& t, const QString& text, qint64 cols)
    {
        LogText plain;
        plain.setColumns(cols);
        plain.append(Visible(text));
        const QStringList got = VisibleRows(t), want = VisibleRows(plain);
        QCOMPARE(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("row %1: \"%2\", without the sequences \"%3\"")
                                                        .arg(i).arg(got[i], want[i])));
    }

private slots:
    void parserState_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<SgrState>("expected");
        QTest::addColumn<bool>("pending");
        const auto idx = SgrColour::indexed;
        const QString e = kEsc;
        QTest::newRow("foreground") << e + "[31m" << State(idx(1)) << false;
        QTest::newRow("bright foreground") << e + "[97m" << State(idx(15)) << false;
        QTest::newRow("background") << e + "[42m" << State({}, idx(2)) << false;
        QTest::newRow("bright background") << e + "[104m" << State({}, idx(12)) << false;
        QTest::newRow("both and bold") << e + "[1;33;40m" << State(idx(3), idx(0), true) << false;
        QTest::newRow("256 foreground") << e + "[38;5;208m" << State(idx(208)) << false;
        QTest::newRow("256 background") << e + "[48;5;17m" << State({}, idx(17)) << false;
        QTest::newRow("truecolour") << e + "[38;2;10;20;30m" << State(SgrColour::rgb(10, 20, 30)) << false;
        QTest::newRow("truecolour background") << e + "[48;2;255;0;128m" << State({}, SgrColour::rgb(255, 0, 128)) << false;
        QTest::newRow("truecolour then more") << e + "[38;2;1;2;3;44m" << State(SgrColour::rgb(1, 2, 3), idx(4)) << false;
        QTest::newRow("256 out of range") << e + "[38;5;256m" << State({}) << false;
        QTest::newRow("256 without its index") << e + "[31m" + e + "[38;5m" << State(idx(1)) << false;
        QTest::newRow("truecolour cut short") << e + "[31m" + e + "[38;2;1;2m" << State(idx(1)) << false;
        QTest::newRow("bold off") << e + "[1;31m" + e + "[22m" << State(idx(1)) << false;
        QTest::newRow("default foreground") << e + "[31;42m" + e + "[39m" << State({}, idx(2)) << false;
        QTest::newRow("default background") << e + "[31;42m" + e + "[49m" << State(idx(1)) << false;
        QTest::newRow("reset") << e + "[1;31;42m" + e + "[0m" << State({}) << false;
        QTest::newRow("empty is reset") << e + "[1;31;42m" + e + "[m" << State({}) << false;
        QTest::newRow("empty parameter is 0") << e + "[1;31;;32m" << State(idx(2)) << false;
        QTest::newRow("unknown ignored") << e + "[5;7;31;999m" << State(idx(1)) << false;
        QTest::newRow("huge number ignored") << e + "[31;123456789012m" << State(idx(1)) << false;
        QTest::newRow("malformed") << e + "[3x1m" << State({}) << false;
        QTest::newRow("charset escape, then colour") << e + "(B" + e + "[35m" << State(idx(5)) << false;
        QTest::newRow("clear screen") << e + "[2J" << State({}) << false;
        QTest::newRow("erase line") << e + "[K" << State({}) << false;
        QTest::newRow("CSI with another final") << e + "[31h" << State({}) << false;
        QTest::newRow("private CSI") << e + "[?25l" << State({}) << false;
        QTest::newRow("ESC inside a sequence starts anew") << e + "[3" + e + "[32m" << State(idx(2)) << false;
        QTest::newRow("ESC ESC") << e + e + "[36m" << State(idx(6)) << false;
        QTest::newRow("broken by a line break") << e + "[3\r\n1m" << State({}) << false;
        QTest::newRow("unterminated") << e + "[31" << State({}) << true;
        QTest::newRow("ESC at the end") << QStringLiteral("text") + e << State({}) << true;
        // ESC to 'm' is at most 32 units.
        QTest::newRow("32 units") << e + "[" + QString(27, u'0') + "31m" << State(idx(1)) << false;
        QTest::newRow("33 units") << e + "[" + QString(28, u'0') + "31m" << State({}) << false;
        QTest::newRow("after one too long") << e + "[" + QString(40, u';') + "31m" + e + "[34m" << State(idx(4)) << false;
    }
    void parserState()
    {
        QFETCH(QString, units);
        QFETCH(SgrState, expected);
        QFETCH(bool, pending);
        // Whole, unit by unit, and as narrow units.
        SgrParser whole, single, narrow;
        whole.feed(units);
        for (QChar c : units)
            single.feed(QStringView(&c, 1));
        const QByteArray latin1 = units.toLatin1();
        narrow.feed(reinterpret_cast<const uchar*>(latin1.constData()), latin1.size());
        for (const SgrParser* p : {&whole, &single, &narrow}) {
            QVERIFY2(p->state() == expected, qPrintable(Describe(p->state()) + QStringLiteral(", expected ") + Describe(expected)));
            QCOMPARE(p->pending(), pending);
        }
    }

    // The same sequence split at every place across two feeds, the second
    // one in the other width.
    void splitAnywhere()
    {
        const QString seq = kEsc + QStringLiteral("[1;31m");
        for (qsizetype k = 0; k <= seq.size(); ++k) {
            SgrParser p;
            p.feed(QStringView(seq).left(k));
            QCOMPARE(p.pending(), k > 0 && k < seq.size());
            const QByteArray rest = seq.mid(k).toLatin1();
            p.feed(reinterpret_cast<const uchar*>(rest.constData()), rest.size());
            QVERIFY2(p.state() == State(SgrColour::indexed(1), {}, true), qPrintable(QString::number(k)));
            QVERIFY(!p.pending());
        }
    }

    // What the rows hide: whole sequences only, each with its length.
    void matchLengths_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("length");
        const QString e = kEsc;
        QTest::newRow("colour") << e + "[31mx" << int(SgrParser::Match::Complete) << 5;
        QTest::newRow("reset") << e + "[m" << int(SgrParser::Match::Complete) << 3;
        QTest::newRow("open") << e + "[38;5" << int(SgrParser::Match::Incomplete) << 0;
        QTest::newRow("ESC alone") << e << int(SgrParser::Match::Incomplete) << 0;
        QTest::newRow("other escape") << e + "(B" << int(SgrParser::Match::None) << 0;
        QTest::newRow("other CSI") << e + "[2J" << int(SgrParser::Match::None) << 0;
        QTest::newRow("too long") << e + "[" + QString(40, u'1') << int(SgrParser::Match::None) << 0;
        QTest::newRow("not an ESC") << QStringLiteral("[31m") << int(SgrParser::Match::None) << 0;
    }
    void matchLengths()
    {
        QFETCH(QString, units);
        QFETCH(int, match);
        QFETCH(int, length);
        int n = 0;
        QCOMPARE(int(SgrParser::match(units.utf16(), units.size(), &n)), match);
        if (length)
            QCOMPARE(n, length);
    }

    // A coloured line takes the columns of what it shows: its width, the
    // column of each unit, tabs after a sequence, and back from columns.
    void columnsOfVisibleText_data()
    {
        QTest::addColumn<QString>("text");
        const QString e = kEsc;
        QTest::newRow("coloured words") << e + "[31mERROR" + e + "[0m: disk " + e + "[1;33mfull" + e + "[m";
        QTest::newRow("tab after a sequence") << QStringLiteral("abcd") + e + "[32m\tx\t" + e + "[0my";
        QTest::newRow("malformed shows") << QStringLiteral("a") + e + "[3x1mb" + e + "[2Jc" + e + "(Bd";
        QTest::newRow("too long shows") << QStringLiteral("a") + e + "[" + QString(31, u'1') + "mb";
        QTest::newRow("back to back") << e + "[31m" + e + "[42m" + e + "[1mab" + e + "[0m" + e + "[m";
    }
    void columnsOfVisibleText()
    {
        QFETCH(QString, text);
        LogText t;
        layOut(t, {text}, 200);
        const LogText::Line l = t.line(0);
        const QString visible = Visible(text);
        QCOMPARE(t.widthOf(l), Cols(visible));
        // Each visible unit's column is its column in the text without
        // sequences; a column's boundary lies before the sequences there.
        qint64 vis = 0, col = 0, boundary = 0;
        for (qsizetype i = 0; i < text.size();) {
            int n = 0;
            if (SgrParser::match(text.utf16() + i, text.size() - i, &n) == SgrParser::Match::Complete) {
                QCOMPARE(t.colAt(l, i + n), col);
                i += n;
                continue;
            }
            QCOMPARE(t.colAt(l, i), col);
            QCOMPARE(t.posAtCol(l, col), boundary);
            boundary = i + 1;
            col = visible[vis] == u'\t' ? (col | 7) + 1 : col + 1;
            ++vis;
            ++i;
        }
        // Shown as text, the sequences take their columns again.
        QVERIFY(t.setHideSgr(false));
        QVERIFY(!t.hidesSgr());
        QCOMPARE(t.widthOf(t.line(0)), Cols(text));
    }

    // Wrapped, a coloured text breaks where the text without its sequences
    // breaks, whatever the width; switched on after the text came, the rows
    // are the same. Given in pieces that split sequences, too: the words
    // are no wider than a row there, since the end of a word that is comes
    // to its row's end only once more of it came, coloured or not.
    void wrapsAsTheVisibleText()
    {
        const QString text = ColouredLog(300, 7);
        const QString shortWords = ColouredLog(300, 8, true);
        for (qint64 cols : {9, 17, 40, 80}) {
            LogText whole;
            layOut(whole, {text}, cols);
            expectRowsOfVisibleText(whole, text, cols);
            LogText later;
            later.setColumns(cols);
            later.append(text);
            QVERIFY(later.setHideSgr(true));
            QCOMPARE(VisibleRows(later), VisibleRows(whole));
            if (cols < 10)
                continue;
            LogText wholeShort;
            layOut(wholeShort, {shortWords}, cols);
            expectRowsOfVisibleText(wholeShort, shortWords, cols);
            // In pieces of 1 to 13 units: many sequences come in two.
            QStringList pieces;
            for (qsizetype i = 0, k = 1; i < shortWords.size(); i += k, k = k % 13 + 1)
                pieces << shortWords.mid(i, k);
            LogText parts;
            layOut(parts, pieces, cols);
            QCOMPARE(VisibleRows(parts), VisibleRows(wholeShort));
            QCOMPARE(parts.rowCount(), wholeShort.rowCount());
        }
    }

    // Sequences around the store's chunk boundaries, in one line and in
    // many, given whole and split at the boundary.
    void acrossChunks()
    {
        const qint64 chunk = LogText::kChunkSize;
        const QString seq = kEsc + QStringLiteral("[1;31m");
        for (int at = 0; at <= seq.size(); ++at) {
            // One long line: the sequence starts `at` units before the boundary.
            QString text = QString(chunk - at - 4, u'a') + QStringLiteral(" bc ") + seq + QStringLiteral("word\tx ") + seq
                           + QString(100, u'z');
            LogText whole;
            layOut(whole, {text}, 64);
            expectRowsOfVisibleText(whole, text, 64);
            LogText split;
            layOut(split, {text.left(chunk), text.mid(chunk)}, 64);
            QCOMPARE(VisibleRows(split), VisibleRows(whole));
            const LogText::Line l = split.line(0);
            QCOMPARE(split.widthOf(l), whole.widthOf(whole.line(0)));
            const qint64 x = text.indexOf(u'x', chunk - at);
            QCOMPARE(split.colAt(l, x), Cols(Visible(text.left(x))));
            QCOMPARE(split.posAtCol(l, Cols(Visible(text.left(x)))), x);
        }
    }

    // The colours at any place are those of a parser fed the text up to
    // there, near a reset and far from any, across chunks.
    void coloursAtAnyPlace()
    {
        QString noResets;
        QRandomGenerator rng(3);
        while (noResets.size() < 3 * LogText::kChunkSize) {
            noResets += kEsc + QStringLiteral("[%1m").arg(31 + rng.bounded(7));
            noResets += QString(int(rng.bounded(200)), u'x');
            if (rng.bounded(50) == 0)
                noResets += kEsc + QStringLiteral("[1;4%1m").arg(rng.bounded(8));
        }
        for (const QString& text : {ColouredLog(3000, 11), noResets}) {
            LogText t;
            t.append(text);
            for (qint64 pos = 0; pos <= t.size(); pos += 1 + qint64(rng.bounded(997))) {
                SgrParser p;
                p.feed(QStringView(text).left(pos));
                QVERIFY2(t.sgrStateAt(pos) == p.state(), qPrintable(QString::number(pos)));
            }
        }
    }

    // A sequence not ended yet shows as text, and hides once it ends.
    void openSequenceAtTheEnd()
    {
        LogText t;
        layOut(t, {QStringLiteral("ab") + kEsc + QStringLiteral("[3")}, 80);
        QCOMPARE(t.widthOf(t.line(0)), 5);
        QCOMPARE(t.openSgr(), 2);
        t.append(QStringLiteral("1mcd"));
        QCOMPARE(t.widthOf(t.line(0)), 4);
        QCOMPARE(t.openSgr(), -1);
        QCOMPARE(t.sgrStateAt(t.size()).fg, SgrColour::indexed(1));
        // One that turns out not to be one stays text.
        t.append(kEsc + QStringLiteral("[3"));
        t.append(QStringLiteral("xm"));
        QCOMPARE(t.widthOf(t.line(0)), 4 + 5);
        // A row that wrapped early while it showed as text wraps again.
        LogText w;
        const QString line = QString(17, u'a') + u' ' + kEsc + QStringLiteral("[31mb c");
        layOut(w, {line.left(21)}, 20);
        QCOMPARE(w.rowCount(), 2);
        w.append(line.mid(21));
        QCOMPARE(VisibleRows(w), QStringList({QString(17, u'a') + QStringLiteral(" b "), QStringLiteral("c")}));
        expectRowsOfVisibleText(w, line, 20);
    }

    // A big text is laid out again in slices, as for a new width.
    void bigTextSwitchesInSlices()
    {
        QString text;
        while (text.size() <= LogText::kSyncWrapLimit)
            text += ColouredLog(200, quint32(text.size()));
        LogText t;
        t.setColumns(50);
        t.append(text);
        const qint64 plainRows = t.rowCount();
        QVERIFY(!t.setHideSgr(true));
        QVERIFY(!t.hidesSgr());
        QCOMPARE(t.rowCount(), plainRows);
        while (!t.continueWrap(5)) {
        }
        QVERIFY(t.hidesSgr());
        QVERIFY(t.rowCount() < plainRows);
        LogText fresh;
        layOut(fresh, {text}, 50);
        QCOMPARE(t.rowCount(), fresh.rowCount());
        QCOMPARE(VisibleRows(t), VisibleRows(fresh));
    }
};

QTEST_GUILESS_MAIN(SgrTest)
#include "textcontrol_sgr.moc"
