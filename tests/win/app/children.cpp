/*
 * Lists this process's direct children by executable name, ignoring case, and ends a process by
 * its id.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

std::vector<unsigned long> ChildrenNamed(const wchar_t* exe)
{
    std::vector<unsigned long> found;
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W e = {};
    // Process32FirstW fails unless dwSize is set first.
    e.dwSize = sizeof e;
    for (bool more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
        if (e.th32ParentProcessID == ::GetCurrentProcessId() && ::lstrcmpiW(e.szExeFile, exe) == 0)
            found.push_back(e.th32ProcessID);
    }
    ::CloseHandle(snap);
    return found;
}

bool KillProcess(unsigned long pid)
{
    const HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p)
        return false;
    // TerminateProcess returns before the process is gone, so true also needs its exit within 5
    // seconds; the wait needs SYNCHRONIZE.
    const bool ended = ::TerminateProcess(p, 9) && ::WaitForSingleObject(p, 5000) == WAIT_OBJECT_0;
    ::CloseHandle(p);
    return ended;
}
