// What the capture file needs of the system: the file opened for
// appending, written whole, and the local time its name is made from.
// capture.cpp holds the format and the queue; posix/ holds these.
#pragma once

#include <QByteArray>
#include <QString>

#include <ctime>
#include <memory>

namespace comm {

// One capture file held open; closed when destroyed.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;

    // Whether what the file holds ends a line (or is nothing): a session
    // appended to a file that ends mid-line starts as if after a partial
    // line. Anything but a regular file counts as ending one.
    virtual bool endsALine() = 0;
    // Writes all of `data`, blocking as long as the file makes it; 0, or
    // the system's error number of the failed write (ENOSPC when it took
    // nothing). Called on the writer thread only.
    virtual int write(const QByteArray& data) = 0;
};

// Opens `path` for appending, creating it. Never blocks: a FIFO nobody
// reads fails here at once instead of holding the opening thread; writes
// then block. Null with *sysErrno.
std::unique_ptr<CaptureSink> OpenCaptureSink(const QString& path, int* sysErrno);

// Called first on the writer thread: a FIFO whose reader went away then
// fails the write with an error instead of ending the whole program.
void PrepareCaptureWriter();

// `t` in local time; safe on any thread.
std::tm LocalTime(std::time_t t);

} // namespace comm
