// The dialog's side of the serial component in tests, and helpers the
// serial tests share: the test drives a pty's master as the device would.
#pragma once

#include "errors.h"
#include "mscomm.h"
#include "serialcontrol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>

// The dialog's side: a component bound to a wrapper, with an OnComm
// handler that reads CommEvent and then Input, as the dialog does.
struct Terminal {
    std::unique_ptr<SerialControl> control = std::make_unique<SerialControl>();
    CMscomm comm;
    QList<short> codes;
    QList<bool> openAt;  // PortOpen as each handler saw it
    QList<int> chunks;
    QByteArray received;
    bool reading = true;
    std::function<void()> also;  // runs inside the handler after the read

    explicit Terminal(int port, const QString& settings = QStringLiteral("9600,n,8,1"))
    {
        comm.Attach(control.get(), 1002, nullptr);
        control->setEventSink([this](int id) { onEvent(id); });
        comm.SetCommPort(short(port));
        comm.SetInBufferSize(1024);
        comm.SetOutBufferSize(1024);
        comm.SetInputLen(0);
        comm.SetInputMode(1);
        comm.SetRThreshold(1);
        comm.SetSettings(settings);
    }

    void onEvent(int id)
    {
        if (id != comm::kOnCommEvent) {
            codes << -1;
            return;
        }
        const short code = comm.GetCommEvent();
        codes << code;
        openAt << comm.GetPortOpen();
        if (code == comm::CommEvReceive && reading) {
            const QByteArray d = comm.GetInput().toByteArray();
            chunks << int(d.size());
            received += d;
        }
        if (also)
            also();
    }

    void open() { comm.SetPortOpen(true); }
};

// The message of the DispatchError that f throws; null when it throws none.
inline QString Refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const fw::DispatchError& e) {
        return e.message().isEmpty() ? QStringLiteral("(no message)") : e.message();
    }
    return {};
}

// Which error an access throws: 0 none, 1 a refusal, 2 a refusal that
// repeats one already made.
inline int RefusalKind(const std::function<void()>& f)
{
    try {
        f();
    } catch (const fw::RepeatedError&) {
        return 2;
    } catch (const fw::DispatchError&) {
        return 1;
    }
    return 0;
}

// Bytes that don't repeat with any short period, so that a lost, doubled or
// reordered block shows.
inline QByteArray Pattern(qsizetype size, quint32 seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

inline double CpuSeconds()
{
    timespec ts;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

constexpr int kPort = 5;
