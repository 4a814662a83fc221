// Basic types and message constants of the window layer.
#pragma once

#include <cstdint>

namespace fw {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// Window messages.
enum : UINT {
    WM_SIZE = 0x0005,
    WM_PAINT = 0x000F,
    WM_QUERYDRAGICON = 0x0037,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_VSCROLL = 0x0115,
    WM_COPY = 0x0301,
    // Event of a hosted control: wParam = control id, lParam = event number.
    WM_CONTROLEVENT = 0x8001,
    // A key pressed in a control that the message map takes (controlkeys.h):
    // wParam = control id, lParam = the key with its modifiers.
    WM_CONTROLKEY = 0x8002,
};

// Notification codes carried in WM_COMMAND.
enum : UINT {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    EN_CHANGE = 0x0300,
};

// Control messages.
enum : UINT {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    EM_SETSEL = 0x00B1,
    EM_SCROLLCARET = 0x00B7,
    STM_SETIMAGE = 0x0172,
};

enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };
enum : int { SB_BOTTOM = 7 };
enum : int { IMAGE_BITMAP = 0 };

// Size types of WM_SIZE.
enum : UINT { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// System commands.
enum : UINT {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// Menu item flags.
enum : UINT { MF_STRING = 0x0000, MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008, MF_SEPARATOR = 0x0800 };

// Message box styles and results.
enum : UINT {
    MB_OK = 0x0000,
    MB_ICONERROR = 0x0010,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONMASK = 0x00F0,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

inline constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi)
{
    return WPARAM((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16));
}
inline constexpr unsigned LOWORD(std::uintptr_t v) { return unsigned(v & 0xFFFFu); }
inline constexpr unsigned HIWORD(std::uintptr_t v) { return unsigned((v >> 16) & 0xFFFFu); }
inline constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi)
{
    return LPARAM((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16));
}

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

} // namespace fw
