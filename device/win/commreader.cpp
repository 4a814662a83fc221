/*
 * Keeps one overlapped read at a time going on the port and hands the results to ReadAhead, which
 * decides how much may be read and when the taker is told. While a read is pending the thread also
 * waits for the stop event and for the time a held telling falls due. Stopping needs both the
 * ReadAhead flag and the event, as the thread may be waiting for room or for the device.
 */
#include "commreader.h"

#include "probe.h"
#include "winapi.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace comm::win {

namespace {

// The wait until a held telling is due, rounded up to whole milliseconds.
DWORD WaitMs(ReadAhead::Clock::duration left)
{
    if (left.count() < 0)
        return INFINITE;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // Rounding down would turn a short rest into a zero wait and spin; 250 µs gives 1249 / 1000 =
    // 1 ms.
    return DWORD((us + 999) / 1000);
}

} // namespace

CommReader::~CommReader() { stop(); }

bool CommReader::start(HANDLE port, qint64 limit, qint64 piece, Notify notify)
{
    stop();
    // Manual reset, so once set it stays set for whichever wait the thread reaches next.
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stop) {
        errno = ENOMEM;
        return false;
    }
    m_ahead.begin(limit, std::move(notify));
    try {
        m_thread = std::thread([this, port, piece] { run(port, piece); });
    } catch (const std::system_error& e) {
        CloseHandle(m_stop);
        m_stop = nullptr;
        m_ahead.end();
        errno = e.code().value();
        return false;
    }
    return true;
}

void CommReader::stop()
{
    // A thread that ended by itself after a loss is still joinable, so its event is closed here
    // too.
    if (!m_thread.joinable())
        return;
    m_ahead.requestStop();
    SetEvent(m_stop);
    m_thread.join();
    // Only after the join, since the thread waits on this handle.
    CloseHandle(m_stop);
    m_stop = nullptr;
    m_ahead.end();
}

void CommReader::run(HANDLE port, qint64 piece)
{
    WinApi& api = Win();
    std::vector<char> chunk(static_cast<size_t>(piece));
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) {
        m_ahead.finish(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    int failures = 0;
    for (;;) {
        const qint64 want = m_ahead.waitForRoom(piece);
        if (want <= 0)
            break;  // stopping
        ResetEvent(ov.hEvent);
        DWORD got = 0;
        BOOL ok = api.ReadFile(port, chunk.data(), DWORD(want), &got, &ov);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            const HANDLE events[2] = {ov.hEvent, m_stop};
            bool stopping = false;
            for (;;) {
                const DWORD r = WaitForMultipleObjects(2, events, FALSE, WaitMs(m_ahead.tellWait()));
                if (r == WAIT_TIMEOUT) {
                    m_ahead.tick();
                    continue;
                }
                // If both events are set, the lower index is reported, so a finished read is still
                // handed in before the stop takes effect.
                stopping = r != WAIT_OBJECT_0;
                break;
            }
            if (stopping) {
                // The buffer and the OVERLAPPED must outlive the read.
                api.CancelIoEx(port, &ov);
                api.GetOverlappedResult(port, &ov, &got, TRUE);
                break;
            }
            ok = api.GetOverlappedResult(port, &ov, &got, FALSE);
            error = ok ? ERROR_SUCCESS : GetLastError();
        }
        // Reads that complete at once never reach the wait above, so a due telling is checked here
        // as well.
        m_ahead.tick();
        // A read that timed out with nothing has read nothing; that is all.
        if (!ok && (error == ERROR_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_SEM_TIMEOUT)) {
            ok = TRUE;
            got = 0;
        }
        if (ok) {
            failures = 0;
            m_ahead.arrived(chunk.data(), qint64(got));
            continue;
        }
        if (m_ahead.stopping())
            break;
        // A loss ends reading at once. Other errors end it at the 20th in a row, after 19 pauses
        // of 10 ms, about 190 ms; a read that succeeds or merely times out starts the count again.
        if (IsLoss(error) || ++failures >= kRetries) {
            m_ahead.finish(int(error));
            break;
        }
        // A passing refusal: not again at once.
        if (WaitForSingleObject(m_stop, 10) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(ov.hEvent);
}

} // namespace comm::win
