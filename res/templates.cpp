// Dialog templates 100 (About box) and 102 (main window), in dialog units.
#include "lumeoversion.h"
#include "resource.h"
#include "templates.h"

using namespace fw;

namespace {

// Positions count from the dialog's own corner, so a group box is only a frame: the port combo at
// (40, 15) lies in the box spanning x 10 to 78 and y 3 to 87, but moving that box moves nothing
// else. The last column names controls without a caption of their own, such as combos, edits and
// pictures. Entries with IDC_STATIC share one number, so a label that must be found by number
// needs its own. The serial component overlaps the receive box, which does not show as it is never
// visible. LUMEO_VERSION must be a string literal to join the title.
const DialogTemplate kMainDialog{
    IDD_MAIN_DIALOG, u"Lumeo-V" LUMEO_VERSION, 342, 235, u"Dialog", 9,
    DLG_SYSMENU | DLG_MINIMIZEBOX | DLG_MAXIMIZEBOX | DLG_APPWINDOW,
    {
        // id                     kind              text                 x    y    w    h   style                                   name
        {IDC_COMBO_PORT,          Kind::ComboBox,   nullptr,              40,  15,  34,  30, DROPDOWNLIST | VSCROLL | TABSTOP, u"串口号"},
        {IDC_COMBO_BAUD,          Kind::ComboBox,   nullptr,              40,  29,  34,  15, DROPDOWNLIST | VSCROLL | TABSTOP, u"波特率"},
        {IDC_COMBO_DATABITS,      Kind::ComboBox,   nullptr,              40,  43,  34,  12, DROPDOWNLIST | VSCROLL | TABSTOP, u"数据位"},
        {IDC_COMBO_STOPBITS,      Kind::ComboBox,   nullptr,              40,  57,  34,  30, DROPDOWNLIST | VSCROLL | TABSTOP, u"停止位"},
        {IDC_COMBO_PARITY,        Kind::ComboBox,   nullptr,              40,  71,  34,  30, DROPDOWNLIST | VSCROLL | TABSTOP, u"校验位"},
        {IDC_EDIT_SEND,           Kind::Edit,       nullptr,             138,  12, 195,  54, MULTILINE | WANTRETURN | OEMCONVERT | BORDER | VSCROLL | TABSTOP, u"发送区"},
        {IDC_EDIT_RECEIVE,        Kind::Edit,       nullptr,             138,  81, 195, 144, MULTILINE | WANTRETURN | OEMCONVERT | READONLY | BORDER | VSCROLL, u"接收区"},
        {IDC_BUTTON_SEND,         Kind::PushButton, u"发送",              89,  15,  38,  14, TABSTOP},
        {IDC_BUTTON_CLEARSEND,    Kind::PushButton, u"清发送区",          89,  31,  38,  14, TABSTOP},
        {IDC_CHECK_TIMEDSEND,     Kind::CheckBox,   u"定时发送",          90,  47,  39,  10, TABSTOP},
        {IDC_EDIT_INTERVAL,       Kind::Edit,       nullptr,              89,  60,  30,  14, AUTOHSCROLL | BORDER | TABSTOP, u"ms"},
        {IDC_BUTTON_CLEARRECEIVE, Kind::PushButton, u"清接收区",          89,  99,  38,  14, TABSTOP},
        {IDC_CHECK_HEXDISPLAY,    Kind::CheckBox,   u"HEX显示",           90, 114,  38,  10, TABSTOP},
        {IDC_EDIT_SENDCOUNT,      Kind::Edit,       nullptr,              48,  98,  25,  12, READONLY | AUTOHSCROLL | BORDER | TABSTOP, u"发送字节"},
        {IDC_EDIT_RECEIVECOUNT,   Kind::Edit,       nullptr,              48, 114,  25,  12, READONLY | AUTOHSCROLL | BORDER | TABSTOP, u"接收字节"},
        {IDC_BUTTON_CLEARCOUNT,   Kind::PushButton, u"清计数",            42, 130,  32,  14, TABSTOP},
        {IDC_BUTTON_OPENPORT,     Kind::PushButton, u"打开串口",          33, 181,  41,  14, TABSTOP},
        {IDC_BUTTON_PORTMANAGER,  Kind::PushButton, u"串口管理",          33, 162,  41,  14, TABSTOP},
        {IDC_SERIALCONTROL,       Kind::Hosted,     u"lumeo.serial",     315,  75,  22,  22, TABSTOP},
        {IDC_STATIC,              Kind::Static,     u"接收区",          140,  71,  31,   8, GROUP},
        {IDC_STATIC,              Kind::Static,     u"发送区",          138,   3,  25,   9, GROUP},
        {IDC_GROUP_PORTSETTINGS,  Kind::GroupBox,   u"串口设置",          10,   3,  68,  84, 0},
        {IDC_STATIC_PORT,         Kind::Static,     u"串口号",            16,  16,  22,  11, GROUP},
        {IDC_STATIC_BAUD,         Kind::Static,     u"波特率",            16,  30,  22,  11, GROUP},
        {IDC_STATIC_DATABITS,     Kind::Static,     u"数据位",            16,  44,  22,  11, GROUP},
        {IDC_STATIC_STOPBITS,     Kind::Static,     u"停止位",            16,  58,  22,  11, GROUP},
        {IDC_STATIC_PARITY,       Kind::Static,     u"校验位",            16,  72,  22,  11, GROUP},
        {IDC_STATIC_MS,           Kind::Static,     u"ms",               121,  62,  13,  11, GROUP},
        // The box below stands on this group's edge as its title: a reader
        // names the group by it, not by the caption it covers.
        {IDC_STATIC,              Kind::GroupBox,   u"Static",        10,  88,  68,  61, 0, u"字节计数器"},
        {IDC_CHECK_BYTECOUNTER,   Kind::CheckBox,   u"字节计数器",        14,  88,  47,  10, TABSTOP},
        {IDC_STATIC,              Kind::Static,     u"发送字节",         18, 101,  28,   8, GROUP},
        {IDC_STATIC,              Kind::Static,     u"接收字节",         18, 116,  28,   8, GROUP},
        {IDC_STATIC,              Kind::Static,     u"清零",             21, 133,  17,   8, GROUP},
        {IDC_STATIC,              Kind::GroupBox,   u"发送控制",       84,   3,  48,  84, 0},
        {IDC_PICTURE_PORTSTATE,   Kind::Picture,    nullptr,              13, 180,  13,  12, 0, u"串口状态"},
        {IDC_STATIC,              Kind::GroupBox,   u"串口状态",       10, 151,  68,  50, 0},
        {IDC_STATIC,              Kind::GroupBox,   u"接收控制",       84,  88,  48,  74, 0},
        {IDC_BUTTON_SAVEFILE,     Kind::PushButton, u"保存文件",          89, 125,  38,  14, TABSTOP},
        {IDC_BUTTON_COPYALL,      Kind::PushButton, u"全选复制",          89, 143,  38,  14, TABSTOP},
        {IDC_PICTURE_LOGO,        Kind::Picture,    nullptr,              13, 206,  13,  12, 0, u"Lumeo"},
        {IDC_STATIC,              Kind::Static,     u"Lumeo 工作室 出品", 33, 219,  65,   9, GROUP},
        {IDC_STATIC,              Kind::Static,     u"[3]PC->Send",      87, 181,  42,   8, GROUP},
        {IDC_STATIC,              Kind::Static,     u"[2]PC<-Rce",       87, 171,  38,   8, GROUP},
        {IDC_STATIC,              Kind::Static,     u"[5]PC--GND",       87, 191,  37,   8, GROUP},
        {IDC_STATIC,              Kind::GroupBox,   u"RS232 Port",     84, 163,  48,  39, 0},
        {IDC_STATIC,              Kind::Static,     u"注:该版本不支持中文收发", 165, 3, 86,  9, GROUP},
    }};

// The link's number ties it to the record in dlginit.cpp, which holds its properties; a
// static_assert there checks the bytes 0x06 0x04, that is 4 * 256 + 6 = 1030, so a new number
// breaks the build until both agree. The picture is the one entry with an image number after its
// name: IDB_ABOUT_PICTURE, 136, which FindImage() turns into a path. As the fields go by position,
// its name cannot be left out. The button ends at 128 + 36 = 164 across and 51 + 14 = 65 down, 7
// units short of the box's 171 by 72 each way.
const DialogTemplate kAboutBox{
    IDD_ABOUTBOX, u"关于Lumeo", 171, 72, u"Dialog", 9, DLG_SYSMENU,
    {
        {IDC_STATIC,       Kind::Static,  u"Lumeo 串口终端",   51, 16, 56,  8, GROUP | NOPREFIX},
        {IDC_STATIC,       Kind::Static,  u"版权所有 (C) 2026", 51, 37, 62,  8, GROUP},
        {IDOK,             Kind::PushButton, u"确定",          128, 51, 36, 14, GROUP | TABSTOP | DEFPUSHBUTTON},
        {IDC_STATIC,       Kind::Picture, nullptr,             18, 16, 27, 27, 0, u"Lumeo", IDB_ABOUT_PICTURE},
        {IDC_LINK_WEBSITE, Kind::Link,    u"Lumeo 工作室 lumeo.example", 51, 26, 94, 9, 0},
        {IDC_STATIC,       Kind::Static,  u"作者:明",       112, 16, 26,  8, GROUP},
    }};

} // namespace

// InstallResources() passes this function to the window layer, so a template is reachable only
// through a case here. A new dialog needs three things: a number in resource.h, a table above and
// its case.
const DialogTemplate* FindTemplate(int id)
{
    switch (id) {
    case IDD_MAIN_DIALOG:
        // Points at a constant of file scope, so the caller must not delete it and may keep the
        // pointer as long as the program runs.
        return &kMainDialog;
    case IDD_ABOUTBOX:
        return &kAboutBox;
    default:
        // Numbers of other resources end here too: IDS_ABOUTBOX, 101, lies between the two
        // templates but is a string, so it gives null.
        return nullptr;
    }
}
