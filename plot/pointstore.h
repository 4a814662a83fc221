// Every point since the plot was opened or cleared, in chunks of rows,
// with a min/max of each block of 64, 4096, ... rows so that the min and
// max of any range cost about the same for a thousand rows and for ten
// million. Not thread-safe: its owner locks it.
//
// Cost: 4 B a value (a float) for each series present in a chunk, 8 B a
// row for its arrival time, and about 3 % more for the block levels.
#pragma once

#include "lineparser.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace plot {

// All series together: 512 MiB of values and times, 13 million rows of 8
// series (10 million points each and more), 44 million of one.
constexpr qint64 kDefaultCapBytes = qint64(512) << 20;

class PointStore {
public:
    explicit PointStore(qint64 capBytes = kDefaultCapBytes, int chunkRows = 65536);
    ~PointStore();

    // One row: a value for each of the first `series` series (NaN for
    // none) and its arrival time in microseconds, never decreasing.
    void append(const Row& row, int series, qint64 timeUs);
    void setSeriesNames(const QStringList& names) { m_names = names; }
    void clear();

    int seriesCount() const { return int(m_names.size()); }
    const QStringList& seriesNames() const { return m_names; }
    // Rows are numbered from 0 since the clear; the oldest ones may have
    // gone at the cap.
    qint64 firstRow() const { return m_first; }
    qint64 endRow() const { return m_end; }
    bool empty() const { return m_first == m_end; }
    float value(int series, qint64 row) const;  // NaN when none
    qint64 time(qint64 row) const;
    // The first row whose time is at or after `timeUs` (endRow() when none).
    qint64 rowAtTime(qint64 timeUs) const;
    // The min and max of a series' values in [from, to); false when it has
    // none there.
    bool minMax(int series, qint64 from, qint64 to, float* lo, float* hi) const;

    qint64 capBytes() const { return m_capBytes; }
    qint64 bytesUsed() const { return m_bytes; }
    qint64 droppedRows() const { return m_droppedRows; }
    qint64 droppedValues() const { return m_droppedValues; }
    qint64 valueCount() const { return m_values; }

    static constexpr int kBlockShift = 6;
    static constexpr int kBlock = 1 << kBlockShift;  // rows of a block at the first level

private:
    struct Column;
    struct Chunk;
    const Chunk* chunkOf(qint64 row) const;
    void newChunk();
    Column* columnOf(Chunk& c, int series);
    void makeRoom(qint64 bytes);
    qint64 columnBytes() const;

    qint64 m_capBytes;
    int m_chunkRows;
    std::vector<std::unique_ptr<Chunk>> m_chunks;  // oldest first
    QStringList m_names;
    qint64 m_first = 0;
    qint64 m_end = 0;
    qint64 m_bytes = 0;
    qint64 m_values = 0;
    qint64 m_droppedRows = 0;
    qint64 m_droppedValues = 0;
};

} // namespace plot
