// A device backend of the test's own, put in with comm::SetPlatform: the
// state machine of portdevice.h runs over it unchanged, and the test sees
// every call that reaches the platform, in order (`calls`), and raises
// what a real device would (bytes arriving, a loss the serial library
// reports, modem lines the other end moves).
#pragma once

#include "platform.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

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
    void setPrompt(bool on) override { prompt = on; }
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
    bool prompt = false;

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
        record(QStringLiteral("line %1").arg(line.baud));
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
        record(QStringLiteral("modem %1").arg(LinesText(mask, values)));
        if (!hasModemLines)
            return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported);
        modem = (modem & ~mask) | (values & mask);
        modemCalls << qMakePair(mask, values);
        return {};
    }
    comm::DeviceError modemLines(unsigned* out) override
    {
        if (!hasModemLines)
            return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported);
        *out = modem;
        return {};
    }
    comm::DeviceError setBreak(bool on) override
    {
        record(QStringLiteral("break %1").arg(on ? "on" : "off"));
        if (!hasBreak)
            return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported);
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
        record(QStringLiteral("write %1").arg(QString::fromLatin1(data)));
        written += data;
        return {};
    }
    void close(bool gone) override
    {
        if (open) {
            in.stop();
            record(QStringLiteral("close"));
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

    void record(const QString& call)
    {
        calls << call;
        if (allCalls)
            *allCalls << call;
    }

    // "DTR=0 RTS=1": the lines of `mask` and the values they are set to.
    static QString LinesText(unsigned mask, unsigned values)
    {
        QStringList out;
        if (mask & comm::LineDtr)
            out << QStringLiteral("DTR=%1").arg((values & comm::LineDtr) ? 1 : 0);
        if (mask & comm::LineRts)
            out << QStringLiteral("RTS=%1").arg((values & comm::LineRts) ? 1 : 0);
        return out.join(u' ');
    }

    FakeInput in;
    bool open = true;
    // As the system leaves them at its open: DTR and RTS raised.
    unsigned modem = comm::LineDtr | comm::LineRts;
    bool hasModemLines = true;  // false: a device without them, like a pty
    bool hasBreak = true;
    // Every call that reached the port, in order: "line 9600",
    // "modem DTR=0 RTS=0", "write hi", "break on".
    QStringList calls;
    QStringList* allCalls = nullptr;  // the same, of every port, kept past it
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
        p->hasModemLines = hasModemLines;
        p->hasBreak = hasBreak;
        p->closes = &closes;
        p->allCalls = &calls;
        // Only what the system does at its open (DTR and RTS raised); the
        // line comes with the caller's setLine().
        opening << line;
        port = p.get();
        return p;
    }
    QString identity(const QString& path) override { return path; }
    comm::DeviceNode node(const QString&) override { return nodeNow; }
    bool accessible(const QString&) override { return true; }
    comm::DeviceUse holders(const QString&) override { return {}; }
    comm::DeviceMonitor* makeMonitor(QObject*) override { return nullptr; }

    comm::DeviceError refuse;  // what the next open fails with
    std::function<qint32(qint32)> driverRate;  // given to each port (FakePort::driverRate)
    bool hasModemLines = true;                 // given to each port
    bool hasBreak = true;                      // given to each port
    QStringList opened;
    comm::DeviceNode nodeNow;  // what node() tells of any path (none unless set)
    QList<comm::LineSettings> opening;  // the line each open was for
    QList<bool> closes;
    QStringList calls;  // of every port, in order, "close" included
    QPointer<FakePort> port;   // the port open last
};
