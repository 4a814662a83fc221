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

// Controls of the main dialog (template 102).
enum : int {
    IDC_EDIT_SEND = 1001,
    IDC_SERIALCONTROL = 1002,  // the hosted serial component, never shown
    IDC_BUTTON_OPENPORT = 1003,
    IDC_BUTTON_SEND = 1005,
    IDC_EDIT_RECEIVE = 1006,
    IDC_BUTTON_CLEARSEND = 1007,
    IDC_BUTTON_CLEARRECEIVE = 1008,
    IDC_COMBO_PORT = 1009,
    IDC_GROUP_PORTSETTINGS = 1010,
    IDC_COMBO_BAUD = 1011,
    IDC_COMBO_DATABITS = 1012,
    IDC_COMBO_STOPBITS = 1013,
    IDC_COMBO_PARITY = 1014,
    IDC_STATIC_PORT = 1015,
    IDC_STATIC_BAUD = 1016,
    IDC_STATIC_DATABITS = 1017,
    IDC_STATIC_STOPBITS = 1018,
    IDC_STATIC_PARITY = 1019,
    IDC_CHECK_TIMEDSEND = 1020,
    IDC_EDIT_INTERVAL = 1021,  // the timed-send period in ms
    IDC_STATIC_MS = 1022,
    IDC_CHECK_BYTECOUNTER = 1023,
    IDC_EDIT_SENDCOUNT = 1024,
    IDC_EDIT_RECEIVECOUNT = 1025,
    IDC_BUTTON_CLEARCOUNT = 1026,
    IDC_CHECK_HEXDISPLAY = 1027,
    IDC_PICTURE_PORTSTATE = 1028,
    IDC_PICTURE_LOGO = 1030,
    IDC_BUTTON_PORTMANAGER = 1031,
    IDC_BUTTON_SAVEFILE = 1032,
    IDC_BUTTON_COPYALL = 1033,
};

// Controls of the About box (template 100); its button is IDOK. The link
// shares its number with the main dialog's logo: each template numbers its
// own controls.
enum : int { IDC_LINK_WEBSITE = 1030 };

enum : unsigned { IDM_ABOUTBOX = 0x0010 };

// Makes the templates, strings and pictures known to the window layer.
void InstallResources();
