// A device open on Linux: the claim's descriptor (flock, read by the
// reading thread of devicereader.h) and the serial library's port on the
// same device, which writes and sets the line; termios and ioctls for the
// rest.
#pragma once

#include "devicereader.h"
#include "platform.h"

#include <QSerialPort>

#include <termios.h>

namespace comm::posix {

class PosixPort : public PlatformPort, private DeviceInput {
    Q_OBJECT
public:
    // Claims and opens; null with *error (see Platform::open).
    static std::unique_ptr<PosixPort> Open(const QString& path, const LineSettings& line, DeviceError* error,
                                           bool* claimed);
    ~PosixPort() override;

    bool isPseudoTerminal() const override { return m_pty; }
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

private:
    // DeviceInput: the reading thread on the claim's descriptor.
    bool start(qint64 limit, qint64 piece, Notify notify) override
    {
        return m_reader.start(m_claimFd, limit, piece, std::move(notify));
    }
    void stop() override { m_reader.stop(); }
    void setPrompt(bool on) override { m_reader.setPrompt(on); }
    void acknowledge() override { m_reader.acknowledge(); }
    qint64 available() const override { return m_reader.available(); }
    QByteArray take(qint64 max) override { return m_reader.take(max); }
    void clear() override { m_reader.clear(); }
    int endError() const override { return m_reader.endError(); }

    explicit PosixPort(const QString& path);
    DeviceError applyLine(const LineSettings& s);
    DeviceError applyFlow(LineSettings::Flow flow);
    void onError(QSerialPort::SerialPortError error);
    int writeHandle() const { return int(m_port->handle()); }

    QString m_path;
    QSerialPort* m_port = nullptr;
    int m_claimFd = -1;  // holds the flock on the device
    bool m_pty = false;
    qint32 m_actualBaud = 0;  // read back at the last line set
    bool m_quiet = false;  // setting the line or closing: no loss
    DeviceReader m_reader;
};

} // namespace comm::posix
