/*
 * Finds a pattern in a text that keeps growing, and keeps the number of matches and the place of
 * the current one up to date. Counts are kept as running sums over blocks of match starts, so
 * appended text costs only its new blocks and a short tail. Long stretches go to the global thread
 * pool as jobs that share no session fields; one timer collects their answers on the session's
 * thread, another looks for growth, replacement or a hex switch. A new pattern or a replaced text
 * goes through restart(), which cancels the jobs and begins the count again.
 */
#include "findsession.h"

#include "logarea.h"
#include "textcontrol.h"

#include <QThreadPool>
#include <QWidget>

#include <atomic>

using fw::SearchText;
using fw::SharedText;
using fw::TextSearch;

namespace {

// How often the session looks for a worker's answer and at the text.
constexpr int kJobPollMs = 10;
constexpr int kTextPollMs = 1000;

} // namespace

// Counts blocks of match starts over full chunks, on the worker.
struct FindSession::CountJob {
    // The session's generation when the job was made; an answer from an earlier one is dropped.
    quint64 generation = 0;
    SharedText hold;   // keeps the store alive through a clear
    SearchText text;
    std::shared_ptr<const TextSearch> search;
    qint64 firstBlock = 0;
    qint64 endBlock = 0;
    // One count for each block from firstBlock on; a cancelled worker may leave it short.
    std::vector<qint64> counts;
    std::atomic<bool> cancel{false};
    // Stored last with release order. The acquiring load in finishJobs() is what makes the
    // worker's other results readable there.
    std::atomic<bool> done{false};
};

// The next or previous match: stretches of starts looked at in turn, those
// in the last chunk answered on the session's thread before the job starts.
struct FindSession::FindJob {
    // A half-open range of match starts, from <= start < to; it is empty when from >= to. For a
    // tail step, found is filled in before the job starts.
    struct Step {
        bool tail = false;
        qint64 from = 0;
        qint64 to = 0;
        bool wrapped = false;
        qint64 found = -1;
    };
    quint64 generation = 0;
    SharedText hold;
    SearchText text;
    std::shared_ptr<const TextSearch> search;
    bool forward = true;
    std::vector<Step> steps;
    qint64 result = -1;
    bool wrapped = false;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

FindSession::FindSession(fw::TextControl* area, std::function<bool()> hexShown, QObject* parent)
    : QObject(parent),
      m_areaObject(area ? area->widget() : nullptr),
      m_area(area),
      m_log(area ? qobject_cast<fw::LogArea*>(area->widget()) : nullptr),
      m_hexShown(std::move(hexShown))
{
    // The callback may be empty, and calling an empty std::function throws, hence the test first.
    m_hex = m_hexShown && m_hexShown();
    m_jobTimer.setInterval(kJobPollMs);
    connect(&m_jobTimer, &QTimer::timeout, this, &FindSession::finishJobs);
    m_pollTimer.setInterval(kTextPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &FindSession::poll);
    m_pollTimer.start();
}

FindSession::~FindSession() { cancelJobs(); }

// Gives null once m_areaObject is null, so callers must test the result each time.
fw::TextControl* FindSession::area() const { return m_areaObject ? m_area : nullptr; }

// Does not wait for the workers: each lambda has its own shared_ptr to its job, so letting go of
// the pointers here frees nothing still in use.
void FindSession::cancelJobs()
{
    // The workers hold their jobs and the store; they stop at the next chunk.
    if (m_countJob)
        m_countJob->cancel = true;
    if (m_findJob)
        m_findJob->cancel = true;
    m_countJob.reset();
    m_findJob.reset();
    m_jobTimer.stop();
}

TextSearch::Error FindSession::setPattern(const QString& text, bool caseSensitive)
{
    m_text = text;
    m_caseSensitive = caseSensitive;
    m_hex = m_hexShown && m_hexShown();
    // A new object for each pattern, since a worker or the log area may still be using the
    // previous one.
    auto search = std::make_shared<TextSearch>(fw::SearchPattern{text, caseSensitive, m_hex});
    m_note.clear();
    if (search->error() == TextSearch::Error::BadHex)
        m_note = QStringLiteral("HEX格式不对：请输入以空格分开的字节，如 0d 0a");
    if (search->isValid())
        m_search = search;
    else
        m_search.reset();
    // With an invalid pattern m_search is null here, which takes the old highlight away.
    if (m_log)
        m_log->setHighlight(m_search);
    // release() stops this timer; setting a pattern brings the session back to life.
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
    // Must follow the assignment of m_search, because restart() begins counting with it at once.
    restart();
    return search->error();
}

void FindSession::release()
{
    cancelJobs();
    m_pollTimer.stop();
    if (m_log) {
        m_log->setHighlight(nullptr);
        m_log->releaseMatch();
    }
}

void FindSession::restart()
{
    cancelJobs();
    ++m_generation;
    // m_before[k] is the number of matches that start before k * kBlock. Blocks with 3, 0 and 2
    // matches give 0, 3, 3, 5, so the list starts with a single 0.
    m_before.assign(1, 0);
    m_countedTo = m_tailTo = m_tailCount = 0;
    m_current = m_currentNumber = m_total = -1;
    fw::TextControl* a = area();
    // The snapshot that the counts and offsets refer to; it moves forward only here and in poll().
    m_seen = a ? a->sharedText() : SharedText();
    advanceCount();
    updateNumbers();
    emit changed();
}

void FindSession::poll()
{
    fw::TextControl* a = area();
    if (!a)
        return;
    const bool hex = m_hexShown && m_hexShown();
    // The same typed text means another pattern in hex, so the search is rebuilt. m_hex is stored
    // before the signal so that a slot calling poll() does not meet the same change again.
    if (hex != m_hex) {
        m_hex = hex;
        emit hexChanged(hex);
        setPattern(m_text, m_caseSensitive);
        return;
    }
    if (!m_search)
        return;
    if (textReplaced()) {
        // Replaced (cleared, as a rule): what was counted is gone.
        restart();
        return;
    }
    const SharedText now = a->sharedText();
    // A replaced text was ruled out above, so an equal size means nothing was appended.
    if (now.size() == m_seen.size())
        return;
    m_seen = now;
    const QString before = countText();
    advanceCount();
    updateNumbers();
    if (countText() != before)
        emit changed();
}

void FindSession::advanceCount()
{
    // One count job at a time. Text that arrives meanwhile is picked up when finishJobs() calls
    // this again.
    if (!m_search || m_countJob)
        return;
    const qint64 size = m_seen.size();
    const qint64 limit = m_search->startLimit(size);
    // Blocks wholly inside the full chunks (of all the text when small).
    const qint64 blocksEnd = size > kSyncLimit ? m_search->startLimit(size & ~fw::TextStore::kChunkMask) : limit;
    // The division drops a block that is not yet complete: with blocksEnd at two and a half blocks
    // the target is 2, and the half is left to the tail.
    const qint64 target = blocksEnd / kBlock;
    // The list has one entry more than there are counted blocks, for the leading 0.
    const qint64 have = qint64(m_before.size()) - 1;
    if (target > have) {
        // So many starts occur only in a text above kSyncLimit, where blocksEnd was cut back to
        // full chunks; the worker can therefore do without the last chunk.
        if ((target - have) * kBlock > kSyncLimit) {
            auto job = std::make_shared<CountJob>();
            job->generation = m_generation;
            job->hold = m_seen;
            job->text = SearchText::fullChunks(m_seen);
            job->search = m_search;
            job->firstBlock = have;
            job->endBlock = target;
            // Captures the job and not the session, which may be destroyed while the worker runs.
            QThreadPool::globalInstance()->start([job] {
                for (qint64 k = job->firstBlock; k < job->endBlock && !job->cancel.load(); ++k)
                    job->counts.push_back(
                        job->search->count(job->text, k * kBlock, (k + 1) * kBlock, &job->cancel));
                job->done.store(true, std::memory_order_release);
            });
            m_countJob = job;
            m_jobTimer.start();
            return;
        }
        const SearchText whole = SearchText::whole(m_seen);
        for (qint64 k = have; k < target; ++k)
            m_before.push_back(m_before.back() + m_search->count(whole, k * kBlock, (k + 1) * kBlock));
    }
    // New blocks have swallowed part of the old tail, so the tail begins again at the last block's
    // end; otherwise those matches would count twice.
    if (m_countedTo != qint64(m_before.size() - 1) * kBlock) {
        m_countedTo = qint64(m_before.size() - 1) * kBlock;
        m_tailTo = m_countedTo;
        m_tailCount = 0;
    }
    // What is left is at most a block and a chunk.
    if (m_tailTo < limit) {
        // Only starts not yet looked at are added, so small appends stay cheap until the next
        // block fills.
        m_tailCount += m_search->count(SearchText::whole(m_seen), m_tailTo, limit);
        m_tailTo = limit;
    }
}

qint64 FindSession::countBefore(qint64 pos) const
{
    if (pos <= m_countedTo) {
        // For pos = 2 * kBlock + 5 this takes m_before[2] and counts just the 5 starts after it.
        const qint64 k = pos / kBlock;
        return m_before[size_t(k)] + m_search->count(SearchText::whole(m_seen), k * kBlock, pos);
    }
    if (pos <= m_tailTo)
        return m_before.back() + m_search->count(SearchText::whole(m_seen), m_countedTo, pos);
    // Not counted that far yet; updateNumbers() asks again after the next advance.
    return -1;
}

void FindSession::updateNumbers()
{
    if (!m_search) {
        m_total = m_currentNumber = -1;
        return;
    }
    // The total is known only when the tail reaches the last possible start of the present text;
    // until then -1 stands for "still counting".
    m_total = m_tailTo == m_search->startLimit(m_seen.size()) ? m_before.back() + m_tailCount : -1;
    // Matches before a start never change once the text is past it.
    if (m_current >= 0 && m_currentNumber < 0) {
        // Numbers shown start at 1: with 3 matches before it, the current one is number 4.
        const qint64 n = countBefore(m_current);
        m_currentNumber = n >= 0 ? n + 1 : -1;
    }
}

bool FindSession::textReplaced() const
{
    fw::TextControl* a = area();
    if (!a)
        return false;
    const SharedText now = a->sharedText();
    // Appending keeps the store and lets the size grow; another store or a smaller size means the
    // old offsets no longer apply.
    return now.store() != m_seen.store() || now.size() < m_seen.size();
}

void FindSession::finishJobs()
{
    // A clear while a worker runs cancels it at once.
    if (textReplaced()) {
        restart();
        return;
    }
    if (m_countJob && m_countJob->done.load(std::memory_order_acquire)) {
        // Taken out of the member first, because advanceCount() does nothing while m_countJob is
        // set and may have to start the next job.
        const std::shared_ptr<CountJob> job = std::move(m_countJob);
        m_countJob.reset();
        // A cancelled worker may have skipped blocks, and its counts would shift every later sum.
        if (job->generation == m_generation && !job->cancel) {
            for (qint64 n : job->counts)
                m_before.push_back(m_before.back() + n);
            advanceCount();
            updateNumbers();
            emit changed();
        }
    }
    if (m_findJob && m_findJob->done.load(std::memory_order_acquire)) {
        const std::shared_ptr<FindJob> job = std::move(m_findJob);
        m_findJob.reset();
        if (job->generation == m_generation && !job->cancel)
            showFound(job->result, job->wrapped, job->forward);
    }
    if (!busy())
        m_jobTimer.stop();
}

void FindSession::find(bool forward)
{
    // Brings the snapshot and the hex setting up to date first, so that the offsets below fit the
    // text as it is now.
    poll();
    fw::TextControl* a = area();
    // A call made while a find job is running is ignored, not queued.
    if (!a || !m_search || m_findJob)
        return;
    const qint64 size = m_seen.size();
    const qint64 limit = m_search->startLimit(size);
    // From the match shown while it is still selected, else from the selection.
    qint64 anchor = m_log ? m_log->selectionStart() : 0;
    const bool onMatch = m_current >= 0 && (!m_log || anchor == m_current);
    if (onMatch)
        anchor = m_current;
    // Forward starts one past the current match, so overlapping matches are found as well.
    // Backward uses the anchor as an exclusive end, which already leaves the current match out.
    const qint64 from = qBound(qint64(0), forward && onMatch ? anchor + 1 : anchor, limit);
    // Starts below `full` lie wholly in full chunks: a worker's part.
    const qint64 full = size > kSyncLimit ? m_search->startLimit(size & ~fw::TextStore::kChunkMask) : 0;
    using Step = FindJob::Step;
    std::vector<Step> steps;
    // With full = 100, limit = 120 and from = 110, forward looks at 110-120, then wrapped at 0-100
    // and 100-110; the first step is empty. The wrapped steps reach back over the current match,
    // so a sole match is found again.
    if (forward) {
        steps = {{false, from, full, false},
                 {true, qMax(from, full), limit, false},
                 {false, 0, qMin(from, full), true},
                 {true, full, qMin(from, limit), true}};
    } else {
        // With the same numbers, backward looks at 100-110, then 0-100, then wrapped at 110-120.
        // Each stretch is searched from its end.
        steps = {{true, full, qMin(from, limit), false},
                 {false, 0, qMin(from, full), false},
                 {true, qMax(from, full), limit, true},
                 {false, from, full, true}};
    }
    const SearchText whole = SearchText::whole(m_seen);
    bool worker = false;
    for (Step& s : steps) {
        if (s.from >= s.to)
            continue;
        if (!s.tail) {
            worker = true;
            continue;
        }
        s.found = forward ? m_search->findFirst(whole, s.from, s.to) : m_search->findLast(whole, s.from, s.to);
        // A hit in the tail can be shown at once only if no worker step comes before it, as that
        // one may hold a nearer match. Otherwise it waits in found for its turn.
        if (s.found >= 0 && !worker) {
            showFound(s.found, s.wrapped, forward);
            return;
        }
    }
    // Every stretch has been searched on this thread without a hit, so no job is needed.
    if (!worker) {
        showFound(-1, false, forward);
        return;
    }
    auto job = std::make_shared<FindJob>();
    job->generation = m_generation;
    job->hold = m_seen;
    job->text = SearchText::fullChunks(m_seen);
    job->search = m_search;
    job->forward = forward;
    job->steps = std::move(steps);
    QThreadPool::globalInstance()->start([job] {
        // The steps must be taken in order: the first hit is then the nearest, and its wrapped
        // flag is the right one for the note.
        for (const Step& s : job->steps) {
            if (job->cancel.load())
                break;
            qint64 r = s.found;
            if (!s.tail && s.from < s.to)
                r = job->forward ? job->search->findFirst(job->text, s.from, s.to, &job->cancel)
                                 : job->search->findLast(job->text, s.from, s.to, &job->cancel);
            if (r >= 0) {
                job->result = r;
                job->wrapped = s.wrapped;
                break;
            }
        }
        // Set after a cancel or a fruitless search too; result then tells whether anything was
        // found.
        job->done.store(true, std::memory_order_release);
    });
    m_findJob = job;
    m_jobTimer.start();
    emit changed();
}

void FindSession::showFound(qint64 start, bool wrapped, bool forward)
{
    fw::TextControl* a = area();
    if (!a)
        return;
    if (start < 0) {
        m_current = m_currentNumber = -1;
        m_note = QStringLiteral("找不到“%1”").arg(m_text);
        emit changed();
        return;
    }
    m_current = start;
    // Clears the previous match's number, since updateNumbers() works out a number only where it
    // is negative.
    m_currentNumber = -1;
    m_note = wrapped ? (forward ? QStringLiteral("已从头开始") : QStringLiteral("已从末尾开始")) : QString();
    const qint64 end = start + m_search->length();
    if (m_log) {
        m_log->showMatch(start, end);
    } else {
        a->setSelection(qsizetype(start), qsizetype(end));
        a->scrollCaretIntoView();
    }
    updateNumbers();
    emit changed();
}

QString FindSession::countText() const
{
    if (!m_search)
        return QString();
    // The current number can be known before the total, once counting has passed that match: "3 /
    // 计数中…" later becomes "3 / 17".
    if (m_total < 0)
        return m_currentNumber > 0 ? QStringLiteral("%1 / 计数中…").arg(m_currentNumber) : QStringLiteral("计数中…");
    if (m_total == 0)
        return QStringLiteral("无匹配");
    if (m_currentNumber > 0)
        return QStringLiteral("%1 / %2").arg(m_currentNumber).arg(m_total);
    return QStringLiteral("共 %1 个").arg(m_total);
}
