// The capture file on Windows: opened for appending only, so that every
// write lands at the end whoever else appends; shared for reading,
// writing and deleting, so that a viewer may follow it and a program may
// rotate it. Errors are the system's own codes, not errno values: the
// capture's messages read them with qt_error_string, which on Windows
// asks FormatMessage (errno's EACCES, 13, would read "Invalid data").
#include "capturesink.h"

#include <QDir>

#include <windows.h>

namespace comm {

namespace {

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
                return int(GetLastError());
            if (put == 0)
                return int(ERROR_DISK_FULL);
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
        *sysErrno = int(GetLastError());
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
