// Tells of COM ports that come and go: WM_DEVICECHANGE on a message-only
// window of a thread of its own, registered for the COM port interface.
// The signals are raised on the monitor's own thread, queued.
#pragma once

#include "platform.h"

#include <atomic>
#include <thread>

#include <windows.h>

namespace comm::win {

class ComMonitor : public DeviceMonitor {
    Q_OBJECT
public:
    explicit ComMonitor(QObject* parent = nullptr);
    ~ComMonitor() override;

    bool isValid() const { return m_window != nullptr; }
    // The window the system's messages come to.
    HWND window() const { return m_window; }

    // What one WM_DEVICECHANGE means: a change, and whether a port may
    // be ready to open.
    struct Meaning {
        bool changed = false;
        bool appeared = false;
    };
    static Meaning MeaningOf(WPARAM event, LPARAM data);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    void run(HANDLE ready);
    void tell(Meaning m);

    std::thread m_thread;
    std::atomic<HWND> m_window{nullptr};
};

} // namespace comm::win
