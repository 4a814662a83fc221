// The capture file on Windows: opened for appending only, so that every
// write lands at the end whoever else appends; shared for reading,
// writing and deleting, so that a viewer may follow it and a program may
// rotate it. The system's error codes become the errno values the
// capture's messages are made from.
#include "capturesink.h"

#include <QDir>

#include <cerrno>
#include <windows.h>

namespace comm {

namespace {

int ErrnoOf(DWORD code)
{
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

class WinCaptureSink : public CaptureSink {
public:
    explicit WinCaptureSink(HANDLE h) : m_handle(h) {}
    ~WinCaptureSink() override { CloseHandle(m_handle); }

    bool endsALine() override
    {
        LARGE_INTEGER size;
        if (GetFileType(m_handle) != FILE_TYPE_DISK || !GetFileSizeEx(m_handle, &size) || size.QuadPart == 0)
            return true;
        OVERLAPPED at = {};
        const quint64 last = quint64(size.QuadPart - 1);
        at.Offset = DWORD(last & 0xffffffffu);
        at.OffsetHigh = DWORD(last >> 32);
        char c = 0;
        DWORD got = 0;
        return !ReadFile(m_handle, &c, 1, &got, &at) || got != 1 || c == '\n';
    }

    int write(const QByteArray& data) override
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const DWORD want = DWORD(qMin<qsizetype>(data.size() - done, 1 << 30));
            DWORD put = 0;
            if (!WriteFile(m_handle, data.constData() + done, want, &put, nullptr))
                return ErrnoOf(GetLastError());
            if (put == 0)
                return ENOSPC;
            done += qsizetype(put);
        }
        return 0;
    }

private:
    HANDLE m_handle;
};

} // namespace

std::unique_ptr<CaptureSink> OpenCaptureSink(const QString& path, int* sysErrno)
{
    // Read access only for endsALine's look at the last byte; writes go
    // to the end (FILE_APPEND_DATA without FILE_WRITE_DATA).
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_APPEND_DATA | FILE_READ_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *sysErrno = ErrnoOf(GetLastError());
        return nullptr;
    }
    return std::make_unique<WinCaptureSink>(h);
}

// Nothing to prepare: a pipe whose reader went fails the write with an
// error on Windows, and ends no program.
void PrepareCaptureWriter() {}

std::tm LocalTime(std::time_t t)
{
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

} // namespace comm
