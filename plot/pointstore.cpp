/*
 * Keeps rows of float samples in fixed-size chunks and answers range queries from them. append()
 * fills the last chunk, making a column for a series on its first value there and updating the
 * block minima and maxima as it goes. makeRoom() runs before each new allocation and drops whole
 * chunks from the front. Since the chunks before the last are full, chunkOf() finds a row by
 * division, and value(), time() and minMax() build on it.
 */
#include "pointstore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plot {

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

// One series in one chunk: its values and, per level, the min and max of
// each block (+inf / -inf for a block with no value yet).
struct PointStore::Column {
    // Between appends it is as long as the chunk has rows, NaN standing for no value, so a row's
    // offset indexes it directly.
    std::vector<float> values;
    std::vector<std::vector<float>> lo, hi;  // [level][block]
};

struct PointStore::Chunk {
    qint64 first = 0;  // its first row
    int rows = 0;
    // Values that are not NaN, over all columns; makeRoom() takes them off the total when the
    // chunk goes.
    qint64 values = 0;
    std::vector<qint64> times;
    std::vector<std::unique_ptr<Column>> columns;  // by series; null while it has none
};

PointStore::PointStore(qint64 capBytes, int chunkRows) : m_capBytes(capBytes), m_chunkRows(std::max(chunkRows, 1)) {}

PointStore::~PointStore() = default;

void PointStore::clear()
{
    m_chunks.clear();
    m_names.clear();
    m_first = m_end = 0;
    m_bytes = m_values = 0;
    m_droppedRows = m_droppedValues = 0;
}

// The full size of a column, whatever its fill. With 65536 rows the levels have 1024 + 16 = 1040
// blocks, so it is 4 * (65536 + 2 * 1040) = 270464 bytes.
qint64 PointStore::columnBytes() const
{
    qint64 levelCells = 0;
    for (qint64 b = kBlock; b <= m_chunkRows; b *= kBlock)
        levelCells += (m_chunkRows + b - 1) / b;
    return qint64(sizeof(float)) * (m_chunkRows + 2 * levelCells);
}

void PointStore::makeRoom(qint64 bytes)
{
    // The oldest chunks go whole; the one being filled stays.
    while (m_bytes + bytes > m_capBytes && m_chunks.size() > 1) {
        Chunk& old = *m_chunks.front();
        // Must mirror what newChunk() and columnOf() added, or m_bytes would drift.
        qint64 freed = qint64(sizeof(qint64)) * m_chunkRows;
        for (const auto& c : old.columns)
            freed += c ? columnBytes() : 0;
        m_bytes -= freed;
        m_droppedRows += old.rows;
        m_droppedValues += old.values;
        m_values -= old.values;
        // Row numbers are not reused: the first held row moves up.
        m_first = old.first + old.rows;
        m_chunks.erase(m_chunks.begin());
    }
}

void PointStore::newChunk()
{
    makeRoom(qint64(sizeof(qint64)) * m_chunkRows);
    auto c = std::make_unique<Chunk>();
    c->first = m_end;
    c->times.reserve(size_t(m_chunkRows));
    m_bytes += qint64(sizeof(qint64)) * m_chunkRows;
    m_chunks.push_back(std::move(c));
}

PointStore::Column* PointStore::columnOf(Chunk& c, int series)
{
    if (size_t(series) >= c.columns.size())
        c.columns.resize(size_t(series) + 1);
    if (!c.columns[size_t(series)]) {
        // May erase older chunks, but `c` is the last one and lives behind a pointer, so the
        // reference stays good.
        makeRoom(columnBytes());
        auto col = std::make_unique<Column>();
        col->values.assign(size_t(m_chunkRows), kNaN);
        // Rows already in the chunk get NaN, so the value appended next lands at index c.rows.
        // Shrinking keeps the capacity.
        col->values.resize(size_t(c.rows));
        col->values.reserve(size_t(m_chunkRows));
        for (qint64 b = kBlock; b <= m_chunkRows; b *= kBlock) {
            const size_t blocks = size_t((m_chunkRows + b - 1) / b);
            col->lo.emplace_back(blocks, kInf);
            col->hi.emplace_back(blocks, -kInf);
        }
        m_bytes += columnBytes();
        c.columns[size_t(series)] = std::move(col);
    }
    return c.columns[size_t(series)].get();
}

void PointStore::append(const Row& row, int series, qint64 timeUs)
{
    if (m_chunks.empty() || m_chunks.back()->rows == m_chunkRows)
        newChunk();
    Chunk& c = *m_chunks.back();
    const int at = c.rows;
    for (int s = 0; s < series && s < kMaxSeries; ++s) {
        const float v = row.values[s];
        if (std::isnan(v)) {
            // A series without a column here stays without one; it costs nothing until its first
            // value.
            if (size_t(s) < c.columns.size() && c.columns[size_t(s)])
                c.columns[size_t(s)]->values.push_back(kNaN);
            continue;
        }
        Column* col = size_t(s) < c.columns.size() && c.columns[size_t(s)] ? c.columns[size_t(s)].get() : columnOf(c, s);
        col->values.push_back(v);
        // Blocks of 64^(l+1) rows: a shift, not a division, for each row.
        int shift = kBlockShift;
        for (size_t l = 0; l < col->lo.size(); ++l, shift += kBlockShift) {
            // Row 5000 of a chunk goes to block 5000 >> 6 = 78 at the first level and 5000 >> 12 =
            // 1 at the second.
            float& lo = col->lo[l][size_t(at >> shift)];
            float& hi = col->hi[l][size_t(at >> shift)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        ++c.values;
        ++m_values;
    }
    c.times.push_back(timeUs);
    // Raised only after the loop, since columnOf() pads a new column by the old row count.
    ++c.rows;
    ++m_end;
    // Columns that had no value in this row were filled above; the ones
    // past `series` (none yet) are made on their first value.
    for (size_t s = size_t(series); s < c.columns.size(); ++s)
        if (c.columns[s])
            c.columns[s]->values.push_back(kNaN);
}

const PointStore::Chunk* PointStore::chunkOf(qint64 row) const
{
    if (row < m_first || row >= m_end)
        return nullptr;
    // Every chunk but the last is full.
    const qint64 k = (row - m_chunks.front()->first) / m_chunkRows;
    // With 65536 rows a chunk and the first one dropped, row 140000 gives (140000 - 65536) / 65536
    // = 1, the second chunk held.
    return m_chunks[size_t(k)].get();
}

float PointStore::value(int series, qint64 row) const
{
    const Chunk* c = chunkOf(row);
    if (!c || series < 0 || size_t(series) >= c->columns.size() || !c->columns[size_t(series)])
        return kNaN;
    return c->columns[size_t(series)]->values[size_t(row - c->first)];
}

qint64 PointStore::time(qint64 row) const
{
    const Chunk* c = chunkOf(row);
    return c ? c->times[size_t(row - c->first)] : 0;
}

qint64 PointStore::rowAtTime(qint64 timeUs) const
{
    if (m_chunks.empty())
        return m_end;
    // The chunk: the last whose first time is before timeUs.
    auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                   [&](const std::unique_ptr<Chunk>& c) { return c->times.back() < timeUs; });
    // The search stops at the first chunk whose last time is at or after timeUs; here all are
    // earlier.
    if (it == m_chunks.end())
        return m_end;
    const Chunk& c = **it;
    // Needs times that never decrease; of equal ones it takes the first.
    const auto t = std::lower_bound(c.times.begin(), c.times.end(), timeUs);
    return c.first + (t - c.times.begin());
}

namespace {

// Min and max of one column over [a, b) of its rows, from level `level`
// (0: the values) down.
void RangeMinMax(const std::vector<float>& values, const std::vector<std::vector<float>>& lo,
                 const std::vector<std::vector<float>>& hi, int level, qint64 a, qint64 b, float& mn, float& mx)
{
    if (a >= b)
        return;
    if (level == 0) {
        for (qint64 i = a; i < b; ++i) {
            const float v = values[size_t(i)];
            // NaN compares false both ways: it changes nothing.
            if (v < mn)
                mn = v;
            if (v > mx)
                mx = v;
        }
        return;
    }
    qint64 size = PointStore::kBlock;
    for (int l = 1; l < level; ++l)
        size *= PointStore::kBlock;
    // The whole blocks inside the range. For [10, 200) and blocks of 64, fa = 73 / 64 = 1 and fb =
    // 3: blocks 1 and 2 cover 64 to 191, while 10 to 63 and 192 to 199 go a level down.
    const qint64 fa = (a + size - 1) / size;
    const qint64 fb = b / size;
    // No whole block fits: [70, 120) gives fa = 2 and fb = 1, and splitting there would overrun
    // the range.
    if (fa >= fb) {
        RangeMinMax(values, lo, hi, level - 1, a, b, mn, mx);
        return;
    }
    RangeMinMax(values, lo, hi, level - 1, a, fa * size, mn, mx);
    const std::vector<float>& l = lo[size_t(level - 1)];
    const std::vector<float>& h = hi[size_t(level - 1)];
    for (qint64 k = fa; k < fb; ++k) {
        mn = std::min(mn, l[size_t(k)]);
        mx = std::max(mx, h[size_t(k)]);
    }
    RangeMinMax(values, lo, hi, level - 1, fb * size, b, mn, mx);
}

} // namespace

bool PointStore::minMax(int series, qint64 from, qint64 to, float* lo, float* hi) const
{
    from = std::max(from, m_first);
    to = std::min(to, m_end);
    float mn = kInf, mx = -kInf;
    while (from < to) {
        const Chunk* c = chunkOf(from);
        const qint64 a = from - c->first;
        const qint64 b = std::min(to - c->first, qint64(c->rows));
        // A chunk without this series is stepped over.
        if (size_t(series) < c->columns.size() && c->columns[size_t(series)]) {
            const Column& col = *c->columns[size_t(series)];
            RangeMinMax(col.values, col.lo, col.hi, int(col.lo.size()), a, b, mn, mx);
        }
        from = c->first + b;
    }
    // Still +inf and -inf: no value was met, and *lo and *hi stay untouched.
    if (mn > mx)
        return false;
    *lo = mn;
    *hi = mx;
    return true;
}

} // namespace plot
