// Resource numbers of the program.
#pragma once

enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_MAIN_DIALOG = 102,
    IDB_PORT_CLOSED = 133,
    IDB_PORT_OPEN = 134,
    IDB_ABOUT_PICTURE = 136,
    IDB_LOGO = 139,
    IDR_MAINFRAME = 141,
};

enum : unsigned { IDM_ABOUTBOX = 0x0010 };

// Makes the templates, strings and pictures known to the window layer.
void InstallResources();
