/*
 * Carries capture bytes to a file descriptor and reports failure as an errno value.
 * OpenCaptureSink() opens the path and passes the descriptor to a sink, which owns it and closes
 * it when destroyed. PrepareCaptureWriter() has to run on the writing thread itself, since it
 * changes that thread's signal mask alone.
 */
#include "capturesink.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comm {

namespace {

class PosixCaptureSink : public CaptureSink {
public:
    explicit PosixCaptureSink(int fd) : m_fd(fd) {}
    ~PosixCaptureSink() override { ::close(m_fd); }

    bool endsALine() override
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            return true;
        char last = 0;
        return ::pread(m_fd, &last, 1, st.st_size - 1) != 1 || last == '\n';
    }

    int write(const QByteArray& data) override
    {
        qsizetype done = 0;
        // The system may take only part: of 10 bytes with 4 accepted, the next round offers the 6
        // from offset 4. After a failure the accepted part stays written.
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing counts as a full disk; otherwise this loop could spin
            // forever.
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;
            done += n;
        }
        return 0;
    }

private:
    int m_fd;
};

} // namespace

std::unique_ptr<CaptureSink> OpenCaptureSink(const QString& path, int* sysErrno)
{
    // Non-blocking, so that a FIFO nobody reads fails here instead of
    // holding the opening thread forever; the writer thread then blocks.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        *sysErrno = errno;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixCaptureSink>(fd);
}

void PrepareCaptureWriter()
{
    // EPIPE instead of SIGPIPE, for this thread alone.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

std::tm LocalTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace comm
