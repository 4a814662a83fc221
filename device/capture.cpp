#include "capture.h"

#include "capturesink.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace comm {

namespace {

QString g_pattern;
bool g_timestamps = false;
unsigned g_epoch = 0;  // bumps when the pattern is set: a stopped capture may start again

QByteArray Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
}

} // namespace

// What the writer thread shares with its Capture. It outlives a Capture
// that gave up on a stuck writer: the thread finishes its write whenever
// the system lets it and then only closes the file.
struct Capture::Shared {
    std::mutex mutex;
    std::condition_variable wake;  // for the writer: bytes or the end
    std::condition_variable moved;  // for end(): a write done, or the writer finished
    QList<QByteArray> queue;
    qint64 queued = 0;
    quint64 writes = 0;
    bool ending = false;
    bool finished = false;
    Capture* owner = nullptr;  // null once given up on
    std::unique_ptr<CaptureSink> sink;
    QString path;
};

QString CapturePattern() { return g_pattern; }

void SetCapturePattern(const QString& pattern)
{
    g_pattern = pattern;
    ++g_epoch;
}

bool CaptureTimestamps() { return g_timestamps; }
void SetCaptureTimestamps(bool on) { g_timestamps = on; }

QString ExpandCapturePath(const QString& pattern, const QString& portName, const QDateTime& when)
{
    const std::tm tm = LocalTime(std::time_t(when.toSecsSinceEpoch()));
    // Field by field, so that strftime never sees %P (its am/pm) and a
    // port name is never read as a field.
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const QChar f = pattern[i + 1];
        if (f == u'P') {
            out += portName;
            ++i;
        } else if (f == u'%') {
            out += u'%';
            ++i;
        } else {
            // %E and %O take one more letter.
            const qsizetype len = (f == u'E' || f == u'O') && i + 2 < pattern.size() ? 3 : 2;
            const QByteArray field = pattern.mid(i, len).toLocal8Bit();
            char buf[256];
            const size_t n = std::strftime(buf, sizeof buf, field.constData(), &tm);
            out += QString::fromLocal8Bit(buf, qsizetype(n));
            i += len - 1;
        }
    }
    return out;
}

Capture::Capture(QObject* parent) : QObject(parent) {}

Capture::~Capture() { end(Marker::Close); }

void Capture::begin(const QString& portName, const QString& device, const QString& settings, Marker why)
{
    end(Marker::Close);
    if (m_patternEpoch != g_epoch) {
        m_patternEpoch = g_epoch;
        m_stopped = false;
    }
    if (g_pattern.isEmpty() || m_stopped)
        return;
    m_timestamps = g_timestamps;
    m_description = QStringLiteral("%1 %2 %3").arg(portName, device, settings);
    m_path = ExpandCapturePath(g_pattern, portName, QDateTime::currentDateTime());
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        stop({CaptureError::Kind::FolderFailed, folder});
        return;
    }
    // A FIFO nobody reads fails here, not holding this thread.
    int error = 0;
    std::unique_ptr<CaptureSink> sink = OpenCaptureSink(m_path, &error);
    if (!sink) {
        stop({CaptureError::Kind::OpenFailed, m_path, error});
        return;
    }
    m_atLineStart = sink->endsALine();
    m_shared = std::make_shared<Shared>();
    m_shared->owner = this;
    m_shared->sink = std::move(sink);
    m_shared->path = m_path;
    m_thread = std::thread(&Capture::Writer, m_shared);
    if (m_timestamps)
        marker(why);
}

void Capture::setTimestamps(bool on)
{
    if (on == m_timestamps || !m_thread.joinable())
        return;
    // Each change marked where the stamped part of the file begins or ends.
    if (m_timestamps)
        marker(Marker::StampsOff);
    m_timestamps = on;
    if (m_timestamps)
        marker(Marker::StampsOn);
}

void Capture::end(Marker why)
{
    if (!m_thread.joinable())
        return;
    if (m_timestamps)
        marker(why);
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->ending = true;
    m_shared->wake.notify_one();
    // Waits as long as the writer gets on; one write that does not return
    // (a FIFO nobody reads, a hung network disk) must not hold the close
    // of the port, nor the end of the program, for good.
    for (quint64 seen = m_shared->writes; !m_shared->finished; seen = m_shared->writes) {
        if (m_shared->moved.wait_for(lock, std::chrono::milliseconds(m_stallMs),
                                     [&] { return m_shared->finished || m_shared->writes != seen; }))
            continue;
        m_shared->owner = nullptr;
        m_shared->queue.clear();
        m_shared->queued = 0;
        lock.unlock();
        m_thread.detach();
        m_shared.reset();
        stop({CaptureError::Kind::Stalled, m_path});
        return;
    }
    lock.unlock();
    m_thread.join();
    m_shared.reset();
}

void Capture::record(const QByteArray& data)
{
    if (!m_thread.joinable() || m_stopped || data.isEmpty())
        return;
    if (!m_timestamps) {
        m_atLineStart = data.endsWith('\n');
        queue(data);
        return;
    }
    QByteArray out;
    out.reserve(data.size() + 64);
    const QByteArray prefix = '[' + Now() + "] ";
    qsizetype from = 0;
    while (from < data.size()) {
        if (m_atLineStart)
            out += prefix;
        const qsizetype lf = data.indexOf('\n', from);
        const qsizetype to = lf < 0 ? data.size() : lf + 1;
        out.append(data.constData() + from, to - from);
        m_atLineStart = lf >= 0;
        from = to;
    }
    queue(out);
}

// A stamped data line starts with '[', a marker line with "*** ", or with
// "+*** " where the board had not ended its line: that LF is ours, added so
// that the marker stands on a line of its own, and no byte of the board's.
// A reader can tell the three apart by the first byte of each line.
void Capture::marker(Marker why)
{
    static const char* const words[] = {"打开", "关闭", "设备断开", "重新连接",
                                        "开始记录", "停止记录", "开始加时间戳", "停止加时间戳"};
    QByteArray line;
    if (!m_atLineStart)
        line += "\n+";
    line += "*** ";
    line += words[int(why)];
    line += ' ';
    line += m_description.toUtf8();
    line += " [" + Now() + "] ***\n";
    m_atLineStart = true;
    queue(line);
}

void Capture::queue(const QByteArray& data)
{
    if (m_stopped || !m_shared)
        return;
    bool full = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        full = m_shared->queued + data.size() > m_queueLimit;
        if (!full) {
            m_shared->queue.append(data);
            m_shared->queued += data.size();
        }
        wake = full || m_shared->queued >= kWakeBytes;
    }
    // What waits is still written: the file ends where recording stopped.
    if (full)
        stop({CaptureError::Kind::TooSlow, m_path, 0, m_queueLimit / (1024 * 1024)});
    // The writer wakes by itself every kFlushMs; waking it for every small
    // read would cost the receiving thread a core's share in a flood.
    if (wake)
        m_shared->wake.notify_one();
}

void Capture::stop(const CaptureError& why)
{
    bool expected = false;
    if (m_stopped.compare_exchange_strong(expected, true))
        emit failed(why);
}

// Writes what waits once kWakeBytes have gathered, and at least every kFlushMs;
// the file is written unbuffered, so what is written is in the file.
void Capture::Writer(std::shared_ptr<Shared> s)
{
    // A FIFO whose reader went away fails the write here instead of
    // ending the whole program.
    PrepareCaptureWriter();

    std::unique_lock<std::mutex> lock(s->mutex);
    int error = 0;
    while (!error && s->owner) {
        s->wake.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                         [&] { return s->queued >= kWakeBytes || s->ending; });
        if (s->queue.isEmpty()) {
            if (s->ending)
                break;
            continue;
        }
        QList<QByteArray> batch;
        batch.swap(s->queue);
        lock.unlock();
        // One write for the whole batch rather than one per read.
        QByteArray joined;
        if (batch.size() == 1) {
            joined = batch.first();
        } else {
            qsizetype total = 0;
            for (const QByteArray& chunk : std::as_const(batch))
                total += chunk.size();
            joined.reserve(total);
            for (const QByteArray& chunk : std::as_const(batch))
                joined += chunk;
        }
        batch.clear();
        error = s->sink->write(joined);
        lock.lock();
        s->queued = qMax<qint64>(0, s->queued - joined.size());
        ++s->writes;
        s->moved.notify_all();
    }
    // Under the lock: a Capture reported to still exists until it is released.
    if (error && s->owner) {
        s->queue.clear();
        s->queued = 0;
        s->owner->stop({CaptureError::Kind::WriteFailed, s->path, error});
    }
    s->sink.reset();
    s->finished = true;
    s->moved.notify_all();
}

} // namespace comm
