// The plot's point store: the min and max of any range through its block
// levels against a brute-force scan, gaps (NaN) and series that begin late
// included; rows found by their time; and the cap, where the oldest rows
// go a chunk at a time, are counted, and the newest stay exact.
#include "pointstore.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace plot;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Row MakeRow(std::initializer_list<float> values)
{
    Row r;
    for (float& v : r.values)
        v = kNaN;
    int k = 0;
    for (float v : values)
        r.values[k++] = v;
    return r;
}

bool BruteMinMax(const std::vector<std::vector<float>>& data, int series, qint64 from, qint64 to, float* lo,
                 float* hi)
{
    bool any = false;
    for (qint64 r = from; r < to; ++r) {
        const float v = data[size_t(r)][size_t(series)];
        if (std::isnan(v))
            continue;
        *lo = any ? std::min(*lo, v) : v;
        *hi = any ? std::max(*hi, v) : v;
        any = true;
    }
    return any;
}

} // namespace

class PlotStoreTest : public QObject {
    Q_OBJECT

private slots:
    void minMaxEqualsBruteForce_data()
    {
        QTest::addColumn<int>("chunkRows");
        QTest::addColumn<int>("rows");
        // Chunks with one level, with two, and one chunk being filled.
        QTest::newRow("chunks of 1000") << 1000 << 20000;
        QTest::newRow("chunks of 8192") << 8192 << 40000;
        QTest::newRow("part of one chunk") << 65536 << 30000;
    }
    void minMaxEqualsBruteForce()
    {
        QFETCH(int, chunkRows);
        QFETCH(int, rows);
        PointStore store(qint64(1) << 40, chunkRows);
        QRandomGenerator rng(7);
        std::vector<std::vector<float>> data;
        for (int r = 0; r < rows; ++r) {
            // Series 0 always, series 1 with gaps, series 2 from the middle on.
            const float a = float(std::sin(r * 0.01) * 100 + rng.bounded(50));
            const float b = rng.bounded(5) == 0 ? kNaN : float(rng.bounded(1000)) - 500;
            const float c = r < rows / 2 ? kNaN : float(r % 977);
            data.push_back({a, b, c});
            store.append(MakeRow({a, b, c}), r < rows / 2 ? 2 : 3, r * 10);
        }
        QCOMPARE(store.endRow(), qint64(rows));
        QCOMPARE(store.value(1, 17), data[17][1]);
        QVERIFY(std::isnan(store.value(2, 3)));
        auto check = [&](qint64 a, qint64 b) {
            for (int s = 0; s < 3; ++s) {
                float lo = 0, hi = 0, blo = 0, bhi = 0;
                const bool got = store.minMax(s, a, b, &lo, &hi);
                const bool want = BruteMinMax(data, s, a, b, &blo, &bhi);
                QCOMPARE(got, want);
                if (want) {
                    QCOMPARE(lo, blo);
                    QCOMPARE(hi, bhi);
                }
            }
        };
        check(0, rows);
        check(0, 0);
        check(rows / 2 - 1, rows / 2 + 1);
        for (int i = 0; i < 2000; ++i) {
            const qint64 a = rng.bounded(rows);
            // Short and long ranges, across chunk and block edges.
            const qint64 len = i % 2 ? rng.bounded(200) : rng.bounded(rows);
            check(a, std::min<qint64>(rows, a + len));
            if (QTest::currentTestFailed())
                return;
        }
    }

    void rowsByTime()
    {
        PointStore store(qint64(1) << 30, 64);
        // Three rows share each time, as the lines of one arrival do.
        for (int r = 0; r < 300; ++r)
            store.append(MakeRow({float(r)}), 1, (r / 3) * 1000);
        QCOMPARE(store.rowAtTime(-5), qint64(0));
        QCOMPARE(store.rowAtTime(0), qint64(0));
        QCOMPARE(store.rowAtTime(1), qint64(3));
        QCOMPARE(store.rowAtTime(21000), qint64(63));
        QCOMPARE(store.rowAtTime(21500), qint64(66));
        QCOMPARE(store.rowAtTime(99000), qint64(297));
        QCOMPARE(store.rowAtTime(99001), qint64(300));
        QCOMPARE(store.time(64), qint64(21000));
    }

    // At the cap the oldest chunks go whole; the newest rows stay exact
    // and the store says how many went.
    void capDropsTheOldestAndSaysSo()
    {
        const int chunk = 100;
        // Room for four chunks of two series: times 8 B and values 4 B a
        // row and series, with their levels.
        PointStore probe(qint64(1) << 40, chunk);
        probe.append(MakeRow({1, 2}), 2, 0);
        const qint64 perChunk = probe.bytesUsed();
        PointStore store(perChunk * 4, chunk);
        const int rows = 1050;
        for (int r = 0; r < rows; ++r)
            store.append(MakeRow({float(r), float(-r)}), 2, r);
        QVERIFY(store.bytesUsed() <= store.capBytes());
        QCOMPARE(store.endRow(), qint64(rows));
        // The chunk being filled (50 rows) and the three full ones before it.
        QCOMPARE(store.firstRow(), qint64(700));
        QCOMPARE(store.droppedRows(), qint64(700));
        QCOMPARE(store.droppedValues(), qint64(1400));
        QCOMPARE(store.valueCount(), qint64(2 * 350));
        QCOMPARE(store.value(0, 700), 700.0f);
        QCOMPARE(store.value(1, rows - 1), float(-(rows - 1)));
        QVERIFY(std::isnan(store.value(0, 699)));
        float lo = 0, hi = 0;
        QVERIFY(!store.minMax(0, 0, 700, &lo, &hi));
        QVERIFY(store.minMax(0, 0, rows, &lo, &hi));
        QCOMPARE(lo, 700.0f);
        QCOMPARE(hi, float(rows - 1));
        QCOMPARE(store.rowAtTime(0), qint64(700));
        store.clear();
        QVERIFY(store.empty());
        QCOMPARE(store.droppedValues(), qint64(0));
        QCOMPARE(store.bytesUsed(), qint64(0));
    }

    // The stated cost: 4 B a value and 8 B a row, a few per cent for levels.
    void costPerPoint()
    {
        PointStore store(qint64(1) << 40);
        for (int r = 0; r < 65536 * 4; ++r)
            store.append(MakeRow({1, 2, 3, 4, 5, 6, 7, 8}), 8, r);
        const double perRow = double(store.bytesUsed()) / double(store.endRow());
        QVERIFY2(perRow >= 40 && perRow <= 40 * 1.03, qPrintable(QString::number(perRow)));
        // The default cap holds at least 10 million rows of 8 series.
        QVERIFY(kDefaultCapBytes / perRow >= 10e6);
    }
};

QTEST_GUILESS_MAIN(PlotStoreTest)
#include "plot_store_test.moc"
