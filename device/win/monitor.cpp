/*
 * Listens for COM port arrivals and removals through a message-only window on a thread of its own,
 * because Windows delivers a window's messages to the thread that created it. The window procedure
 * turns each device message into a Meaning, and tell() queues the signals over to the thread the
 * monitor object lives in. The constructor waits until the window exists or has failed, so
 * afterwards m_window tells which. The destructor closes the window, which ends the message loop,
 * and then joins.
 */
#include "monitor.h"

#include <QMetaObject>

#include <dbt.h>
#include <initguid.h>
#include <winioctl.h>

namespace comm::win {

namespace {

const wchar_t kClassName[] = L"LumeoComMonitor";

} // namespace

ComMonitor::ComMonitor(QObject* parent) : DeviceMonitor(parent)
{
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready)
        return;
    m_thread = std::thread([this, ready] { run(ready); });
    // Both ways through run() set this event, so the wait ends even when no window could be made.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (!m_window && m_thread.joinable())
        m_thread.join();
}

ComMonitor::~ComMonitor()
{
    // Posted, because only the thread that created a window may destroy it.
    if (const HWND w = m_window.load())
        PostMessageW(w, WM_CLOSE, 0, 0);
    if (m_thread.joinable())
        m_thread.join();
}

ComMonitor::Meaning ComMonitor::MeaningOf(WPARAM event, LPARAM data)
{
    Meaning m;
    if (event == DBT_DEVNODES_CHANGED) {
        // Says nothing of which device: it may be a port that came.
        m.changed = m.appeared = true;
        return m;
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return m;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header)
        return m;
    bool port = header->dbch_devicetype == DBT_DEVTYP_PORT;
    // The header is a common prefix of several structures, so the type has to be checked before
    // the cast.
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        // The GUID is defined in this unit because initguid.h is included ahead of winioctl.h.
        port = IsEqualGUID(iface->dbcc_classguid, GUID_DEVINTERFACE_COMPORT);
    }
    if (!port)
        return m;  // a volume, a handle: not a COM port
    m.changed = true;
    // A removal sets changed alone; an arrival sets both.
    m.appeared = event == DBT_DEVICEARRIVAL;
    return m;
}

void ComMonitor::tell(Meaning m)
{
    if (!m.changed)
        return;
    // Runs on the window's thread, so the signals are queued; Qt drops the call if the monitor is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, m] {
            emit changed();
            if (m.appeared)
                emit appeared();
        },
        Qt::QueuedConnection);
}

LRESULT CALLBACK ComMonitor::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* self = reinterpret_cast<ComMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_DEVICECHANGE:
        if (self)
            self->tell(MeaningOf(w, l));
        return TRUE;
    case WM_CLOSE:
        // This sends WM_DESTROY, whose quit message makes GetMessageW return 0 and so ends the
        // loop in run().
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, w, l);
    }
}

void ComMonitor::run(HANDLE ready)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ComMonitor::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly once registered
    const HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) {
        SetEvent(ready);
        return;
    }
    // Messages sent during creation come before this, so WindowProc can still find a null pointer
    // there.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_COMPORT;
    const HDEVNOTIFY notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // Stored before the event is set, since the constructor reads it as soon as it wakes.
    m_window = window;
    SetEvent(ready);
    MSG msg;
    // GetMessageW returns -1 on an error, which must end the loop as well.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (notify)
        UnregisterDeviceNotification(notify);
    m_window = nullptr;
}

} // namespace comm::win
