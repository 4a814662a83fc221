// The shell's "open" of a target that is not a program, for ShellOpen.
#include <QString>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

namespace fw {

// No window of the shell's in between: a failure is the caller's to tell,
// and nothing waits on a box nobody asked for.
bool ShellExecuteOpen(const QString& target)
{
    // The shell may hand the target to an extension that needs COM.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = target.toStdWString();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool opened = ::ShellExecuteExW(&info);
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return opened;
}

} // namespace fw
