// Sends one file over a line: as it is (as fast as the device takes it, or
// paced to the line's rate), by XMODEM (checksum or CRC as the receiver
// asks, 128 or 1024-byte blocks) or as a YMODEM batch of one file. It
// holds at most one piece of the file in memory at a time and queues the
// next only when the device's bounded queue has room. It knows no window:
// the page of the line window drives it, and tests run it against a
// device on a pseudo-terminal.
#pragma once

#include "transferlink.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <utility>

namespace transfer {

enum class Mode {
    Raw,       // the bytes as they are, as fast as the device takes them
    Paced,     // the bytes as they are, at Options::charsPerSecond
    Xmodem,    // 128-byte blocks
    Xmodem1K,  // 1024-byte blocks (128 with a receiver that asks for the checksum)
    Ymodem,    // block 0 with the name and size, 1024-byte blocks, the empty block 0
};

// Whether the receiver's bytes belong to the transfer (they must not reach
// the receive area as text then).
inline bool TakesInput(Mode mode) { return mode != Mode::Raw && mode != Mode::Paced; }

struct Options {
    Mode mode = Mode::Raw;
    // Paced: characters a second (see linerate.h).
    double charsPerSecond = 0;
    // Raw: the most bytes kept waiting in the device's queue, so that a
    // cancel on a slow line stops soon; 0: as many as the queue takes.
    qint64 maxQueued = 0;
    // How often a raw send that waits for room looks again.
    int pollMs = 1;
    // XMODEM and YMODEM: how long an answer may take, and how often a
    // block (or the wait for the receiver to start) is tried again.
    int timeoutMs = 10000;
    int retries = 10;
};

enum class Outcome { Done, Cancelled, Failed };

struct Progress {
    qint64 done = 0;   // bytes of the file the receiver has (raw: the device took)
    qint64 total = 0;
    double bytesPerSecond = 0;  // over the last few seconds
    double secondsLeft = -1;    // unknown while there is no rate yet
};

class FileSender : public QObject {
    Q_OBJECT
public:
    // `clock` null: a steady clock of its own. Neither is owned.
    explicit FileSender(Link* link, Clock* clock = nullptr, QObject* parent = nullptr);
    ~FileSender() override;

    // Opens the file and begins; false with *error (nothing started) when
    // it cannot be read or a transfer runs already.
    bool start(const QString& path, const Options& options, QString* error);
    // Stops at once; XMODEM and YMODEM tell the receiver with CANs.
    void cancel();
    // What the receiver sent (XMODEM and YMODEM; ignored otherwise).
    void receive(const QByteArray& bytes);
    // One step now: what the timer does (a test with a clock of its own
    // calls it after moving the clock).
    void poll();

    bool running() const { return m_state != State::Idle; }
    Mode mode() const { return m_options.mode; }
    Progress currentProgress() const;

signals:
    void progress(const transfer::Progress& progress);
    // With the next turn of the event loop after the end, never inside a
    // call of the caller's.
    void finished(transfer::Outcome outcome, const QString& message);

private:
    enum class State {
        Idle,
        Streaming,     // raw: queuing the file
        Draining,      // raw: all queued, the device still has some
        WaitStart,     // the receiver's 'C' or NAK
        WaitHeaderAck, // YMODEM block 0 sent
        WaitDataStart, // YMODEM: the 'C' before the data
        WaitBlockAck,
        WaitEotAck,
        WaitBatchEnd,  // YMODEM: the 'C' before the empty block 0
        WaitEndAck,
    };

    void streamRaw();
    bool readPiece(qint64 size, QByteArray* out);
    void onByte(char byte);
    void sendNextBlock();
    void resend(const QString& whatFailed);
    void sendFrame(const QByteArray& frame);
    void flushFrame();
    void checkLine();
    void finish(Outcome outcome, const QString& message);
    void fail(const QString& message) { finish(Outcome::Failed, message); }
    void noteProgress(bool force);
    qint64 now() const { return m_clock->msecs(); }

    Link* m_link;
    Clock* m_clock;
    std::unique_ptr<SteadyClock> m_ownClock;
    QTimer m_timer;
    Options m_options;
    State m_state = State::Idle;

    QFile m_file;
    QString m_path;
    QString m_name;
    qint64 m_total = 0;
    qint64 m_read = 0;  // bytes of the file read so far
    qint64 m_startMs = 0;

    // Raw
    qint64 m_queued = 0;   // bytes handed to the link

    // XMODEM and YMODEM
    bool m_crc = true;
    qsizetype m_blockSize = 128;
    quint8 m_number = 1;
    QByteArray m_frame;    // the frame last sent, for a resend
    bool m_frameUnsent = false;
    QByteArray m_blockData;  // the data of the frame in flight
    qint64 m_acked = 0;
    int m_retries = 0;
    int m_cans = 0;
    qint64 m_deadline = 0;

    // Progress: samples of (ms, done) over the last few seconds.
    std::deque<std::pair<qint64, qint64>> m_samples;
    qint64 m_lastProgressMs = -1;
};

} // namespace transfer

Q_DECLARE_METATYPE(transfer::Progress)
