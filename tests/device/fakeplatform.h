// A device backend of the test's own, put in with comm::SetPlatform: the
// state machine of portdevice.h runs over it unchanged, and the test sees
// every call that reaches the platform and raises what a real device
// would (bytes arriving, a loss the serial library reports).
#pragma once

#include "platform.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// Bytes "from the device", handed in by the test on the test's thread.
class FakeInput : public comm::DeviceInput {
public:
    bool start(qint64, qint64, Notify notify) override
    {
        m_notify = std::move(notify);
        reading = true;
        return true;
    }
    void stop() override { reading = false; }
    void acknowledge() override { m_told = false; }
    qint64 available() const override { return m_buf.size(); }
    QByteArray take(qint64 max) override
    {
        const QByteArray out = m_buf.left(qsizetype(qMin<qint64>(max, m_buf.size())));
        m_buf.remove(0, out.size());
        return out;
    }
    void clear() override { m_buf.clear(); }
    int endError() const override { return m_end; }

    void arrive(const QByteArray& data) { m_buf += data; tell(); }
    void end(int error) { m_end = error; tell(); }
    bool reading = false;

private:
    void tell()
    {
        if (reading && !m_told && m_notify) {
            m_told = true;
            m_notify();
        }
    }
    Notify m_notify;
    QByteArray m_buf;
    bool m_told = false;
    int m_end = -1;
};

class FakePort : public comm::PlatformPort {
    Q_OBJECT
public:
    ~FakePort() override { close(false); }

    bool isPseudoTerminal() const override { return false; }
    comm::DeviceInput& input() override { return in; }
    comm::DeviceInstance instance() const override { return {}; }

    comm::DeviceError setLine(const comm::LineSettings& line) override
    {
        lines << line;
        const qint32 held = driverRate ? driverRate(line.baud) : line.baud;
        if (held == 0) {
            comm::DeviceError e = comm::DeviceError::Of(comm::DeviceError::Kind::BaudRateRefused);
            e.baud = line.baud;
            e.system = QStringLiteral("Invalid argument");
            return e;
        }
        heldRate = held;
        return {};
    }
    qint32 actualBaudRate() const override { return heldRate; }
    comm::DeviceError setBaudRate(qint32 baud, qint32* actual) override
    {
        *actual = baud;
        return {};
    }
    comm::DeviceError setModemLines(unsigned mask, unsigned values) override
    {
        modem = (modem & ~mask) | (values & mask);
        modemCalls << qMakePair(mask, values);
        return {};
    }
    comm::DeviceError modemLines(unsigned* out) override
    {
        *out = modem;
        return {};
    }
    comm::DeviceError setBreak(bool on) override
    {
        breaks << on;
        return {};
    }
    comm::DeviceError waitForModemChange(unsigned, QDeadlineTimer) override
    {
        return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported);
    }
    bool lineErrorCounts(int[comm::kLineCounts]) override { return false; }
    qint64 bytesToWrite() const override { return 0; }
    comm::DeviceError write(const QByteArray& data) override
    {
        written += data;
        return {};
    }
    void close(bool gone) override
    {
        if (open) {
            in.stop();
            if (closes)
                *closes << gone;
            open = false;
        }
    }

    // What the device sends.
    void send(const QByteArray& data) { in.arrive(data); }
    // The backend noticing the device went, as the serial library tells it.
    void loseDevice(const QString& system)
    {
        comm::DeviceError e = comm::DeviceError::Of(comm::DeviceError::Kind::Unplugged);
        e.system = system;
        emit lost(e);
    }

    FakeInput in;
    bool open = true;
    unsigned modem = comm::LineDtr | comm::LineRts;
    QList<QPair<unsigned, unsigned>> modemCalls;
    QList<bool> breaks;
    QList<comm::LineSettings> lines;
    // The rate the driver holds for the one asked, 0 to refuse it; none:
    // every rate exactly.
    std::function<qint32(qint32)> driverRate;
    qint32 heldRate = 0;
    QList<bool>* closes = nullptr;  // each close's `gone`, kept past the port
    QByteArray written;
};

class FakePlatform : public comm::Platform {
public:
    FakePlatform() { comm::SetPlatform(this); }
    ~FakePlatform() override { comm::SetPlatform(nullptr); }

    std::unique_ptr<comm::PlatformPort> open(const QString& path, const comm::LineSettings& line, QDeadlineTimer,
                                             comm::DeviceError* error, bool* claimed) override
    {
        opened << path;
        if (refuse.failed()) {
            *error = refuse;
            return nullptr;
        }
        *claimed = true;
        auto p = std::make_unique<FakePort>();
        p->driverRate = driverRate;
        p->setLine(line);
        p->closes = &closes;
        port = p.get();
        return p;
    }
    QString identity(const QString& path) override { return path; }
    comm::DeviceNode node(const QString&) override { return {}; }
    bool accessible(const QString&) override { return true; }
    comm::DeviceUse holders(const QString&) override { return {}; }
    comm::DeviceMonitor* makeMonitor(QObject*) override { return nullptr; }

    comm::DeviceError refuse;  // what the next open fails with
    std::function<qint32(qint32)> driverRate;  // given to each port (FakePort::driverRate)
    QStringList opened;
    QList<bool> closes;
    QPointer<FakePort> port;   // the port open last
};
