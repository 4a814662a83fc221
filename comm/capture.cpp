#include "capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace comm {

namespace {

QString g_pattern;
bool g_timestamps = false;
unsigned g_epoch = 0;  // bumps when the pattern is set: a stopped capture may start again

} // namespace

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
    const time_t t = time_t(when.toSecsSinceEpoch());
    struct tm tm;
    localtime_r(&t, &tm);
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
        stop(QStringLiteral("无法创建记录文件的文件夹 %1，记录已停止。").arg(folder), true);
        return;
    }
    // Non-blocking, so that a FIFO nobody reads fails here instead of
    // holding the opening thread forever; the writer thread then blocks.
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (m_fd >= 0)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    if (m_fd < 0) {
        stop(QStringLiteral("无法打开记录文件 %1：%2，记录已停止。").arg(m_path, qt_error_string(errno)),
             true);
        return;
    }
    m_ending = false;
    m_queue.clear();
    m_queued = 0;
    m_thread = std::thread(&Capture::writer, this);
    if (m_timestamps)
        marker(why);
}

void Capture::end(Marker why)
{
    if (!m_thread.joinable())
        return;
    if (m_timestamps)
        marker(why);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
    ::close(m_fd);
    m_fd = -1;
}

void Capture::record(const QByteArray& data)
{
    if (!m_thread.joinable() || m_stopped || data.isEmpty())
        return;
    if (!m_timestamps) {
        queue(data);
        return;
    }
    QByteArray out;
    out.reserve(data.size() + 64);
    const QByteArray prefix = stamp();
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

QByteArray Capture::stamp() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss.zzz] ")).toUtf8();
}

void Capture::marker(Marker why)
{
    static const char* const words[] = {"打开", "关闭", "设备断开", "重新连接"};
    QByteArray line;
    if (!m_atLineStart)
        line += '\n';
    line += stamp();
    line += "*** ";
    line += words[int(why)];
    line += ' ';
    line += m_description.toUtf8();
    line += " ***\n";
    m_atLineStart = true;
    queue(line);
}

void Capture::queue(const QByteArray& data)
{
    if (m_stopped)
        return;
    bool full = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        full = m_queued + data.size() > m_queueLimit;
        if (!full) {
            m_queue.append(data);
            m_queued += data.size();
        }
        wake = full || m_queued >= kWakeBytes;
    }
    // What waits is still written: the file ends where recording stopped.
    if (full)
        stop(QStringLiteral("记录文件 %1 写得不够快（待写的数据超过 %2 MiB），记录已停止；接收照常进行。")
                 .arg(m_path).arg(m_queueLimit / (1024 * 1024)),
             false);
    // The writer wakes by itself every kFlushMs; waking it for every small
    // read would cost the receiving thread a core's share in a flood.
    if (wake)
        m_wake.notify_one();
}

void Capture::stop(const QString& message, bool dropQueued)
{
    bool expected = false;
    if (!m_stopped.compare_exchange_strong(expected, true))
        return;
    if (dropQueued) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_queued = 0;
    }
    emit failed(message);
}

// Writes what waits once kWakeBytes have gathered, and at least every kFlushMs;
// the file is written unbuffered, so what is written is in the file.
void Capture::writer()
{
    // A FIFO whose reader went away fails the write with EPIPE here
    // instead of raising SIGPIPE, which would end the whole program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::unique_lock<std::mutex> lock(m_mutex);
    bool broken = false;
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                        [this] { return m_queued >= kWakeBytes || m_ending; });
        if (m_queue.isEmpty()) {
            if (m_ending)
                break;
            continue;
        }
        QList<QByteArray> batch;
        batch.swap(m_queue);
        lock.unlock();
        // One write for the whole batch rather than one per read.
        QByteArray joined;
        if (batch.size() > 1) {
            qsizetype total = 0;
            for (const QByteArray& chunk : std::as_const(batch))
                total += chunk.size();
            joined.reserve(total);
            for (const QByteArray& chunk : std::as_const(batch))
                joined += chunk;
            batch = {joined};
        }
        qint64 written = 0;
        for (const QByteArray& chunk : std::as_const(batch)) {
            written += chunk.size();
            qsizetype done = 0;
            while (!broken && done < chunk.size()) {
                const ssize_t n = ::write(m_fd, chunk.constData() + done, size_t(chunk.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    const int err = n < 0 ? errno : ENOSPC;
                    broken = true;
                    stop(QStringLiteral("无法写入记录文件 %1：%2，记录已停止；接收照常进行。")
                             .arg(m_path, qt_error_string(err)),
                         true);
                    break;
                }
                done += n;
            }
        }
        lock.lock();
        m_queued = qMax<qint64>(0, m_queued - written);
    }
}

} // namespace comm
