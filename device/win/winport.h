// A COM port open on Windows: the exclusive overlapped handle that is the
// claim, the line as a DCB, DTR and RTS by EscapeCommFunction, the modem
// lines and the line errors from the comm driver, a reading thread
// (commreader.h) and a writing one that hands the queue to overlapped
// WriteFile. Every Win32 call goes through winapi.h.
#pragma once

#include "commreader.h"
#include "platform.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <windows.h>

namespace comm::win {

class WinPort : public PlatformPort, private DeviceInput {
    Q_OBJECT
public:
    // Claims and opens `path` (a COM port's path in any form); null with
    // *error (see Platform::open). `instanceId` names the device behind
    // it where the device manager knows it.
    static std::unique_ptr<WinPort> Open(const QString& path, const QString& instanceId, const LineSettings& line,
                                         DeviceError* error, bool* claimed);
    ~WinPort() override;

    // The program cannot tell a pty that Wine puts behind a COM name.
    bool isPseudoTerminal() const override { return false; }
    DeviceInput& input() override { return *this; }
    DeviceInstance instance() const override;

    DeviceError setLine(const LineSettings& line) override;
    DeviceError setBaudRate(qint32 baud, qint32* actual) override;
    qint32 actualBaudRate() const override { return m_actualBaud; }
    DeviceError setModemLines(unsigned mask, unsigned values) override;
    DeviceError modemLines(unsigned* lines) override;
    DeviceError setBreak(bool on) override;
    DeviceError waitForModemChange(unsigned mask, QDeadlineTimer deadline) override;
    bool lineErrorCounts(int counts[kLineCounts]) override;

    qint64 bytesToWrite() const override;
    DeviceError write(const QByteArray& data) override;
    void close(bool gone) override;

    // The most one WriteFile is given.
    static constexpr qint64 kWritePiece = 64 * 1024;

private:
    // DeviceInput: the reading thread on the port's handle.
    bool start(qint64 limit, qint64 piece, Notify notify) override
    {
        return m_reader.start(m_handle, limit, piece, std::move(notify));
    }
    void stop() override { m_reader.stop(); }
    void setPrompt(bool on) override { m_reader.ahead().setPrompt(on); }
    void acknowledge() override { m_reader.ahead().acknowledge(); }
    qint64 available() const override { return m_reader.ahead().available(); }
    QByteArray take(qint64 max) override { return m_reader.ahead().take(max); }
    void clear() override { m_reader.ahead().clear(); }
    int endError() const override { return m_reader.ahead().endError(); }

    WinPort(const QString& path, HANDLE handle, const QString& instanceId);
    // A failed comm call: `kind` with the system's words, and the loss
    // told when the code means the device went.
    DeviceError failure(DeviceError::Kind kind, DWORD code);
    void tellLoss(DWORD code);
    // ClearCommError, its errors added to the counts; false when it failed.
    bool pollErrors(COMSTAT* stat) const;
    void startWriter();
    void stopWriter();
    void runWriter();

    QString m_path;
    QString m_instanceId;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    bool m_dtr = true;  // the states asked for, put in every DCB
    bool m_rts = true;
    bool m_handshake = false;  // RTS/CTS flow: the driver drives RTS
    qint32 m_actualBaud = 0;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_lossTold{false};
    CommReader m_reader;

    mutable std::mutex m_countLock;
    mutable int m_counts[kLineCounts] = {};

    // The writer: what write() queued, and the piece WriteFile has now.
    mutable std::mutex m_writeLock;
    std::condition_variable m_writeWake;
    QByteArray m_queue;
    qint64 m_inFlight = 0;
    bool m_writerStop = false;
    HANDLE m_writerCancel = nullptr;  // an event: set, a pending write is given up
    std::thread m_writer;
};

} // namespace comm::win
