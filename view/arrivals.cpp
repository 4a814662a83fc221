#include "arrivals.h"

#include <QDateTime>
#include <algorithm>

namespace fw {

namespace {
std::function<qint64()>& Clock()
{
    static std::function<qint64()> clock;
    return clock;
}
} // namespace

qint64 ArrivalNow()
{
    const auto& clock = Clock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void SetArrivalClock(std::function<qint64()> clock) { Clock() = std::move(clock); }

QString ArrivalTimeOfDay(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString ArrivalDateTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void Arrivals::clear()
{
    // Swapped out, so that the blocks are given back.
    std::deque<qint64>().swap(m_pos);
    std::deque<quint32>().swap(m_offset);
    m_segments.clear();
    m_any = false;
}

bool Arrivals::grew(qint64 from, qint64 to, bool lineStart, qint64 ms)
{
    if (to <= from)
        return false;
    const bool burst = !m_any || ms - m_lastGrowth >= kQuietMs || ms < m_lastGrowth;
    m_any = true;
    m_lastGrowth = ms;
    // Same millisecond as the entry before: that entry answers for it.
    if (!(lineStart || burst) || (!m_pos.empty() && ms == m_lastMs))
        return burst;
    // A clock set back, or more than 49 days on: a new base.
    if (m_segments.empty() || ms < m_segments.back().base || ms - m_segments.back().base > qint64(UINT32_MAX))
        m_segments.push_back({m_pos.size(), ms});
    m_pos.push_back(from << 1 | (burst ? 1 : 0));
    m_offset.push_back(quint32(ms - m_segments.back().base));
    m_lastMs = ms;
    return burst;
}

size_t Arrivals::lowerBound(qint64 pos) const
{
    return size_t(std::lower_bound(m_pos.begin(), m_pos.end(), pos << 1) - m_pos.begin());
}

qint64 Arrivals::msOf(size_t i) const
{
    const auto seg = std::upper_bound(m_segments.begin(), m_segments.end(), i,
                                      [](size_t k, const Segment& s) { return k < s.first; });
    return (seg - 1)->base + qint64(m_offset[i]);
}

qint64 Arrivals::stampAt(qint64 pos) const
{
    // The last entry at or before pos.
    const auto it = std::upper_bound(m_pos.begin(), m_pos.end(), pos << 1 | 1);
    if (it == m_pos.begin())
        return -1;
    return msOf(size_t(it - m_pos.begin()) - 1);
}

qint64 Arrivals::memoryUse() const
{
    // libstdc++ keeps 512-byte blocks and a map of pointers to them.
    auto blocks = [](size_t n, size_t unit) { return qint64((n * unit + 511) / 512); };
    const qint64 posBlocks = blocks(m_pos.size(), sizeof(qint64));
    const qint64 offBlocks = blocks(m_offset.size(), sizeof(quint32));
    return (posBlocks + offBlocks) * (512 + qint64(sizeof(void*)))
           + qint64(m_segments.capacity() * sizeof(Segment));
}

} // namespace fw
