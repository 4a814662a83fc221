// The log area's time of arrival and event marks, against a fake clock:
// each line's stamp is its first unit's arrival, a burst after a quiet
// spell shows inside a long line, the stamps cost little on a flood of
// short lines, and marks stand between the rows without touching the
// text, its copy or what assistive tools read. What the window shows with
// the gutter and the marks on is what a full paint of the same state draws.
#include "arrivals.h"
#include "logarea.h"
#include "logareaimpl.h"
#include "pixels.h"
#include "screenmatch.h"
#include "textsearch.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using fw::LogArea;

Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// A day's ms, so that the local date shows too.
constexpr qint64 kBase = 1790000000000;

QString Stamp(qint64 ms) { return QLatin1Char('[') + fw::ArrivalDateTime(kBase + ms) + QLatin1String("] "); }

} // namespace

class LogStampsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    LogArea* m_area = nullptr;
    qint64 m_now = 0;   // the fake clock, ms after kBase

    void arrive(qint64 at, const QString& s)
    {
        m_now = at;
        m_area->appendText(s);
    }
    QImage painted() const { return AreaPainted(m_area); }
    QImage onScreen() const { return AreaOnScreen(m_area); }
    void settle() { SettleScreen(); }
    void expectScreenMatches(const char* step)
    {
        ExpectScreenMatches([this] { return onScreen(); }, [this] { return painted(); }, QLatin1String(step));
    }
    QRgb base() const { return m_area->palette().color(QPalette::Active, QPalette::Base).rgb(); }
    // The gutter's part of a row that holds the time (left of its rule).
    QRect gutterOf(int y) const { return QRect(0, y, m_area->textLeft() - 6, m_area->rowHeight()); }

private slots:
    void init()
    {
        fw::SetArrivalClock([this] { return kBase + m_now; });
        m_now = 0;
        m_area = ShowAreaInDialog(m_dialog, QSize(420, 233));
        QVERIFY(m_area);
    }
    void cleanup()
    {
        m_dialog.reset();
        fw::SetArrivalClock({});
    }

    void eachLineTakesItsFirstUnitsTime_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("stamped");
        QTest::newRow("lines at known times")
            << QList<qint64>{1000, 1200, 1201} << QStringList{"one\r\n", "two\r\n", "three\n"}
            << Stamp(1000) + "one\r\n" + Stamp(1200) + "two\r\n" + Stamp(1201) + "three\n";
        QTest::newRow("a line split across arrivals keeps its first byte's time")
            << QList<qint64>{1000, 1050, 1300, 1310} << QStringList{"ab", "c\r\nd", "e", "f\r\n"}
            << Stamp(1000) + "abc\r\n" + Stamp(1050) + "def\r\n";
        QTest::newRow("several lines in one arrival")
            << QList<qint64>{5, 9} << QStringList{"a\nb\r\nc", "\r\n\r\nd"}
            << Stamp(5) + "a\n" + Stamp(5) + "b\r\n" + Stamp(5) + "c\r\n" + Stamp(9) + "\r\n" + Stamp(9) + "d";
        QTest::newRow("CR LF split across arrivals")
            << QList<qint64>{1000, 1040, 1500} << QStringList{"a\r", "\nb", "c\r\n"}
            << Stamp(1000) + "a\r\n" + Stamp(1040) + "bc\r\n";
        QTest::newRow("CR LF split, the LF after a quiet spell, the next line later")
            << QList<qint64>{1000, 1300, 1350} << QStringList{"a\r", "\n", "b"}
            << Stamp(1000) + "a\r\n" + Stamp(1350) + "b";
        QTest::newRow("a lone CR")
            << QList<qint64>{1000, 1100, 1110} << QStringList{"a\rb", "\rc", "d\r"}
            << Stamp(1000) + "a\r" + Stamp(1000) + "b\r" + Stamp(1100) + "cd\r";
        QTest::newRow("the line after a LF starts with the next arrival")
            << QList<qint64>{1000, 1001, 1002} << QStringList{"a\n", "b\n", "c"}
            << Stamp(1000) + "a\n" + Stamp(1001) + "b\n" + Stamp(1002) + "c";
    }
    void eachLineTakesItsFirstUnitsTime()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, pieces);
        QFETCH(QString, stamped);
        QString plain;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            arrive(times[i], pieces[i]);
            plain += pieces[i];
        }
        QCOMPARE(m_area->text(), plain);
        QCOMPARE(m_area->stampedText(0, m_area->textLength()), stamped);
        // A selection from inside a line: that line's time, then the rest.
        const qint64 from = plain.indexOf(QLatin1Char('b'));
        if (from > 0) {
            const QString part = m_area->stampedText(from, plain.size());
            QVERIFY2(part.startsWith(QLatin1Char('[')) && part.contains(QLatin1Char('b')), qPrintable(part));
            QVERIFY(part.endsWith(plain.right(1)));
        }
        // The copy of a selection as the area's menu gives it.
        m_area->setViewOption(fw::ViewOption::ArrivalTimes, true);
        m_area->selectAll();
        m_area->copySelectionStamped();
        QCOMPARE(QGuiApplication::clipboard()->text(), stamped);
        // The plain copy stays plain.
        m_area->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), plain);
    }

    // The area's own menu offers the stamped copy of the selection while
    // the gutter shows, and only then.
    void contextMenuCopiesStamped()
    {
        arrive(100, QStringLiteral("one\r\n"));
        arrive(300, QStringLiteral("two\r\n"));
        m_area->setSelection(5, 10);
        auto stampedEntry = [this](std::unique_ptr<QMenu>& menu) {
            menu.reset(m_area->createStandardContextMenu());
            return menu->findChild<QAction*>(QStringLiteral("edit-copy-stamped"));
        };
        std::unique_ptr<QMenu> menu;
        QVERIFY(!stampedEntry(menu));
        m_area->setViewOption(fw::ViewOption::ArrivalTimes, true);
        QAction* entry = stampedEntry(menu);
        QVERIFY(entry && entry->isEnabled());
        QCOMPARE(entry->text(), QStringLiteral("复制（带时间戳）"));
        entry->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), Stamp(300) + "two\r\n");
    }

    void clearingTheTextClearsTheStamps()
    {
        arrive(100, QStringLiteral("old\r\n"));
        m_area->addMark(QStringLiteral("打开"));
        arrive(5000, QString());
        m_area->setText(QStringLiteral("new"));
        QCOMPARE(m_area->stampedText(0, 3), Stamp(5000) + "new");
        QCOMPARE(m_area->marks().size(), 0);
        m_area->setText(QString());
        QCOMPARE(m_area->arrivals().entries(), size_t(0));
    }

    // The gutter shows a time at each line's first row only; a burst in a
    // long line (hex display has no line breaks) shows at the row it
    // starts in, with a tick at its column when that is not the first.
    void gutterAndBursts()
    {
        m_area->setViewOption(fw::ViewOption::ArrivalTimes, true);
        const int left = m_area->textLeft();
        QVERIFY(left > fw::kMargin + 12 * m_area->charWidth());
        const qint64 cols = m_area->columns();
        QVERIFY(cols > 8);
        // One hex line over several rows: a first arrival of two rows and a
        // half, one straight after it (no burst), then one after a quiet spell.
        QString first;
        while (first.size() < 2 * cols + cols / 2)
            first += QStringLiteral("31 ");
        arrive(1000, first);
        arrive(1000 + fw::Arrivals::kQuietMs - 1, QStringLiteral("32 "));
        const qint64 burstAt = m_area->textLength();
        arrive(2000, QStringLiteral("33 34 "));
        settle();
        const QRect burstCell = m_area->characterRect(burstAt);
        const int rh = m_area->rowHeight();
        QVERIFY(burstCell.top() >= 2 * rh);   // on the third row
        QVERIFY(burstCell.left() > left);     // inside it
        const QImage img = painted();
        QVERIFY(PixelsNot(img, gutterOf(0), base()) > 0);        // the line's time
        QCOMPARE(PixelsNot(img, gutterOf(rh), base()), 0);       // a continuation row
        QVERIFY(PixelsNot(img, gutterOf(2 * rh), base()) > 0);   // the burst's time
        // The tick: the only difference to the same text in one arrival
        // outside the gutter.
        const QString all = m_area->text();
        m_now = 1000;
        m_area->setText(all);
        settle();
        const QImage ref = painted();
        QCOMPARE(ref.size(), img.size());
        QRect changed;
        for (int y = 0; y < img.height(); ++y)
            for (int x = left; x < img.width(); ++x)
                if (img.pixel(x, y) != ref.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        QVERIFY(!changed.isNull());
        QVERIFY2(burstCell.adjusted(-1, 0, 1, 0).contains(changed), qPrintable(QStringLiteral("%1,%2 %3x%4")
            .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
        QVERIFY(changed.height() < rh / 2);
        // Off: the text takes the whole width again.
        m_area->setViewOption(fw::ViewOption::ArrivalTimes, false);
        QCOMPARE(m_area->textLeft(), fw::kMargin);
        QVERIFY(m_area->columns() > cols);
    }

    // The entries are bounded by the lines and by the distinct ms: a
    // flood of empty lines in many small arrivals costs far less than its
    // bytes.
    void stampsOfAFloodOfEmptyLines_data()
    {
        QTest::addColumn<int>("linesPerArrival");
        QTest::addColumn<int>("arrivalsPerMs");
        QTest::newRow("each line its own arrival and ms") << 1 << 1;
        QTest::newRow("four lines an arrival, ten arrivals a ms") << 4 << 10;
        QTest::newRow("a page an arrival") << 400 << 1;
    }
    void stampsOfAFloodOfEmptyLines()
    {
        QFETCH(int, linesPerArrival);
        QFETCH(int, arrivalsPerMs);
        const int arrivals = 40000;
        const QString piece = QString(QStringLiteral("\r\n")).repeated(linesPerArrival);
        for (int i = 0; i < arrivals; ++i) {
            m_now = 1 + i / arrivalsPerMs;
            m_area->appendText(piece);
        }
        const qint64 lines = qint64(arrivals) * linesPerArrival;
        const qint64 bytes = 2 * lines;
        const qint64 distinctMs = (arrivals + arrivalsPerMs - 1) / arrivalsPerMs;
        const fw::Arrivals& a = m_area->arrivals();
        QVERIFY(qint64(a.entries()) <= std::min(lines, distinctMs));
        QVERIFY2(a.memoryUse() <= 16 * lines, qPrintable(QString::number(a.memoryUse())));
        if (arrivalsPerMs > 1 || linesPerArrival > 1)
            QVERIFY2(a.memoryUse() * 2 <= bytes, qPrintable(QString::number(a.memoryUse())));
        // The last line still has the last arrival's time.
        const QString tail = m_area->stampedText(m_area->textLength() - 2, m_area->textLength());
        QCOMPARE(tail, Stamp(distinctMs) + "\r\n");
    }

    // A mark stands between rows: one row lower for what follows it,
    // nothing of it in the text, the copy or the accessible text.
    void marksStandBetweenRows()
    {
        arrive(10, QStringLiteral("first line\r\nsecond"));
        m_area->addMark(QStringLiteral("关闭 COM3 9600,n,8,1"));
        arrive(20, QStringLiteral(" half\r\nthird\r\n"));
        m_area->addMark(QStringLiteral("打开 COM3 9600,n,8,1"));
        arrive(30, QStringLiteral("fourth"));
        settle();
        const QString text = m_area->text();
        const int rh = m_area->rowHeight();
        const qint64 third = text.indexOf(QLatin1String("third"));
        const qint64 fourth = text.indexOf(QLatin1String("fourth"));
        QCOMPARE(m_area->characterRect(third).top(), 2 * rh);
        QCOMPARE(m_area->characterRect(fourth).top(), 3 * rh);
        const QImage plainImg = painted();

        m_area->setViewOption(fw::ViewOption::EventMarks, true);
        settle();
        // The close inside "second half": its band goes below that row,
        // the open at a row's start stands above "fourth".
        QCOMPARE(m_area->characterRect(0).top(), 0);
        QCOMPARE(m_area->characterRect(third).top(), 3 * rh);
        QCOMPARE(m_area->characterRect(fourth).top(), 5 * rh);
        QCOMPARE(m_area->positionAt(QPoint(m_area->textLeft() + 1, 3 * rh + rh / 2)), third);
        // A click on a band: the start of the row below it.
        QCOMPARE(m_area->positionAt(QPoint(200, 4 * rh + rh / 2)), fourth);
        const QImage marked = painted();
        QVERIFY(PixelsNot(marked, QRect(0, 2 * rh, marked.width(), rh), base()) > 0);   // a band
        QCOMPARE(marked.copy(0, 0, marked.width(), rh), plainImg.copy(0, 0, plainImg.width(), rh));

        // Nothing of them in the text, the copy or what tools read.
        QCOMPARE(m_area->text(), text);
        m_area->selectAll();
        m_area->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(m_area);
        QVERIFY(acc && acc->textInterface());
        QCOMPARE(acc->textInterface()->text(0, acc->textInterface()->characterCount()), text);
        QCOMPARE(m_area->stampedText(0, text.size()).count(QLatin1Char('[')), 4);

        // Off: the rows are where they were.
        m_area->setSelection(0, 0);
        m_area->setViewOption(fw::ViewOption::EventMarks, false);
        settle();
        QCOMPARE(m_area->characterRect(fourth).top(), 3 * rh);
        QCOMPARE(painted(), plainImg);
    }

    // Many marks: the view reaches every row and band, and the scroll bar
    // counts the bands.
    void manyMarksKeepTheRowsReachable()
    {
        m_area->setViewOption(fw::ViewOption::EventMarks, true);
        for (int i = 0; i < 3000; ++i) {
            arrive(i, QStringLiteral("line %1\r\n").arg(i));
            if (i % 3 == 0)
                m_area->addMark(QStringLiteral("设备断开"));
        }
        const fw::VisualLines lines = m_area->visualLines();
        QCOMPARE(lines.count(), m_area->model().rowCount() + 1000);
        for (qint64 v = 0; v < lines.count(); v += 7) {
            qint64 band = -1;
            const qint64 row = lines.rowAt(v, &band);
            if (band < 0)
                QCOMPARE(lines.ofRow(row), v);
            else
                QCOMPARE(lines.ofRow(row), v + 1);   // the row below the band
        }
        m_area->scrollToBottom();
        settle();
        QCOMPARE(m_area->firstVisibleRow(), lines.count() - m_area->visibleRows());
        QCOMPARE(m_area->verticalScrollBar()->maximum(), int(lines.count() - m_area->visibleRows()));
        const qint64 last = m_area->text().lastIndexOf(QLatin1String("line 2999"));
        QVERIFY(!m_area->characterRect(last).isNull());
    }

    void screenMatchesAFullPaintWithGutterAndMarks()
    {
        m_area->setViewOption(fw::ViewOption::ArrivalTimes, true);
        m_area->setViewOption(fw::ViewOption::EventMarks, true);
        auto flow = [this](const QString& s) {
            m_now += 37;
            m_area->appendText(s);
            m_area->scrollToBottom();
        };
        m_area->addMark(QStringLiteral("打开 COM3 9600,n,8,1"));
        for (int i = 0; i < 25; ++i)
            flow(QStringLiteral("line %1 of the first page\r\n").arg(i));
        expectScreenMatches("first page");
        for (int i = 0; i < 10; ++i) {
            flow(QStringLiteral("piece %1 ").arg(i));
            if (i % 4 == 1)
                m_area->addMark(QStringLiteral("十六进制显示"));
            if (i % 3 == 2)
                flow(QStringLiteral("\r\n"));
            expectScreenMatches("pieces and marks");
        }
        // A hex stream in bursts, wrapping.
        for (int i = 0; i < 12; ++i) {
            m_now += i % 3 == 0 ? 400 : 5;
            m_area->appendText(QStringLiteral("a1 b2 c3 d4 e5 "));
            m_area->scrollToBottom();
            expectScreenMatches("bursts");
        }
        // A line of one row with a burst inside, that then wraps: its
        // first row gets the burst's tick with the wrap.
        flow(QStringLiteral("\r\nshort "));
        m_now += 500;
        m_area->appendText(QStringLiteral("burst "));
        expectScreenMatches("a burst in a line of one row");
        m_now += 5;
        m_area->appendText(QString(m_area->columns(), u'w'));
        m_area->scrollToBottom();
        expectScreenMatches("the line wrapped");
        m_area->addMark(QStringLiteral("关闭 COM3 9600,n,8,1"));
        flow(QStringLiteral("\r\nafter\r\n"));
        expectScreenMatches("after a close");
        m_area->verticalScrollBar()->setValue(3);
        expectScreenMatches("scrolled up");
        flow(QStringLiteral("more\r\n"));
        expectScreenMatches("more while up");
    }

    // All that is drawn around the text at once: the gutter, marks inside
    // and between rows, colour sequences split across arrivals, and the
    // matches of a search with one of them selected.
    void screenMatchesAFullPaintWithEverythingOn()
    {
        for (const fw::ViewOption o :
             {fw::ViewOption::ArrivalTimes, fw::ViewOption::EventMarks, fw::ViewOption::ColourEscapes})
            m_area->setViewOption(o, true);
        fw::SearchPattern pattern;
        pattern.text = QStringLiteral("err");
        m_area->setHighlight(std::make_shared<const fw::TextSearch>(pattern));
        auto flow = [this](const QString& s) {
            m_now += 37;
            m_area->appendText(s);
            m_area->scrollToBottom();
        };
        m_area->addMark(QStringLiteral("打开 COM3 9600,n,8,1"));
        for (int i = 0; i < 20; ++i) {
            flow(QStringLiteral("\x1b[0;3%1mI (%2) boot: step %2").arg(1 + i % 6).arg(i));
            flow(i % 5 == 0 ? QStringLiteral(" err\x1b[0m\r\n") : QStringLiteral("\x1b[0m\r\n"));
        }
        expectScreenMatches("coloured lines");
        // A sequence in two reads, a mark inside the row between them.
        flow(QStringLiteral("E (99) i2c: \x1b[3"));
        m_area->addMark(QStringLiteral("十六进制显示"));
        expectScreenMatches("a sequence not ended, a mark inside its row");
        flow(QStringLiteral("1mtimeout err\x1b[0m on bus 1\r\n"));
        expectScreenMatches("the sequence ended");
        const qint64 at = m_area->text().lastIndexOf(QStringLiteral("err"));
        QVERIFY(at > 0);
        m_area->showMatch(at, at + 3);
        QCOMPARE(m_area->selectedText(), QStringLiteral("err"));
        expectScreenMatches("a match shown");
        for (int i = 0; i < 6; ++i)
            flow(QStringLiteral("\x1b[33mW (%1) err more\x1b[0m\r\n").arg(100 + i));
        expectScreenMatches("more while a match is held");
        m_area->releaseMatch();
        m_area->scrollToBottom();
        expectScreenMatches("following again");
    }
};

QTEST_MAIN(LogStampsTest)
#include "textcontrol_logstamps.moc"
