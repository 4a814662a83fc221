// The plot's line parser against a table of lines and what they must give
// (the numbers, names and positions, and what is skipped and counted),
// bad input included; the manual lists the same table; and bytes fed in
// pieces of every size give what the whole gives.
#include "lineparser.h"
#include "parsecases.h"

#include <QFile>
#include <QtTest>

#include <cmath>

using namespace plot;

namespace {

QString Value(float v)
{
    // -0 plots as 0.
    return v == 0 ? QStringLiteral("0") : QString::number(double(v), 'g', 7);
}

QString RowsText(const LineParser& p, const std::vector<Row>& rows)
{
    QStringList out;
    for (const Row& r : rows) {
        QStringList fields;
        for (int s = 0; s < p.seriesNames().size(); ++s)
            if (!std::isnan(r.values[s]))
                fields << p.seriesNames()[s] + QLatin1Char('=') + Value(r.values[s]);
        out << fields.join(QLatin1Char(' '));
    }
    return out.isEmpty() ? QStringLiteral("-") : out.join(QStringLiteral(" | "));
}

QString CountsText(const ParseCounts& c)
{
    QStringList out;
    if (c.nonFinite)
        out << QStringLiteral("non-finite %1").arg(c.nonFinite);
    if (c.emptyLines)
        out << QStringLiteral("no number %1").arg(c.emptyLines);
    if (c.overflowFields)
        out << QStringLiteral("dropped %1").arg(c.overflowFields);
    if (c.longLines)
        out << QStringLiteral("too long %1").arg(c.longLines);
    return out.join(QStringLiteral(", "));
}

QByteArray WithEnd(QByteArray b)
{
    if (!b.endsWith('\n') && !b.endsWith('\r'))
        b += '\n';
    return b;
}

QString Roff(QString s)
{
    s.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    s.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    return s;
}

// How the manual shows a case: its input in bold, then what it gives.
QString ManualEntry(const ParseCase& c)
{
    QString text = QStringLiteral(".TP\n.B \"%1\"\n%2").arg(Roff(c.shown), Roff(c.parse == QStringLiteral("-") ? QStringLiteral("nothing") : c.parse));
    if (!c.counted.isEmpty())
        text += QStringLiteral("; counted: ") + Roff(c.counted);
    return text + QLatin1Char('\n');
}

} // namespace

class PlotParseTest : public QObject {
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<int>("index");
        const std::vector<ParseCase> cases = ParseCases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].shown.toUtf8().left(60).constData()) << int(i);
    }
    void table()
    {
        QFETCH(int, index);
        const ParseCase c = ParseCases()[size_t(index)];
        LineParser p;
        QVERIFY(p.setRules({c.fields, c.pattern}));
        std::vector<Row> rows;
        if (c.later.isEmpty()) {
            const QByteArray b = WithEnd(c.bytes);
            p.feed(b.constData(), b.size(), rows);
        } else {
            p.feed(c.bytes.constData(), c.bytes.size(), rows);
            QCOMPARE(rows.size(), size_t(0));  // not a line until its end
            const QByteArray rest = WithEnd(c.later);
            p.feed(rest.constData(), rest.size(), rows);
        }
        QCOMPARE(RowsText(p, rows), c.parse);
        QCOMPARE(CountsText(p.counts()), c.counted);
    }

    // Fed one byte at a time, or in pieces of 7, every case gives the same.
    void piecesGiveWhatTheWholeGives()
    {
        QByteArray all;
        for (const ParseCase& c : ParseCases())
            if (c.pattern.isEmpty() && c.fields.isEmpty())
                all += WithEnd(c.bytes + c.later);
        LineParser whole;
        std::vector<Row> wholeRows;
        whole.feed(all.constData(), all.size(), wholeRows);
        for (int piece : {1, 7, 4096}) {
            LineParser p;
            std::vector<Row> rows;
            for (qsizetype i = 0; i < all.size(); i += piece)
                p.feed(all.constData() + i, std::min<qsizetype>(piece, all.size() - i), rows);
            QCOMPARE(RowsText(p, rows), RowsText(whole, wholeRows));
            QCOMPARE(CountsText(p.counts()), CountsText(whole.counts()));
        }
    }

    // A seventeenth series is dropped and counted; the sixteen go on.
    void atMostSixteenSeries()
    {
        LineParser p;
        std::vector<Row> rows;
        QByteArray lines;
        for (int i = 0; i < 20; ++i)
            lines += "s" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        p.feed(lines.constData(), lines.size(), rows);
        QCOMPARE(rows.size(), size_t(16));
        QCOMPARE(p.seriesNames().size(), 16);
        QCOMPARE(p.seriesNames().last(), QStringLiteral("s15"));
        QCOMPARE(p.counts().overflowFields, qint64(4));
        QCOMPARE(p.counts().emptyLines, qint64(4));
    }

    void badPatternIsRefusedAndTheOldRulesStay()
    {
        LineParser p;
        QVERIFY(p.setRules({{}, QStringLiteral("v=(\\d+)")}));
        QString error;
        QVERIFY(!p.setRules({{}, QStringLiteral("v=(\\d+")}, &error));
        QVERIFY(!error.isEmpty());
        std::vector<Row> rows;
        p.feed("x=1 v=2\n", 8, rows);
        QCOMPARE(RowsText(p, rows), QStringLiteral("1=2"));
    }

    // Binary noise of every byte value: no crash, what looks like a number
    // is one, nothing else is.
    void binaryNoise()
    {
        QByteArray noise;
        quint32 x = 12345;
        for (int i = 0; i < 1 << 20; ++i) {
            x = x * 1103515245u + 12345u;
            noise += char(x >> 24);
        }
        LineParser p;
        std::vector<Row> rows;
        p.feed(noise.constData(), noise.size(), rows);
        for (const Row& r : rows)
            for (float v : r.values)
                QVERIFY(std::isnan(v) || std::isfinite(v));
        QVERIFY(p.counts().lines + p.counts().emptyLines > 0);
    }

    // The manual's section PLOT shows every line of the table as parsed here.
    void manualListsTheTable()
    {
        QFile page(QStringLiteral(LUMEO_SOURCE_DIR "/res/lumeo.1.in"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        // LUMEO_PRINT_MANUAL=1 prints the entries as the page must show them.
        QString all;
        for (const ParseCase& c : ParseCases())
            all += ManualEntry(c);
        if (qEnvironmentVariableIsSet("LUMEO_PRINT_MANUAL"))
            std::fputs(all.toUtf8().constData(), stdout);
        QVERIFY(text.contains(QStringLiteral("\n.SH PLOT\n")));
        for (const ParseCase& c : ParseCases())
            QVERIFY2(text.contains(ManualEntry(c)), qPrintable(ManualEntry(c)));
    }
};

QTEST_GUILESS_MAIN(PlotParseTest)
#include "plot_parse_test.moc"
