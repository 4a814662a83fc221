// A device backend of the test's own, put in with comm::SetPlatform: the
// state machine of portdevice.h runs over it unchanged, and the test sees
// every call that reaches the platform and raises what a real device
// would (a loss the serial library reports). Bytes "from the device" are
// written into one end of a socket pair; the reading thread reads the other.
#pragma once

#include "platform.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <sys/socket.h>
#include <unistd.h>

class FakePort : public comm::PlatformPort {
    Q_OBJECT
public:
    FakePort()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0) {
            deviceEnd = pair[0];
            ourEnd = pair[1];
        }
    }
    ~FakePort() override { close(false); }

    bool isPseudoTerminal() const override { return false; }
    int readHandle() const override { return ourEnd; }
    comm::DeviceInstance instance() const override { return {}; }

    comm::DeviceError setLine(const comm::LineSettings& line) override
    {
        lines << line;
        return {};
    }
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
        if (ourEnd >= 0) {
            if (closes)
                *closes << gone;
            ::close(ourEnd);
            ::close(deviceEnd);
            ourEnd = deviceEnd = -1;
        }
    }

    // What the device sends.
    bool send(const QByteArray& data) { return ::write(deviceEnd, data.constData(), size_t(data.size())) == data.size(); }
    // The backend noticing the device went, as the serial library tells it.
    void loseDevice(const QString& system)
    {
        comm::DeviceError e = comm::DeviceError::Of(comm::DeviceError::Kind::Unplugged);
        e.system = system;
        emit lost(e);
    }

    int deviceEnd = -1;
    int ourEnd = -1;
    unsigned modem = comm::LineDtr | comm::LineRts;
    QList<QPair<unsigned, unsigned>> modemCalls;
    QList<bool> breaks;
    QList<comm::LineSettings> lines;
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
    QStringList opened;
    QList<bool> closes;
    QPointer<FakePort> port;   // the port open last
};
