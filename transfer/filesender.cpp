/*
 * Sends one file over a link, either as raw bytes, paced or not, or as XMODEM or YMODEM blocks
 * that the receiver requests and acknowledges. start() opens the file and starts a timer; each
 * tick runs poll(), which checks the line, queues raw pieces and handles timeouts, while receive()
 * passes the receiver's answers to the state machine in onByte(). The last frame is kept so that a
 * NAK or a timeout can send it again. Many steps can end the send from inside, so callers ask
 * running() again before they go on.
 */
#include "filesender.h"

#include "xmodemblock.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace transfer {

namespace {

// A raw send reads and queues this much at a time.
constexpr qint64 kPiece = 64 * 1024;
// Timeouts and resends are looked at this often.
constexpr int kProtocolTickMs = 20;
// Sets how coarse the pacing is: at 1000 characters a second, a tick releases about ten.
constexpr int kPacedTickMs = 10;
// The rate is taken over this much of the recent past.
constexpr qint64 kRateWindowMs = 3000;
// An unforced report that comes sooner than this is dropped, and it adds no rate sample either.
constexpr qint64 kProgressEveryMs = 200;

QString ModeName(Mode mode)
{
    switch (mode) {
    case Mode::Xmodem: return QStringLiteral("XMODEM");
    case Mode::Xmodem1K: return QStringLiteral("XMODEM-1K");
    case Mode::Ymodem: return QStringLiteral("YMODEM");
    default: return QString();
    }
}

} // namespace

FileSender::FileSender(Link* link, Clock* clock, QObject* parent) : QObject(parent), m_link(link), m_clock(clock)
{
    qRegisterMetaType<transfer::Progress>();
    // A clock passed in stays the caller's and must outlive the sender; without one the sender
    // owns a SteadyClock.
    if (!m_clock) {
        m_ownClock = std::make_unique<SteadyClock>();
        m_clock = m_ownClock.get();
    }
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FileSender::poll);
}

// A send still running here has to give back the prompt input that start() switched on, so the
// link must outlive the sender. No finished signal is emitted on this path.
FileSender::~FileSender()
{
    if (running() && TakesInput(m_options.mode))
        m_link->setPromptInput(false);
}

// True means that the send began. A short raw send may already be over by then, but finished() is
// queued, so the caller sees the return value first. The refusals come before the send's own
// counters and state are touched.
bool FileSender::start(const QString& path, const Options& options, QString* error)
{
    if (running()) {
        if (error)
            *error = QStringLiteral("已有文件正在发送");
        return false;
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        if (error)
            *error = QStringLiteral("无法发送文件夹：%1").arg(path);
        return false;
    }
    m_file.setFileName(path);
    // Unbuffered: each piece is read when it goes, so that a file that
    // changes under the send is noticed at the next piece.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("无法打开文件：%1（%2）").arg(path, m_file.errorString());
        return false;
    }
    const QString lost = m_link->lost();
    if (!lost.isEmpty()) {
        m_file.close();
        if (error)
            *error = lost;
        return false;
    }
    m_options = options;
    m_path = path;
    m_name = info.fileName();
    // The size is fixed here: bytes appended to the file later are not sent, and a file that
    // shrinks fails in readPiece().
    m_total = m_file.size();
    m_read = 0;
    m_queued = 0;
    m_acked = 0;
    m_retries = 0;
    m_cans = 0;
    m_number = 1;
    m_frame.clear();
    m_frameUnsent = false;
    m_samples.clear();
    m_lastProgressMs = -1;
    m_startMs = now();
    // The base point of the rate: zero bytes at the start time.
    m_samples.emplace_back(m_startMs, 0);

    // A protocol send stays silent until the receiver asks for data. A raw send queues its first
    // pieces at once, without waiting for a tick.
    if (TakesInput(options.mode)) {
        m_link->setPromptInput(true);
        m_state = State::WaitStart;
        m_deadline = now() + m_options.timeoutMs;
        m_timer.start(kProtocolTickMs);
    } else {
        m_state = State::Streaming;
        m_timer.start(options.mode == Mode::Paced ? kPacedTickMs : std::max(1, options.pollMs));
        streamRaw();
    }
    noteProgress(true);
    return true;
}

// The receiver is told only in the protocol modes and while the line is up. Raw bytes already
// handed to the link are not taken back.
void FileSender::cancel()
{
    if (!running())
        return;
    const bool protocol = TakesInput(m_options.mode);
    if (protocol && m_link->lost().isEmpty()) {
        QString ignored;
        m_link->write(CancelSequence(), &ignored);
    }
    finish(Outcome::Cancelled, protocol ? QStringLiteral("已取消发送，已通知接收方") : QStringLiteral("已取消发送"));
}

// In the protocol modes, done counts acknowledged bytes. In the raw modes it counts what has left
// the link's queue: with 5000 bytes queued and 1200 still waiting, 3800 are done.
Progress FileSender::currentProgress() const
{
    Progress p;
    p.total = m_total;
    if (TakesInput(m_options.mode))
        p.done = m_acked;
    else
        p.done = std::max<qint64>(0, m_queued - (running() ? m_link->bytesToWrite() : 0));
    p.done = std::min(p.done, m_total);
    // The rate runs from the oldest kept sample to the newest: 0 bytes at 0 ms and 3000 at 1500 ms
    // give 2000 bytes a second, so a file of 10000 bytes has 3.5 seconds left.
    if (m_samples.size() >= 2) {
        const auto& first = m_samples.front();
        const auto& last = m_samples.back();
        if (last.first > first.first)
            p.bytesPerSecond = double(last.second - first.second) * 1000.0 / double(last.first - first.first);
    }
    if (p.bytesPerSecond > 0)
        p.secondsLeft = double(p.total - p.done) / p.bytesPerSecond;
    else if (p.done == p.total)
        p.secondsLeft = 0;
    return p;
}

void FileSender::noteProgress(bool force)
{
    const qint64 t = now();
    if (!force && m_lastProgressMs >= 0 && t - m_lastProgressMs < kProgressEveryMs)
        return;
    m_lastProgressMs = t;
    const qint64 done = TakesInput(m_options.mode) ? m_acked
                                                     : std::max<qint64>(0, m_queued - m_link->bytesToWrite());
    m_samples.emplace_back(t, done);
    // Two samples are kept however old they are, so that a rate can still be worked out after a
    // long stall.
    while (m_samples.size() > 2 && t - m_samples.front().first > kRateWindowMs)
        m_samples.pop_front();
    emit progress(currentProgress());
}

void FileSender::poll()
{
    if (!running())
        return;
    checkLine();
    if (!running())
        return;
    switch (m_state) {
    case State::Streaming:
        streamRaw();
        break;
    // A raw send counts as done when the link's queue is empty, not when the last piece was
    // queued.
    case State::Draining:
        if (m_link->bytesToWrite() == 0)
            finish(Outcome::Done, QStringLiteral("发送完成：%1 字节").arg(m_total));
        break;
    default:
        // A frame that found no room earlier is tried again. Its timeout does not run meanwhile,
        // because flushFrame() sets the deadline only once the frame is written.
        if (m_frameUnsent)
            flushFrame();
        if (running() && !m_frameUnsent && now() >= m_deadline) {
            if (m_state == State::WaitStart || m_state == State::WaitDataStart || m_state == State::WaitBatchEnd) {
                // Nothing to send again: the receiver has not asked yet.
                if (++m_retries > m_options.retries) {
                    QString ignored;
                    m_link->write(CancelSequence(), &ignored);
                    fail(QStringLiteral("接收方无应答：等待 %1 次均超时，传输已放弃").arg(m_options.retries + 1));
                    return;
                }
                m_deadline = now() + m_options.timeoutMs;
            } else {
                resend(QStringLiteral("等待接收方应答超时"));
            }
        }
        break;
    }
    if (running())
        noteProgress(false);
}

void FileSender::checkLine()
{
    const QString lost = m_link->lost();
    if (!lost.isEmpty())
        fail(QStringLiteral("发送中止：%1").arg(lost));
}

// Delivers exactly size bytes or fails the send; after false the caller must return at once. The
// path is checked as well, since an open file can stay readable after its name is gone.
bool FileSender::readPiece(qint64 size, QByteArray* out)
{
    if (!QFileInfo::exists(m_path)) {
        fail(QStringLiteral("发送中止：文件已不存在（%1）").arg(m_path));
        return false;
    }
    *out = m_file.read(size);
    if (out->size() != size) {
        // A short read without an error means that the end of the file came before the size noted
        // at the start.
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("发送中止：读取文件失败（%1：%2）").arg(m_path, m_file.errorString()));
        else
            fail(QStringLiteral("发送中止：文件在发送中变短了（%1，已读 %2 字节，应有 %3 字节）")
                     .arg(m_path)
                     .arg(m_read + out->size())
                     .arg(m_total));
        return false;
    }
    m_read += size;
    return true;
}

// Queues pieces until the file, the queue limit, the pace or the link stops it; the next tick
// carries on from there.
void FileSender::streamRaw()
{
    const bool paced = m_options.mode == Mode::Paced;
    qint64 allowance = -1;
    if (paced) {
        const double elapsed = double(now() - m_startMs) / 1000.0;
        // Counted from the start of the send, so a late tick catches up. At 100 characters a
        // second, 250 ms allow 25 + 1 characters; with 20 queued, 6 may go. The extra one lets the
        // first character go at time zero.
        allowance = std::max<qint64>(0, qint64(std::floor(elapsed * m_options.charsPerSecond)) + 1 - m_queued);
    }
    while (m_read < m_total) {
        qint64 size = std::min(kPiece, m_total - m_read);
        // Zero or less means no limit. With a limit of 4096 and 1000 bytes waiting, the piece is
        // at most 3096.
        if (m_options.maxQueued > 0) {
            const qint64 room = m_options.maxQueued - m_link->bytesToWrite();
            if (room <= 0)
                break;
            size = std::min(size, room);
        }
        if (paced) {
            size = std::min(size, allowance);
            if (size <= 0)
                break;
        }
        // Asked before reading: once read, the file position has moved on, and a piece that could
        // not be written would be missing from the stream.
        if (!m_link->fits(size))
            break;
        QByteArray piece;
        if (!readPiece(size, &piece))
            return;
        QString why;
        if (!m_link->write(piece, &why)) {
            fail(QStringLiteral("发送中止：%1").arg(why));
            return;
        }
        m_queued += size;
        if (paced)
            allowance -= size;
    }
    if (m_read >= m_total) {
        m_state = State::Draining;
        m_file.close();
        // Lets an empty file, or one the link has already passed on, finish without waiting for a
        // tick.
        if (m_link->bytesToWrite() == 0)
            finish(Outcome::Done, QStringLiteral("发送完成：%1 字节").arg(m_total));
    }
}

// Raw modes ignore input. If a byte ends the transfer, the rest of the buffer is dropped.
void FileSender::receive(const QByteArray& bytes)
{
    if (!running() || !TakesInput(m_options.mode))
        return;
    for (char byte : bytes) {
        onByte(byte);
        if (!running())
            return;
    }
    noteProgress(false);
}

void FileSender::onByte(char byte)
{
    // Two CANs in a row cancel in whatever state the transfer is. A single one may be line noise,
    // so another byte in between resets the count, which carries over from one receive() to the
    // next.
    if (byte == kCan) {
        if (++m_cans >= 2)
            fail(QStringLiteral("接收方取消了传输（已确认 %1 字节）").arg(m_acked));
        return;
    }
    m_cans = 0;
    switch (m_state) {
    case State::WaitStart:
        if (byte != kCrcRequest && byte != kNak)
            return;
        // The first request settles the check for the whole transfer: CRC for kCrcRequest, the
        // plain checksum for kNak.
        m_crc = byte == kCrcRequest;
        // XMODEM-1K falls back to 128 bytes when the receiver asked with NAK; YMODEM keeps 1024
        // either way.
        m_blockSize = m_options.mode == Mode::Xmodem || (!m_crc && m_options.mode == Mode::Xmodem1K) ? 128 : 1024;
        m_retries = 0;
        if (m_options.mode == Mode::Ymodem) {
            m_state = State::WaitHeaderAck;
            m_blockData.clear();
            {
                // The file information goes as block 0, padded with zeros, in 1024 bytes if it
                // does not fit in 128. m_number stays 1 for the first data block.
                const QByteArray header = YmodemHeader(m_name, m_total);
                sendFrame(MakeBlock(0, header, header.size() <= 128 ? 128 : 1024, m_crc, '\0'));
            }
        } else {
            sendNextBlock();
        }
        return;
    case State::WaitHeaderAck:
        if (byte == kAck) {
            // After the ACK the receiver must ask once more before data goes. No frame is sent
            // here, so the deadline is set by hand.
            m_state = State::WaitDataStart;
            m_retries = 0;
            m_deadline = now() + m_options.timeoutMs;
        } else if (byte == kNak || byte == kCrcRequest) {
            resend(QStringLiteral("接收方要求重发文件信息"));
        }
        return;
    case State::WaitDataStart:
        if (byte == kCrcRequest || byte == kNak)
            sendNextBlock();
        return;
    case State::WaitBlockAck:
        if (byte == kAck) {
            // m_blockData holds the data without padding: a file of 1300 bytes in blocks of 1024
            // adds 1024, then 276.
            m_acked += std::min<qint64>(m_blockData.size(), m_total - m_acked);
            ++m_number;
            m_retries = 0;
            sendNextBlock();
        } else if (byte == kNak) {
            resend(QStringLiteral("接收方要求重发"));
        }
        return;
    case State::WaitEotAck:
        if (byte == kAck) {
            m_retries = 0;
            if (m_options.mode == Mode::Ymodem) {
                m_state = State::WaitBatchEnd;
                m_deadline = now() + m_options.timeoutMs;
            } else {
                finish(Outcome::Done, QStringLiteral("%1 发送完成：%2 字节").arg(ModeName(m_options.mode)).arg(m_total));
            }
        } else if (byte == kNak) {
            // Receivers answer the first EOT with a NAK to be sure of it.
            resend(QStringLiteral("接收方未确认传输结束"));
        }
        return;
    case State::WaitBatchEnd:
        // After the EOT a YMODEM receiver asks for the next file; an empty block 0 tells it that
        // the batch is over.
        if (byte == kCrcRequest || byte == kNak) {
            m_state = State::WaitEndAck;
            m_retries = 0;
            sendFrame(MakeBlock(0, QByteArray(), 128, m_crc, '\0'));
        }
        return;
    case State::WaitEndAck:
        if (byte == kAck)
            finish(Outcome::Done,
                   QStringLiteral("YMODEM 发送完成：%1（%2 字节）").arg(m_name).arg(m_total));
        else if (byte == kNak)
            resend(QStringLiteral("接收方要求重发结束块"));
        return;
    default:
        return;
    }
}

// Sends the first block and, after an ACK, the next one, or EOT once the whole file is read. An
// empty file goes straight to EOT.
void FileSender::sendNextBlock()
{
    if (m_read >= m_total) {
        m_file.close();
        m_state = State::WaitEotAck;
        m_blockData.clear();
        sendFrame(QByteArray(1, kEot));
        return;
    }
    QByteArray data;
    if (!readPiece(std::min<qint64>(m_blockSize, m_total - m_read), &data))
        return;
    m_blockData = data;
    // Set before sendFrame(), which can end the send; set afterwards, it would bring a finished
    // send back to life.
    m_state = State::WaitBlockAck;
    sendFrame(MakeBlock(m_number, data, m_blockSize, m_crc));
}

// NAKs and timeouts share one count, which an ACK resets. With 10 retries the frame goes again ten
// times, and the eleventh call cancels the transfer.
void FileSender::resend(const QString& whatFailed)
{
    if (++m_retries > m_options.retries) {
        QString ignored;
        m_link->write(CancelSequence(), &ignored);
        const QString what = m_state == State::WaitBlockAck
                                 ? QStringLiteral("第 %1 块").arg(m_number)
                                 : m_state == State::WaitEotAck ? QStringLiteral("传输结束（EOT）")
                                 : m_state == State::WaitHeaderAck ? QStringLiteral("文件信息块")
                                                                   : QStringLiteral("结束块");
        fail(QStringLiteral("%1：%2 已重发 %3 次仍未成功，传输已放弃").arg(whatFailed, what).arg(m_options.retries));
        return;
    }
    sendFrame(m_frame);
}

void FileSender::sendFrame(const QByteArray& frame)
{
    // resend() passes m_frame itself, and QByteArray allows that assignment to itself.
    m_frame = frame;
    m_frameUnsent = true;
    flushFrame();
}

void FileSender::flushFrame()
{
    if (!m_link->fits(m_frame.size()))
        return;  // the next tick tries again
    QString why;
    if (!m_link->write(m_frame, &why)) {
        fail(QStringLiteral("发送中止：%1").arg(why));
        return;
    }
    m_frameUnsent = false;
    m_deadline = now() + m_options.timeoutMs;
}

// The running() test lets a send end only once. The last progress is taken before the state turns
// Idle, because currentProgress() leaves out the link's waiting bytes only while running.
void FileSender::finish(Outcome outcome, const QString& message)
{
    if (!running())
        return;
    noteProgress(true);
    if (TakesInput(m_options.mode))
        m_link->setPromptInput(false);
    m_state = State::Idle;
    m_timer.stop();
    m_file.close();
    m_frame.clear();
    m_blockData.clear();
    // Queued, so that finished() is emitted after the current call has unwound, and a slot can
    // call start() without re-entering this send. If the sender is destroyed first, Qt drops the
    // call.
    QMetaObject::invokeMethod(
        this, [this, outcome, message] { emit finished(outcome, message); }, Qt::QueuedConnection);
}

} // namespace transfer
