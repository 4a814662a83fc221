// The quick-send list and its file: what the list refuses, the lines a
// file may hold and the reason each bad one is named with, the limit of
// entries, and a saved list that loads back the same, on real files.
#include "quicklistfile.h"
#include "quickentry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes quick-send entries through the in-memory list, the line parser and real files.
// ParseQuickList turns bytes into a QuickListRead, which holds the good entries beside the
// problems, so a bad line costs only itself; saving goes the other way, and the round-trip test
// joins the two. Refusals are mostly checked by their exact Chinese wording, so rewording a
// message means changing it here too. Each test builds its own list or temporary folder, so the
// tests do not depend on their order.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class QuickListTest : public QObject {
    Q_OBJECT
private slots:
    void listRefusesAndChangesNothing();
    void delays_data();
    void delays();
    void readsGoodLines_data();
    void readsGoodLines();
    void namesBadLines_data();
    void namesBadLines();
    void loadsTheGoodLinesAroundBadOnes();
    void namesEntriesPastTheLimit();
    void savedListLoadsBackTheSame();
    void unreadableAndUnwritableFiles();
    void describesProblemsOneLineEach();
};

// The spy counts changed signals, so a refusal that altered the list or merely announced a change
// is caught. Nothing is emitted while the list is empty, and after filling it the count must stay
// at one signal per accepted append, through all the refusals that follow.
void QuickListTest::listRefusesAndChangesNothing()
{
    QuickSendList list;
    QSignalSpy spy(&list, &QuickSendList::changed);
    QString why;
    QVERIFY(!list.append(Entry(QStringLiteral("0g"), true), &why));
    QCOMPARE(why, QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“0g”"));
    // 3600001 is one above the largest delay and the -1 below is one under the smallest, so both
    // ends of the range are tested.
    QVERIFY(!list.append(Entry(QStringLiteral("x"), false, LineEnd::None, false, 3600001), &why));
    QVERIFY2(why.contains(QStringLiteral("3600000")), qPrintable(why));
    QVERIFY(!list.append(Entry(QStringLiteral("x"), false, LineEnd::None, false, -1), &why));
    QCOMPARE(list.size(), 0);
    QCOMPARE(int(spy.count()), 0);

    // Each entry's text is its starting index, "0" to "31", which lets the later checks tell which
    // entry stands where.
    for (int k = 0; k < QuickSendList::kMaxEntries; ++k)
        QVERIFY(list.append(Entry(QString::number(k))));
    QVERIFY(!list.append(Entry(QStringLiteral("one more")), &why));
    QCOMPARE(why, QString::fromUtf16(u"发送列表最多 32 条"));
    QCOMPARE(list.size(), QuickSendList::kMaxEntries);

    // Index 3 exists, so it is the text "zz", not hex, that is refused, and the old entry must
    // survive.
    QVERIFY(!list.replace(3, Entry(QStringLiteral("zz"), true), &why));
    QCOMPARE(list.at(3).text, QStringLiteral("3"));
    // With 32 entries the last index is 31, so 32 is the first one out of range, for replace and
    // as the target of move.
    QVERIFY(!list.replace(32, Entry(QStringLiteral("a")), &why));
    QVERIFY(!list.move(0, 32));
    QVERIFY(!list.remove(-1));
    // One entry over the limit: setEntries must refuse the whole list, not cut it to 32.
    QList<QuickSendEntry> tooMany = list.entries();
    tooMany.append(Entry(QStringLiteral("x")));
    QVERIFY(!list.setEntries(tooMany, &why));
    QCOMPARE(list.size(), QuickSendList::kMaxEntries);
    QCOMPARE(int(spy.count()), QuickSendList::kMaxEntries);

    // What it takes, it does.
    QVERIFY(list.move(0, 2));
    // The second argument of move is the index where the entry ends up: 0, 1, 2, 3 becomes 1, 2,
    // 0, 3.
    QCOMPARE(list.at(2).text, QStringLiteral("0"));
    QCOMPARE(list.at(0).text, QStringLiteral("1"));
    QVERIFY(list.remove(0));
    QCOMPARE(list.at(0).text, QStringLiteral("2"));
    QVERIFY(list.replace(0, Entry(QStringLiteral("41 42"), true, LineEnd::Cr, true, 7)));
    QCOMPARE(list.at(0), Entry(QStringLiteral("41 42"), true, LineEnd::Cr, true, 7));
}

void QuickListTest::delays_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("ms");  // -1: refused
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("most") << "3600000" << 3600000;
    // Blanks around the number are dropped, but from "+5" down to "0x10" anything besides plain
    // digits is refused.
    QTest::newRow("blanks around") << " 250 " << 250;
    QTest::newRow("leading zeros") << "0050" << 50;
    QTest::newRow("one too many") << "3600001" << -1;
    // Too large for a 32-bit int, so it must fail and not wrap round to some delay within the
    // range.
    QTest::newRow("far too many") << "99999999999" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("plus") << "+5" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("unit") << "500ms" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("hex") << "0x10" << -1;
    // A digit by Unicode's reckoning, but only ASCII digits count.
    QTest::newRow("full-width digits") << QString::fromUtf16(u"５") << -1;
}

void QuickListTest::delays()
{
    QFETCH(QString, typed);
    QFETCH(int, ms);
    // No accepted delay can be -7, so finding it afterwards shows that a refused text left the
    // output untouched.
    int got = -7;
    QString why;
    QCOMPARE(ParseDelay(typed, &got, &why), ms >= 0);
    if (ms >= 0) {
        QCOMPARE(got, ms);
    } else {
        QCOMPARE(got, -7);
        QCOMPARE(why, QString::fromUtf16(u"延时“%1”无效，须为 0 到 3600000 之间的整数（毫秒）").arg(typed));
    }
}

void QuickListTest::readsGoodLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QuickSendEntry>("entry");
    const LineEnd none = LineEnd::None, cr = LineEnd::Cr, lf = LineEnd::Lf, crlf = LineEnd::CrLf;
    QTest::newRow("hex") << QByteArray("[x] hex crlf 500 | 01 02 FF") << Entry("01 02 FF", true, crlf, true, 500);
    QTest::newRow("text") << QByteArray("[ ] text none 0 | AT+RST") << Entry("AT+RST", false, none, false, 0);
    QTest::newRow("empty tick") << QByteArray("[] text lf 1 | a") << Entry("a", false, lf, false, 1);
    QTest::newRow("either case") << QByteArray("[X] HEX CrLf 2 | ff") << Entry("ff", true, crlf, true, 2);
    // Tabs and runs of blanks separate fields just as one space does, and the bar needs no blank
    // on either side.
    QTest::newRow("tabs and many blanks") << QByteArray("\t[x]\ttext  cr\t\t10|x") << Entry("x", false, cr, true, 10);
    // One space after the bar belongs to the format and the rest to the text: three spaces here
    // leave two in the entry, and the trailing ones stay.
    QTest::newRow("spaces of the text kept") << QByteArray("[ ] text none 0 |   a b  ")
                                             << Entry("  a b  ", false, none, false, 0);
    QTest::newRow("empty text") << QByteArray("[ ] text crlf 0 |") << Entry("", false, crlf, false, 0);
    // The doubled backslashes are C++ quoting. The line itself holds \r, \n, \t and \\, which
    // become CR, LF, tab and one backslash.
    QTest::newRow("escapes") << QByteArray("[ ] text none 0 | a\\r\\nb\\tc\\\\d")
                             << Entry("a\r\nb\tc\\d", false, none, false, 0);
    QTest::newRow("a second bar is text") << QByteArray("[ ] text none 0 | a|b") << Entry("a|b", false, none, false, 0);
    QTest::newRow("hash in the text") << QByteArray("[ ] text none 0 | #1") << Entry("#1", false, none, false, 0);
    QTest::newRow("Chinese") << QByteArray("[ ] text none 0 | 温度") << Entry(QString::fromUtf16(u"温度"), false, none, false, 0);
    // Escapes are undone in hex entries too, but the text is kept as typed and not converted to
    // bytes.
    QTest::newRow("hex over lines") << QByteArray("[ ] hex none 0 | 01\\r\\n02") << Entry("01\r\n02", true, none, false, 0);
    // With the "\n" that the test adds, this CR is half of a CR LF line end and must not reach the
    // text, unlike an escaped \r.
    QTest::newRow("CR LF line") << QByteArray("[ ] text none 0 | a\r") << Entry("a", false, none, false, 0);
}

void QuickListTest::readsGoodLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QuickSendEntry, entry);
    // The comment, the empty line and the line of blanks must yield neither an entry nor a
    // problem, or the counts below are off.
    const QuickListRead read = ParseQuickList("# a comment\n\n   \n" + line + "\n");
    QVERIFY2(read.problems.isEmpty(), qPrintable(DescribeQuickListProblems(read.problems)));
    QCOMPARE(read.entries.size(), 1);
    QCOMPARE(read.entries[0], entry);
}

void QuickListTest::namesBadLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");
    // Fields are judged from left to right and the first fault gives the reason: "[x]" alone also
    // lacks a line end, a delay and a bar, but is reported for its missing format.
    auto row = [](const char* name, const char* line, const char16_t* reason) {
        QTest::newRow(name) << QByteArray(line) << QString::fromUtf16(reason);
    };
    row("no tick", "hex crlf 0 | 01", u"开头应是 [x] 或 [ ]");
    row("other tick", "[v] hex crlf 0 | 01", u"开头应是 [x] 或 [ ]");
    row("bad format", "[x] bin crlf 0 | 01", u"格式“bin”无效，只能是 text 或 hex");
    row("no format", "[x]", u"缺少格式（text 或 hex）");
    // Escapes work only after the bar, so the reason quotes this field with its backslashes as
    // written.
    row("bad line end", "[x] hex \\r\\n 0 | 01", u"行尾“\\r\\n”无效，只能是 none、cr、lf 或 crlf");
    row("no line end", "[x] hex | 01", u"缺少行尾（none、cr、lf 或 crlf）");
    row("no delay", "[x] hex cr | 01", u"缺少延时（毫秒）");
    row("bad delay", "[x] hex cr 1s | 01", u"延时“1s”无效，须为 0 到 3600000 之间的整数（毫秒）");
    row("delay too long", "[x] hex cr 3600001 | 01", u"延时“3600001”无效，须为 0 到 3600000 之间的整数（毫秒）");
    row("no bar", "[x] hex cr 5", u"缺少“|”和要发送的内容");
    row("extra field", "[x] hex cr 5 6 | 01", u"延时之后应是“|”，而不是“6”");
    // The position is counted from 1 within the text after the bar and its space: in "01 0g" the
    // pair "0g" starts at character 4.
    row("bad hex", "[x] hex cr 5 | 01 0g", u"十六进制发送无法读取第 4 个字符处的“0g”");
    row("unknown escape", "[ ] text none 0 | a\\x", u"内容中的“\\x”不是可用的转义（只有 \\r \\n \\t \\\\）");
    row("lone backslash", "[ ] text none 0 | a\\", u"内容以单个反斜杠结尾（反斜杠本身写作 \\\\）");
    // The bytes FF and FE cannot occur in UTF-8.
    row("not UTF-8", "[ ] text none 0 | \xff\xfe", u"不是 UTF-8 文本");
}

void QuickListTest::namesBadLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    const QuickListRead read = ParseQuickList("[ ] text none 0 | before\n" + line + "\n");
    QCOMPARE(read.entries.size(), 1);
    QCOMPARE(read.problems.size(), 1);
    QCOMPARE(read.problems[0].line, 2);
    QCOMPARE(read.problems[0].reason, reason);
}

void QuickListTest::loadsTheGoodLinesAroundBadOnes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written on Windows, with a byte-order mark and no line end at the end.
    f.write("\xEF\xBB\xBF# mine\r\n[x] text crlf 100 | AT\r\nbad\r\n\r\n[ ] hex none 0 | 7e\r\n"
            "[x] hex none 0 | 7g\r\n[x] text lf 5 | last");
    // Closing flushes the buffered bytes, so the load below sees the whole file.
    f.close();
    QuickListRead read;
    QString why;
    QVERIFY(LoadQuickListFile(path, &read, &why));
    QCOMPARE(read.entries, (QList<QuickSendEntry>{Entry("AT", false, LineEnd::CrLf, true, 100),
                                                  Entry("7e", true, LineEnd::None, false, 0),
                                                  Entry("last", false, LineEnd::Lf, true, 5)}));
    QCOMPARE(read.problems.size(), 2);
    QCOMPARE(read.problems[0].line, 3);
    QCOMPARE(read.problems[1].line, 6);
}

void QuickListTest::namesEntriesPastTheLimit()
{
    QByteArray data;
    for (int k = 1; k <= 35; ++k)
        data += QByteArray("[ ] text none 0 | ") + QByteArray::number(k) + "\n";
    data.insert(0, "# header\n");
    const QuickListRead read = ParseQuickList(data);
    QCOMPARE(read.entries.size(), QuickSendList::kMaxEntries);
    QCOMPARE(read.entries.back().text, QStringLiteral("32"));
    QCOMPARE(read.problems.size(), 3);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(read.problems[k].line, 34 + k);
        QCOMPARE(read.problems[k].reason, QString::fromUtf16(u"超过 32 条，未载入"));
    }
    // A bad line past the limit is named for what is wrong with it.
    const QuickListRead mixed = ParseQuickList(data + "oops\n");
    QCOMPARE(mixed.problems.back().reason, QString::fromUtf16(u"开头应是 [x] 或 [ ]"));
}

void QuickListTest::savedListLoadsBackTheSame()
{
    // Everything an entry can hold, the awkward texts included.
    QList<QuickSendEntry> entries{
        Entry("AT+GMR", false, LineEnd::CrLf, true, 500),
        Entry("01 02 FF", true, LineEnd::None, false, 0),
        Entry("  spaces around  ", false, LineEnd::Cr, true, 3600000),
        Entry("a\r\nb\tc\\d\\r", false, LineEnd::Lf, false, 1),
        Entry("", false, LineEnd::CrLf, true, 20),
        Entry("ends with a backslash\\", false, LineEnd::None, false, 2),
        Entry("| bar # hash [x]", false, LineEnd::None, false, 3),
        Entry(QString::fromUtf16(u"温度？ ☃"), false, LineEnd::None, true, 4),
        Entry("0x41,0x42\n43", true, LineEnd::CrLf, true, 5),
    };
    // Fills the list from 9 entries up to the limit with mixed settings. The texts are two hex
    // digits, "09" to "1f", so they stay valid where the hex flag is set. LineEnd(k % 4) relies on
    // the line ends being numbered 0 to 3.
    for (int k = int(entries.size()); k < QuickSendList::kMaxEntries; ++k)
        entries.append(Entry(QStringLiteral("%1").arg(k, 2, 16, QLatin1Char('0')), k % 2 == 0, LineEnd(k % 4), k % 3 == 0, k * 7));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.txt"));
    QString why;
    QVERIFY2(SaveQuickListFile(path, entries, &why), qPrintable(why));
    QuickListRead read;
    QVERIFY2(LoadQuickListFile(path, &read, &why), qPrintable(why));
    QVERIFY2(read.problems.isEmpty(), qPrintable(DescribeQuickListProblems(read.problems)));
    QCOMPARE(read.entries, entries);
    // One entry a line, after the comments, readable as the manual shows.
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    // Whole lines are matched, so the padding counts: format and delay are filled to four
    // characters. The file is read without text translation, so a CR before the line feed would
    // fail here.
    QVERIFY(lines.contains("[x] text crlf 500  | AT+GMR"));
    QVERIFY(lines.contains("[ ] hex  none 0    | 01 02 FF"));
    // Saved over: the file holds the new list only.
    QVERIFY(SaveQuickListFile(path, entries.mid(0, 2), &why));
    QVERIFY(LoadQuickListFile(path, &read, &why));
    // Two entries replace 32. Remains of the longer file would load as extra entries, and read,
    // still holding the earlier 32, must be replaced, not added to.
    QCOMPARE(read.entries, entries.mid(0, 2));
}

void QuickListTest::unreadableAndUnwritableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QuickListRead read;
    // A marker entry: a failed load must leave the caller's result as it was.
    read.entries.append(Entry("kept"));
    QString why;
    QVERIFY(!LoadQuickListFile(dir.filePath(QStringLiteral("missing.txt")), &read, &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!LoadQuickListFile(dir.path(), &read, &why));  // a folder
    QCOMPARE(read.entries.size(), 1);
    // Cleared because it still holds the reason of the failed load, which would satisfy the check
    // after the save.
    why.clear();
    // Saving does not create missing folders; it fails and says why.
    QVERIFY(!SaveQuickListFile(dir.filePath(QStringLiteral("no/such/folder/x.txt")), {}, &why));
    QVERIFY(!why.isEmpty());
}

void QuickListTest::describesProblemsOneLineEach()
{
    QList<QuickListProblem> problems;
    for (int k = 1; k <= 5; ++k)
        problems.append({k * 2, QStringLiteral("r%1").arg(k)});
    QCOMPARE(DescribeQuickListProblems(problems),
             QString::fromUtf16(u"第 2 行：r1\n第 4 行：r2\n第 6 行：r3\n第 8 行：r4\n第 10 行：r5"));
    // With a limit of 2, the 5 problems give two lines and a last one counting the other 3.
    QCOMPARE(DescribeQuickListProblems(problems, 2),
             QString::fromUtf16(u"第 2 行：r1\n第 4 行：r2\n……另有 3 行"));
    // A limit equal to the number of problems adds no such last line: five lines joined by four
    // line feeds.
    QCOMPARE(DescribeQuickListProblems(problems, 5).count(u'\n'), 4);
}

QTEST_MAIN(QuickListTest)
#include "quicklist_test.moc"
