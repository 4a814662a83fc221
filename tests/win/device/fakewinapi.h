// A Win32 seam of the test's own (comm::win::SetWinApi): COM ports that
// the test makes present or absent, holds for another program, feeds
// bytes, moves modem lines on and breaks, with every comm call recorded.
// Overlapped calls complete as the system's do: pending, then the
// OVERLAPPED's event set, its result taken by GetOverlappedResult.
#pragma once

#include "winapi.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

// Calls may arrive on several threads at once, so the shared state is kept under m_lock. An
// overlapped call that cannot finish is parked in m_reads, m_waits or m_writes. A later step by
// the test, a new mask or a cancel ends it through finish(), which files a Done under its
// OVERLAPPED for GetOverlappedResult() to take.
class FakeWinApi : public comm::win::WinApi {
public:
    // `dcb` is what the driver holds now and `dcbs` what was asked for; the two differ when
    // roundRate is set. A default Device counts as present, so naming an unknown COM in with() or
    // send() creates a port that can be opened: call add() first.
    struct Device {
        QString instanceId;     // empty: the device manager does not list it
        QString friendlyName, manufacturer, service;
        bool present = true;
        bool heldElsewhere = false;  // another program has it open
        DWORD openError = 0;         // what CreateFileW fails with, if not 0
        DWORD modemStatus = 0;       // MS_CTS_ON, ...
        DWORD errors = 0;            // CE_* for the next ClearCommError
        DWORD outQueue = 0;          // cbOutQue
        DWORD readError = 0;         // every read fails with it (0: none)
        DWORD readErrorOnce = 0;     // the next read fails with it
        bool holdWrites = false;     // writes stay pending until released
        QByteArray incoming;         // what the device sent, not read yet
        QByteArray written;
        DCB dcb = {};
        QList<DCB> dcbs;             // every DCB SetCommState took, in order
        QStringList calls;           // "SETDTR", "SetCommBreak", "PurgeComm", ...
        DWORD commMask = 0;
        COMMTIMEOUTS timeouts = {};
        bool open = false;
    };

    // The seam is process-wide. Declare the fake before the ports and devices of a test: locals
    // are destroyed in reverse order, so those are gone before the seam is withdrawn.
    FakeWinApi() { comm::win::SetWinApi(this); }
    ~FakeWinApi() override { comm::win::SetWinApi(nullptr); }

    // A device at COM `com`, listed by the device manager with `instanceId`
    // (none: a port the manager does not list).
    Device& add(const QString& com, const QString& instanceId = {})
    {
        QMutexLocker l(&m_lock);
        // Adding a name again replaces its whole record, recorded calls included. Set fields
        // through the returned reference before the next add(), since a further insertion may move
        // the entries of the hash.
        Device& d = m_devices[com];
        d = Device();
        d.instanceId = instanceId;
        d.dcb.DCBlength = sizeof(DCB);
        d.dcb.BaudRate = 9600;
        d.dcb.ByteSize = 8;
        d.dcb.fDtrControl = DTR_CONTROL_ENABLE;
        d.dcb.fRtsControl = RTS_CONTROL_ENABLE;
        return d;
    }
    // Under the lock; the reference is not for another thread to keep.
    Device& device(const QString& com)
    {
        QMutexLocker l(&m_lock);
        return m_devices[com];
    }
    // `f` runs with the lock held and the lock is not recursive, so `f` must not call other
    // methods of the fake. Whatever it returns comes back as a copy, which stays usable after the
    // unlock.
    template <typename F>
    auto with(const QString& com, F f)
    {
        QMutexLocker l(&m_lock);
        return f(m_devices[com]);
    }
    QStringList opened() const
    {
        QMutexLocker l(&m_lock);
        return m_opened;
    }

    // The device sends `bytes`: a pending read completes with them.
    void send(const QString& com, const QByteArray& bytes)
    {
        QMutexLocker l(&m_lock);
        m_devices[com].incoming += bytes;
        completeRead(com);
    }
    // The device goes: every read fails with `error` from now on, a
    // pending one too; it is no longer listed nor opened.
    void unplug(const QString& com, DWORD error)
    {
        QMutexLocker l(&m_lock);
        Device& d = m_devices[com];
        d.present = false;
        d.readError = error;
        completeRead(com);
    }
    void failNextRead(const QString& com, DWORD error)
    {
        QMutexLocker l(&m_lock);
        m_devices[com].readErrorOnce = error;
        completeRead(com);
    }
    // The modem lines move: a pending WaitCommEvent whose mask covers a
    // line that changed completes with those events.
    void setModemStatus(const QString& com, DWORD status)
    {
        QMutexLocker l(&m_lock);
        Device& d = m_devices[com];
        // XOR leaves the lines that moved, in either direction. From CTS to CTS|RING only RING is
        // a change, so a wait for CTS goes on.
        const DWORD changed = d.modemStatus ^ status;
        d.modemStatus = status;
        DWORD events = 0;
        if (changed & MS_CTS_ON)
            events |= EV_CTS;
        if (changed & MS_DSR_ON)
            events |= EV_DSR;
        if (changed & MS_RING_ON)
            events |= EV_RING;
        if (changed & MS_RLSD_ON)
            events |= EV_RLSD;
        events &= d.commMask;
        for (auto it = m_waits.begin(); it != m_waits.end(); ++it) {
            if (it->com == com && events) {
                *it->events = events;
                finish(it->ov, 0, 0);
                m_waits.erase(it);
                break;
            }
        }
    }
    bool waitPending(const QString& com) const
    {
        QMutexLocker l(&m_lock);
        for (const Wait& w : m_waits) {
            if (w.com == com)
                return true;
        }
        return false;
    }
    // Writes held by holdWrites complete now.
    void releaseWrites(const QString& com)
    {
        QMutexLocker l(&m_lock);
        // Cleared first, so that a write arriving after this call goes straight through instead of
        // being parked again.
        m_devices[com].holdWrites = false;
        for (int i = 0; i < m_writes.size(); ++i) {
            if (m_writes[i].com != com)
                continue;
            m_devices[com].written += m_writes[i].data;
            finish(m_writes[i].ov, DWORD(m_writes[i].data.size()), 0);
            m_writes.removeAt(i--);
        }
    }

    // ---- WinApi
    HANDLE CreateFileW(const QString& name, DWORD, DWORD share, DWORD, DWORD flags) override
    {
        QMutexLocker l(&m_lock);
        // Noted before any check, so opened() lists refused attempts too; a test can prove from it
        // that a port was not even tried.
        m_opened << name;
        // Takes what follows the last backslash: \\?\COM35 gives COM35. Upper case makes it match
        // the names used as keys.
        const QString com = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1).toUpper();
        auto it = m_devices.find(com);
        DWORD error = 0;
        if (it == m_devices.end() || !it->present)
            error = ERROR_FILE_NOT_FOUND;
        else if (it->openError)
            error = it->openError;
        else if (it->heldElsewhere || (it->open && share == 0))
            error = ERROR_ACCESS_DENIED;
        else if (!(flags & FILE_FLAG_OVERLAPPED))
            error = ERROR_INVALID_PARAMETER;  // the backend always opens overlapped
        if (error) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        it->open = true;
        // The handle is a made-up key into m_handles, 0x10010 for the first open, and means
        // nothing to the real system: only calls that go through this seam may be given it.
        const HANDLE h = reinterpret_cast<HANDLE>(quintptr(0x10000 + 16 * ++m_lastHandle));
        m_handles.insert(h, com);
        return h;
    }
    BOOL CloseHandle(HANDLE h) override
    {
        QMutexLocker l(&m_lock);
        const QString com = m_handles.take(h);
        if (com.isEmpty())
            return fail(ERROR_INVALID_HANDLE);
        m_devices[com].open = false;
        m_devices[com].calls << QStringLiteral("CloseHandle");
        return TRUE;
    }
    BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        m_reads << Read{m_handles.value(h), ov, static_cast<char*>(buf), n};
        // The event is reset before completeRead() can set it; the other way round, the signal of
        // a read that finds bytes waiting would be wiped out.
        ResetEvent(ov->hEvent);
        ov->Internal = STATUS_PENDING;
        // Bytes already waiting finish the read at once, and its Done is removed because the count
        // goes back through `got`. A read that failed is still reported as pending: its error
        // stays in m_done for GetOverlappedResult().
        if (completeRead(m_handles.value(h)) && m_done.contains(ov)) {
            const Done r = m_done.value(ov);
            if (!r.error) {
                m_done.remove(ov);
                *got = r.n;
                return TRUE;
            }
        }
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* put, OVERLAPPED* ov) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        if (!d->present)
            return fail(ERROR_DEVICE_REMOVED);
        ResetEvent(ov->hEvent);
        const QByteArray data(static_cast<const char*>(buf), int(n));
        if (d->holdWrites) {
            m_writes << Write{m_handles.value(h), ov, data};
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        // A write that is not held completes on the spot: the count goes back through `put` and no
        // Done is filed for it.
        d->written += data;
        *put = n;
        SetEvent(ov->hEvent);
        return TRUE;
    }
    BOOL GetOverlappedResult(HANDLE, OVERLAPPED* ov, DWORD* n, BOOL wait) override
    {
        m_lock.lock();
        while (!m_done.contains(ov)) {
            if (!wait) {
                m_lock.unlock();
                return fail(ERROR_IO_INCOMPLETE);
            }
            // The lock is let go for the wait, because the thread that completes the call needs it
            // to reach finish(). The loop then looks again under the lock, and take() hands a
            // result out once.
            m_lock.unlock();
            WaitForSingleObject(ov->hEvent, INFINITE);
            m_lock.lock();
        }
        const Done r = m_done.take(ov);
        m_lock.unlock();
        *n = r.n;
        if (r.error)
            return fail(r.error);
        return TRUE;
    }
    BOOL CancelIoEx(HANDLE h, OVERLAPPED* ov) override
    {
        // Matches by OVERLAPPED in the three lists of pending calls. A call that has already
        // completed is in none of them, so cancelling it fails with ERROR_NOT_FOUND and its Done
        // stays as it was.
        QMutexLocker l(&m_lock);
        const QString com = m_handles.value(h);
        bool found = false;
        for (int i = 0; i < m_reads.size(); ++i) {
            if (m_reads[i].ov == ov) {
                finish(ov, 0, ERROR_OPERATION_ABORTED);
                m_reads.removeAt(i--);
                found = true;
            }
        }
        for (int i = 0; i < m_waits.size(); ++i) {
            if (m_waits[i].ov == ov) {
                finish(ov, 0, ERROR_OPERATION_ABORTED);
                m_waits.removeAt(i--);
                found = true;
            }
        }
        for (int i = 0; i < m_writes.size(); ++i) {
            if (m_writes[i].ov == ov) {
                finish(ov, 0, ERROR_OPERATION_ABORTED);
                m_writes.removeAt(i--);
                found = true;
            }
        }
        return found ? TRUE : fail(ERROR_NOT_FOUND);
    }
    BOOL SetCommMask(HANDLE h, DWORD mask) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        d->commMask = mask;
        // As the driver does: a pending wait completes, with no event.
        for (int i = 0; i < m_waits.size(); ++i) {
            if (m_waits[i].com == m_handles.value(h)) {
                *m_waits[i].events = 0;
                finish(m_waits[i].ov, 0, 0);
                m_waits.removeAt(i--);
            }
        }
        return TRUE;
    }
    BOOL WaitCommEvent(HANDLE h, DWORD* events, OVERLAPPED* ov) override
    {
        QMutexLocker l(&m_lock);
        if (!deviceOf(h))
            return fail(ERROR_INVALID_HANDLE);
        ResetEvent(ov->hEvent);
        // Parks the wait without looking at the present line state: only a setModemStatus() made
        // after this point can complete it with an event.
        m_waits << Wait{m_handles.value(h), ov, events};
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL GetCommState(HANDLE h, DCB* dcb) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        *dcb = d->dcb;
        return TRUE;
    }
    BOOL SetCommState(HANDLE h, DCB* dcb) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        // The refusals come before anything is stored, so a refused DCB shows up neither in `dcb`
        // nor in `dcbs`.
        if (refuseRate && refuseRate(dcb->BaudRate))
            return fail(ERROR_INVALID_PARAMETER);
        if (refuseDcb && refuseDcb(*dcb))
            return fail(ERROR_INVALID_PARAMETER);
        d->dcb = *dcb;
        d->dcbs << *dcb;
        if (roundRate)
            d->dcb.BaudRate = roundRate(dcb->BaudRate);
        return TRUE;
    }
    BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        d->timeouts = *t;
        return TRUE;
    }
    BOOL EscapeCommFunction(HANDLE h, DWORD func) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        if (escapeError)
            return fail(escapeError);
        // The call is noted by name and changes neither `dcb` nor `modemStatus`. A function that
        // is not in the table is noted by its number.
        static const QHash<DWORD, QString> names = {{SETDTR, QStringLiteral("SETDTR")},
                                                    {CLRDTR, QStringLiteral("CLRDTR")},
                                                    {SETRTS, QStringLiteral("SETRTS")},
                                                    {CLRRTS, QStringLiteral("CLRRTS")}};
        d->calls << names.value(func, QString::number(func));
        return TRUE;
    }
    BOOL SetCommBreak(HANDLE h) override { return record(h, QStringLiteral("SetCommBreak")); }
    BOOL ClearCommBreak(HANDLE h) override { return record(h, QStringLiteral("ClearCommBreak")); }
    BOOL GetCommModemStatus(HANDLE h, DWORD* status) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        // Another code than WriteFile() gives for an absent device, so a test can tell which call
        // noticed the loss.
        if (!d->present)
            return fail(ERROR_BAD_COMMAND);
        *status = d->modemStatus;
        return TRUE;
    }
    BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) override
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        *errors = d->errors;
        // Reading the flags clears them, so one setting of `errors` is reported once.
        d->errors = 0;
        *stat = COMSTAT();
        stat->cbOutQue = d->outQueue;
        stat->cbInQue = DWORD(d->incoming.size());
        return TRUE;
    }
    BOOL PurgeComm(HANDLE h, DWORD) override { return record(h, QStringLiteral("PurgeComm")); }

    QList<comm::win::ComPort> PresentComPorts() override
    {
        QMutexLocker l(&m_lock);
        QList<comm::win::ComPort> out;
        for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it) {
            // A port without an instance ID can be opened but is not listed. The order of the
            // result is that of a hash, so callers must not rely on it.
            if (!it->present || it->instanceId.isEmpty())
                continue;
            comm::win::ComPort p;
            p.portName = it.key();
            p.instanceId = it->instanceId;
            p.friendlyName = it->friendlyName;
            p.manufacturer = it->manufacturer;
            p.service = it->service;
            out << p;
        }
        return out;
    }

    // Rates SetCommState refuses, the rate the driver holds for the one
    // asked, and whole DCBs it refuses.
    std::function<bool(DWORD)> refuseRate;
    // This and the two refusal hooks run inside SetCommState() with the lock held, so they must
    // not call back into the fake.
    std::function<DWORD(DWORD)> roundRate;
    std::function<bool(const DCB&)> refuseDcb;
    DWORD escapeError = 0;  // EscapeCommFunction fails with it

private:
    // The buffer and the OVERLAPPED belong to the caller and must stay valid until the read
    // completes or is cancelled; completeRead() writes into them from whichever thread called it.
    struct Read {
        QString com;
        OVERLAPPED* ov;
        char* buf;
        DWORD n;
    };
    struct Wait {
        QString com;
        OVERLAPPED* ov;
        DWORD* events;
    };
    struct Write {
        QString com;
        OVERLAPPED* ov;
        QByteArray data;
    };
    struct Done {
        DWORD n = 0;
        DWORD error = 0;
    };

    static BOOL fail(DWORD error)
    {
        SetLastError(error);
        return FALSE;
    }
    BOOL record(HANDLE h, const QString& call)
    {
        QMutexLocker l(&m_lock);
        Device* d = deviceOf(h);
        if (!d)
            return fail(ERROR_INVALID_HANDLE);
        d->calls << call;
        return TRUE;
    }
    // Call with the lock held, and use the pointer only while holding it. Null means a handle that
    // was not opened here or is already closed.
    Device* deviceOf(HANDLE h)
    {
        auto it = m_handles.constFind(h);
        return it == m_handles.constEnd() ? nullptr : &m_devices[*it];
    }
    void finish(OVERLAPPED* ov, DWORD n, DWORD error)
    {
        // The result is filed before the event is set, so a thread woken by the event finds it.
        // The caller holds the lock.
        m_done.insert(ov, Done{n, error});
        ov->Internal = 0;
        SetEvent(ov->hEvent);
    }
    // Completes the pending read of `com` if there is something to say.
    bool completeRead(const QString& com)
    {
        Device& d = m_devices[com];
        // Serves the oldest read of the port and no other, so one call completes at most one read.
        for (int i = 0; i < m_reads.size(); ++i) {
            const Read r = m_reads[i];
            if (r.com != com)
                continue;
            // An error goes before waiting bytes, so bytes not yet read when a device is unplugged
            // are not delivered. readErrorOnce is used up only when a read is there to take it.
            DWORD error = d.readError;
            if (!error && d.readErrorOnce) {
                error = d.readErrorOnce;
                d.readErrorOnce = 0;
            }
            if (error) {
                finish(r.ov, 0, error);
            } else if (!d.incoming.isEmpty()) {
                // A read of 4 with 10 bytes waiting gets 4 and leaves 6 for the next one.
                const DWORD n = DWORD(qMin<qsizetype>(r.n, d.incoming.size()));
                memcpy(r.buf, d.incoming.constData(), n);
                d.incoming.remove(0, qsizetype(n));
                finish(r.ov, n, 0);
            } else {
                return false;
            }
            m_reads.removeAt(i);
            return true;
        }
        return false;
    }

    mutable QMutex m_lock{};
    QHash<QString, Device> m_devices;
    QHash<HANDLE, QString> m_handles;
    QStringList m_opened;
    QList<Read> m_reads;
    QList<Wait> m_waits;
    QList<Write> m_writes;
    QHash<OVERLAPPED*, Done> m_done;
    int m_lastHandle = 0;
};
