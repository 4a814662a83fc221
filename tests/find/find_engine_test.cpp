// Finding text in the store the receive area shows: plain text with and
// without case, hex bytes matched as whole tokens of the hex display, and
// matches that cross the store's chunks, narrow and wide.
#include "textsearch.h"

#include <QtTest>

using fw::SearchPattern;
using fw::SearchText;
using fw::SharedText;
using fw::TextSearch;
using fw::TextStore;

using Starts = QList<qint64>;

// Runs TextSearch over text held in a SharedText and compares its answers with start offsets
// worked out by hand. One table feeds findsWhatTheAreaShows, which puts the same question to
// findAll, count, findFirst and findLast, so that a disagreement between them fails as well as a
// wrong offset. A second table covers patterns that do or do not parse as hex, and the last test
// compares a view of the full chunks with a view of the whole text. The tests share no state: each
// builds its own store and search.
class FindEngineTest : public QObject {
    Q_OBJECT

private slots:
    void findsWhatTheAreaShows_data();
    void findsWhatTheAreaShows();
    void refusesHexThatDoesNotParse_data();
    void refusesHexThatDoesNotParse();
    void fullChunksAloneAgreeWithTheWholeText();
};

namespace {

// Dots occur in none of the patterns sought, so padding moves a match to a chosen offset without
// adding one.
QString Filler(qint64 n) { return QString(qsizetype(n), QLatin1Char('.')); }

} // namespace

void FindEngineTest::findsWhatTheAreaShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<Starts>("starts");
    // Offsets count UTF-16 units, and the second chunk begins at offset c; the boundary rows place
    // their matches relative to it.
    const qint64 c = TextStore::kChunkSize;

    QTest::newRow("text") << "a panic here, panic" << "panic" << true << false << Starts{2, 14};
    QTest::newRow("case off") << "Panic PANIC panic" << "panic" << false << false << Starts{0, 6, 12};
    QTest::newRow("case on") << "Panic PANIC panic" << "panic" << true << false << Starts{12};
    QTest::newRow("case off, Latin-1 letters") << QString::fromUtf8("ÄRGER ärger Ärger") << QString::fromUtf8("ärger")
                                               << false << false << Starts{0, 6, 12};
    // Matches may share units: after a hit at 0 the scan resumes at 1, not at 2.
    QTest::newRow("overlapping") << "aaaa" << "aa" << true << false << Starts{0, 1, 2};
    QTest::newRow("no match") << "all is well\r\n" << "panic" << false << false << Starts{};
    QTest::newRow("first and last unit") << "x..x" << "x" << true << false << Starts{0, 3};
    QTest::newRow("the whole text") << "panic" << "panic" << true << false << Starts{0};
    // The hex display: each byte in lower-case hex without a leading zero
    // and a space.
    QTest::newRow("hex d a") << "31 d a 32 d a " << "d a" << false << true << Starts{3, 10};
    QTest::newRow("hex 0d 0a") << "31 d a 32 d a " << "0d 0a" << false << true << Starts{3, 10};
    QTest::newRow("hex upper case typed") << "ff 0 ff 0 " << "FF 00" << false << true << Starts{0, 5};
    QTest::newRow("hex at the very start") << "d a " << "d a" << false << true << Starts{0};
    // Read as text, "d a" stands at 1 here, but the "a" before it makes the first token "ad".
    QTest::newRow("hex ad 0a is not d a") << "ad a " << "d a" << false << true << Starts{};
    QTest::newRow("hex d ab is not d a") << "d ab " << "d a" << false << true << Starts{};
    QTest::newRow("hex 0 is the byte 00") << "0 31 0 a0 " << "0" << false << true << Starts{0, 5};
    QTest::newRow("hex 00") << "0 31 0 a0 " << "00" << false << true << Starts{0, 5};
    // The hit at 1 fails on the "x" before it. The one at 9 ends with the text: a token counts
    // only with its space after it, even at the very end.
    QTest::newRow("text reading d a off the tokens") << "xd a and d a" << "d a" << false << true << Starts{};
    // The space is at c - 3, "d" at c - 2, the next space at c - 1 and "a" at c, so the token
    // check too must look across the boundary.
    QTest::newRow("hex across a chunk boundary")
        << Filler(c - 3) + QStringLiteral(" d a ") << "d a" << false << true << Starts{c - 2};
    QTest::newRow("across a chunk boundary")
        << Filler(c - 3) + QStringLiteral("panic") << "panic" << true << false << Starts{c - 3};
    // "PANIC" covers c - 1 to c + 3 and the filler c + 4 to 2c + 3, which puts the second match at
    // 2c + 4.
    QTest::newRow("case off across a chunk boundary")
        << Filler(c - 1) + QStringLiteral("PANIC") + Filler(c) + QStringLiteral("panic") << "Panic" << false
        << false << Starts{c - 1, 2 * c + 4};
    QTest::newRow("last unit of the first chunk")
        << Filler(c - 1) + QStringLiteral("x") + Filler(10) << "x" << true << false << Starts{c - 1};
    // A unit beyond Latin-1 makes its chunk wide.
    QTest::newRow("in a wide chunk") << QString::fromUtf8("温度 panic 温度") << QString::fromUtf8("温度") << true
                                     << false << Starts{0, 9};
    // "pa" ends the narrow first chunk; "nic" lies in the second, which the last character makes
    // wide.
    QTest::newRow("from a narrow chunk into a wide one")
        << Filler(c - 2) + QString::fromUtf8("panic温") << "panic" << false << false << Starts{c - 2};
    QTest::newRow("wide pattern across chunks")
        << Filler(c - 1) + QString::fromUtf8("温度") << QString::fromUtf8("温度") << true << false << Starts{c - 1};
}

void FindEngineTest::findsWhatTheAreaShows()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, hex);
    QFETCH(Starts, starts);

    // Stored as the dialog stores it: appended in pieces.
    SharedText stored;
    for (qsizetype at = 0; at < text.size(); at += 1000)
        stored.append(QStringView(text).mid(at, 1000));
    const SearchText t = SearchText::whole(stored);
    QCOMPARE(t.size(), qint64(text.size()));
    const TextSearch search(SearchPattern{pattern, caseSensitive, hex});
    QVERIFY(search.isValid());

    std::vector<qint64> all;
    search.findAll(t, 0, t.size(), all);
    QCOMPARE(Starts(all.begin(), all.end()), starts);
    QCOMPARE(search.count(t, 0, t.size()), qint64(starts.size()));
    // -1 stands for no match, since 0 is a valid start.
    QCOMPARE(search.findFirst(t, 0, t.size()), starts.isEmpty() ? -1 : starts.first());
    QCOMPARE(search.findLast(t, 0, t.size()), starts.isEmpty() ? -1 : starts.last());
    // From just after each match the next one, and before it the one before.
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // The range bounds where a match may start, not where it ends: in "aaaa", findLast up to 1
        // still gives the match at 0, which covers units 0 and 1. The upper bound itself is
        // excluded.
        QCOMPARE(search.findFirst(t, starts[i] + 1, t.size()), i + 1 < starts.size() ? starts[i + 1] : -1);
        QCOMPARE(search.findLast(t, 0, starts[i]), i > 0 ? starts[i - 1] : -1);
    }
    // What a match selects is what the area shows of it.
    for (qint64 s : starts) {
        // mid takes an end offset, not a count. For hex, length() must be that of the displayed
        // form: "0d 0a" is shown as "d a", so 3 and not 5.
        const QString shown = stored.mid(s, s + search.length());
        if (hex) {
            QByteArray bytes;
            QVERIFY(TextSearch::ParseHex(pattern, &bytes));
            QStringList tokens;
            // Without the cast, a byte such as ff would be negative where char is signed and would
            // not print as "ff".
            for (char b : bytes)
                tokens << QString::number(uchar(b), 16);
            QCOMPARE(shown, tokens.join(QLatin1Char(' ')));
        } else
            QCOMPARE(shown.compare(pattern, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), 0);
    }
}

void FindEngineTest::refusesHexThatDoesNotParse_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("error");
    QTest::newRow("letters") << "zz" << int(TextSearch::Error::BadHex);
    QTest::newRow("three digits") << "123" << int(TextSearch::Error::BadHex);
    QTest::newRow("a prefix") << "0x0d" << int(TextSearch::Error::BadHex);
    QTest::newRow("one bad token") << "0d zz 0a" << int(TextSearch::Error::BadHex);
    // Blank input is reported as Empty rather than BadHex, so a caller can tell nothing typed from
    // something mistyped.
    QTest::newRow("blank") << "  " << int(TextSearch::Error::Empty);
    QTest::newRow("good") << " 0d  0a " << int(TextSearch::Error::None);
}

void FindEngineTest::refusesHexThatDoesNotParse()
{
    QFETCH(QString, pattern);
    QFETCH(int, error);
    const TextSearch search(SearchPattern{pattern, false, true});
    QCOMPARE(int(search.error()), error);
    // As text the same pattern is sought as it reads.
    const TextSearch asText(SearchPattern{pattern, false, false});
    // This holds for the blank row too: as text, two spaces are a pattern like any other.
    QVERIFY(asText.isValid());
}

void FindEngineTest::fullChunksAloneAgreeWithTheWholeText()
{
    // What a worker sees (the full chunks) finds the same matches as the
    // whole text, up to the last full chunk.
    SharedText stored;
    const QString line = QStringLiteral("line of the board, panic now\r\n");
    // Each line has 30 units, so the loop ends 100 to 129 units past the third chunk. That leaves
    // a partly filled fourth chunk for fullChunks to leave out.
    while (stored.size() < 3 * TextStore::kChunkSize + 100)
        stored.append(line);
    const SearchText whole = SearchText::whole(stored);
    const SearchText full = SearchText::fullChunks(stored);
    QCOMPARE(full.size(), 3 * TextStore::kChunkSize);
    const TextSearch search(SearchPattern{QStringLiteral("PANIC"), false, false});
    // Both views get the same limit. A match that starts before the end of the third chunk and
    // runs past it is there only in the whole text, so a limit of full.size() could make the
    // counts differ.
    const qint64 limit = search.startLimit(full.size());
    QCOMPARE(search.count(full, 0, limit), search.count(whole, 0, limit));
    QCOMPARE(search.findLast(full, 0, limit), search.findLast(whole, 0, limit));
    // A cancelled scan stops.
    std::atomic<bool> cancel{true};
    // The first line holds a match at 19, so -1 here comes from the flag, set before the call. A
    // caller that passes a flag must check it before reading -1 as no match.
    QCOMPARE(search.findFirst(full, 0, limit, &cancel), -1);
}

// Needs no display: the guiless main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(FindEngineTest)
#include "find_engine_test.moc"
