#include "console_win.h"

#include <cstdio>
#include <windows.h>

namespace app {

namespace {

// A handle the program was given (a file, a pipe, a console): output to it
// stays where it goes.
bool HasStream(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

void AttachParentConsole()
{
    const bool out = HasStream(STD_OUTPUT_HANDLE);
    const bool err = HasStream(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // Started from Explorer or a shortcut there is no console to attach to,
    // and nothing is printed but to a window.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out && std::freopen("CONOUT$", "w", stdout) == nullptr)
        return;
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace app
