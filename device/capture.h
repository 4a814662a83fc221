// The record of what a device received, written to a file beside the
// receive area: the file outlives what memory holds. A writer thread takes
// the bytes from a bounded queue, so a slow disk never holds up receiving;
// when it cannot keep up, or the file cannot be written, recording stops
// with one report instead of leaving silent gaps.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace comm {

// The file every device records to; empty: none. Strftime fields and %P
// (the port's name) are expanded at each open.
QString CapturePattern();
void SetCapturePattern(const QString& pattern);
// Whether each line is stamped and each event of the session (open,
// close, loss, return, recording and stamping switched) marked.
bool CaptureTimestamps();
void SetCaptureTimestamps(bool on);

// `pattern` at `when` (local time): %P is `portName`, %% a percent sign,
// every other field strftime's.
QString ExpandCapturePath(const QString& pattern, const QString& portName, const QDateTime& when);

// Why recording stopped; receiving goes on.
struct CaptureError {
    enum class Kind {
        FolderFailed,  // the file's folder could not be made (path: the folder)
        OpenFailed,    // the file could not be opened (sysErrno)
        Stalled,       // the writer made no progress; what waited is dropped
        TooSlow,       // more than limitMiB waited for the writer
        WriteFailed,   // a write of the file failed (sysErrno)
    };
    Kind kind = Kind::OpenFailed;
    QString path;
    int sysErrno = 0;
    qint64 limitMiB = 0;
};

class Capture : public QObject {
    Q_OBJECT
public:
    // What a marker line names: the port opened or closed, the device went
    // or came back, recording or stamping was switched on or off.
    enum class Marker { Open, Close, Loss, Return, RecordStart, RecordStop, StampsOn, StampsOff };

    explicit Capture(QObject* parent = nullptr);
    ~Capture() override;  // ends a session, writing what waits

    // Opens the file for a session when a pattern is set and recording did
    // not stop; a file that exists is appended to. `device` is the device
    // as the markers name it.
    void begin(const QString& portName, const QString& device, const QString& settings, Marker why);
    void record(const QByteArray& data);
    // Writes what waits and closes the file.
    void end(Marker why);
    // Stamping switched within a running session: its marker, and the lines
    // from then on stamped or not; the session goes on.
    void setTimestamps(bool on);

    bool active() const { return m_thread.joinable(); }
    // Stopped by a failure; no session begins again until the pattern is set anew.
    bool stopped() const { return m_stopped.load(); }
    QString path() const { return m_path; }

    // Most bytes that may wait for the writer; beyond it recording stops.
    qint64 queueLimit() const { return m_queueLimit; }
    void setQueueLimit(qint64 bytes) { m_queueLimit = bytes; }
    // How long the end of a session waits for a writer that makes no
    // progress (a FIFO nobody reads, a hung network disk) before it gives
    // up on what waits and lets the port close.
    void setStallLimit(int ms) { m_stallMs = ms; }

    static constexpr qint64 kQueueLimit = 64 * 1024 * 1024;
    static constexpr int kStallMs = 5000;
    static constexpr int kFlushMs = 200;
    static constexpr qint64 kWakeBytes = 256 * 1024;  // wakes the writer before kFlushMs

signals:
    // Emitted once per stop, from whichever thread noticed it.
    void failed(const comm::CaptureError& why);

private:
    struct Shared;
    static void Writer(std::shared_ptr<Shared> s);
    void stop(const CaptureError& why);
    void queue(const QByteArray& data);
    void marker(Marker why);

    QString m_path;
    QString m_description;  // the device and its line, for the markers
    bool m_timestamps = false;
    qint64 m_queueLimit = kQueueLimit;
    int m_stallMs = kStallMs;
    bool m_atLineStart = true;
    unsigned m_patternEpoch = 0;

    std::thread m_thread;
    std::shared_ptr<Shared> m_shared;  // with the writer of the session
    std::atomic<bool> m_stopped{false};
};

} // namespace comm

Q_DECLARE_METATYPE(comm::CaptureError)
