// A network port as the device layer sees a device: RFC 2217 carries the
// line, DTR, RTS and break to the server's UART as COM-PORT-OPTION
// commands and brings its modem lines and line errors back; raw TCP
// carries the bytes only (the line's settings stay here, as on a pty).
#pragma once

#include "deviceinput.h"
#include "netconnection.h"
#include "platform.h"

#include <functional>
#include <memory>

namespace comm::net {

class NetPort : public PlatformPort, private DeviceInput {
    Q_OBJECT
public:
    // `park` takes the connection back at a close that leaves it alive.
    using Park = std::function<void(std::unique_ptr<NetConnection>)>;
    NetPort(std::unique_ptr<NetConnection> connection, Park park);
    ~NetPort() override;

    bool isPseudoTerminal() const override { return false; }
    DeviceInput& input() override { return *this; }
    DeviceInstance instance() const override;

    DeviceError setLine(const LineSettings& line) override;
    DeviceError setBaudRate(qint32 baud, qint32* actual) override;
    qint32 actualBaudRate() const override;
    DeviceError setModemLines(unsigned mask, unsigned values) override;
    DeviceError modemLines(unsigned* lines) override;
    DeviceError setBreak(bool on) override;
    DeviceError waitForModemChange(unsigned mask, QDeadlineTimer deadline) override;
    bool lineErrorCounts(int counts[kLineCounts]) override;

    qint64 bytesToWrite() const override;
    DeviceError write(const QByteArray& data) override;
    void close(bool gone) override;

private:
    bool start(qint64 limit, qint64 piece, Notify notify) override;
    void stop() override;
    void setPrompt(bool on) override;
    void acknowledge() override;
    qint64 available() const override;
    QByteArray take(qint64 max) override;
    void clear() override;
    int endError() const override { return -1; }  // the end comes as lost()

    DeviceError notSupported() const;
    void onProgress();

    std::unique_ptr<NetConnection> m_conn;
    Park m_park;
    QString m_url;
    unsigned m_lines = LineDtr | LineRts;  // as last set: the server raises both
    qint32 m_baud = 0;
};

} // namespace comm::net
