// A flood written at a pty's master as fast as the pty takes it, on a
// thread of its own, while an open device reads the other end (for the
// network tests and the bench, the pty behind a serial server).
#pragma once

#include "portdevice.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

// What `device` read within `ms`, at most data.size() bytes; *seconds
// from the first write to the last byte read.
inline QByteArray FloodFromMaster(int master, const QByteArray& data, comm::PortDevice& device, int ms,
                                  double* seconds = nullptr)
{
    std::atomic<bool> stop{false};
    QElapsedTimer clock;
    clock.start();
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < data.size() && !stop) {
            const ssize_t n =
                ::write(master, data.constData() + done, size_t(std::min<qsizetype>(65536, data.size() - done)));
            if (n > 0) {
                done += n;
            } else {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    });
    QByteArray got;
    got.reserve(data.size());
    QDeadlineTimer deadline(ms);
    while (got.size() < data.size() && !deadline.hasExpired()) {
        got += device.read(data.size() - got.size());
        if (got.size() < data.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (seconds)
        *seconds = clock.nsecsElapsed() / 1e9;
    stop = true;
    writer.join();
    return got;
}
