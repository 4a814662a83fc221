// The main dialog: members, data exchange, starting state, message map
// and the layout of the two text areas.
#include "ctavodlg.h"

#include "aboutdlg.h"
#include "linesendwindow.h"
#include "portmap.h"
#include "resource.h"
#include "services.h"
#include "templates.h"

// Builds the main dialog and routes its messages to the handlers. Creation binds the controls
// through DoDataExchange, then OnInitDialog fills the system menu and the combo boxes, sets the
// starting values, records the layout and applies the start-up options. That order matters: the
// baud list must be counted before a start-up rate is chosen. CaptureLayout stores the margins
// around the two text areas, and OnSize later uses them to stretch those areas with the window.
// Menu commands arrive in OnSysCommand, which handles the dialog's own ids and passes the rest to
// the default handling.
CtavoDlg::CtavoDlg() : fw::Dialog(IDD_MAIN_DIALOG)
{
    m_hIcon = fw::LoadIcon(IDR_MAINFRAME);
}

// Members are destroyed only after this body has run, so the serial control, the event object and
// the lists still exist while the window closes.
CtavoDlg::~CtavoDlg()
{
    // Its pages hold this host: they go first.
    CloseLineSendWindow(this);
}

const fw::MessageMap* CtavoDlg::GetMessageMap() const
{
    using D = CtavoDlg;
    // Built on the first call and shared by all instances, which works because it holds member
    // pointers and no object. The settings boxes share one handler, so a change in any of them
    // takes the same path; ChooseBaudRate relies on this when it dispatches a selection change for
    // the baud box.
    static const fw::MessageMap map{{
        fw::OnSysCommandMessage(&D::OnSysCommand),
        fw::OnPaintMessage(&D::OnPaint),
        fw::OnClicked(IDC_BUTTON_OPENPORT, &D::OnBnClickedOpenPort),
        fw::OnClicked(IDC_BUTTON_SEND, &D::OnBnClickedSend),
        fw::OnClicked(IDC_BUTTON_CLEARSEND, &D::OnBnClickedClearSend),
        fw::OnClicked(IDC_BUTTON_CLEARRECEIVE, &D::OnBnClickedClearReceive),
        fw::OnClicked(IDC_CHECK_TIMEDSEND, &D::OnBnClickedTimedSend),
        fw::OnTimerMessage(&D::OnTimer),
        fw::OnChange(IDC_EDIT_INTERVAL, &D::OnEnChangeInterval),
        fw::OnClicked(IDC_BUTTON_CLEARCOUNT, &D::OnBnClickedClearCount),
        fw::OnClicked(IDC_BUTTON_PORTMANAGER, &D::OnBnClickedPortManager),
        fw::OnSelChange(IDC_COMBO_PORT, &D::OnCbnSelchangeSettings),
        fw::OnSelChange(IDC_COMBO_BAUD, &D::OnCbnSelchangeSettings),
        fw::OnSelChange(IDC_COMBO_DATABITS, &D::OnCbnSelchangeSettings),
        fw::OnSelChange(IDC_COMBO_STOPBITS, &D::OnCbnSelchangeSettings),
        fw::OnSelChange(IDC_COMBO_PARITY, &D::OnCbnSelchangeSettings),
        fw::OnChange(IDC_EDIT_SEND, &D::OnEnChangeSend),
        fw::OnChange(IDC_EDIT_RECEIVE, &D::OnEnChangeText),
        fw::OnSizeMessage(&D::OnSize),
        fw::OnClicked(IDC_BUTTON_SAVEFILE, &D::OnBnClickedSaveFile),
        fw::OnClicked(IDC_BUTTON_COPYALL, &D::OnBnClickedCopyAll),
        fw::OnClicked(IDC_CHECK_HEXDISPLAY, &D::OnBnClickedHexDisplay),
        // Event sink: the serial component's OnComm.
        fw::OnEvent(IDC_SERIALCONTROL, 1, &D::OnCommEvent),
        fw::OnControlKey(IDC_EDIT_SEND, Qt::CTRL | Qt::Key_Up, &D::OnSendAreaOlder),
        fw::OnControlKey(IDC_EDIT_SEND, Qt::CTRL | Qt::Key_Down, &D::OnSendAreaNewer),
    }};
    // The address stays valid after the return because the map is static.
    return &map;
}

void CtavoDlg::DoDataExchange(fw::DataExchange* pDX)
{
    fw::DDX_Control(pDX, IDC_SERIALCONTROL, m_ctrlComm);
    fw::DDX_Text(pDX, IDC_EDIT_SEND, m_strSend);
    fw::DDX_Control(pDX, IDC_COMBO_PORT, m_comboPort);
    fw::DDX_Control(pDX, IDC_COMBO_BAUD, m_comboBaud);
    fw::DDX_Control(pDX, IDC_COMBO_DATABITS, m_comboDataBits);
    fw::DDX_Control(pDX, IDC_COMBO_STOPBITS, m_comboStopBits);
    fw::DDX_Control(pDX, IDC_COMBO_PARITY, m_comboParity);
    fw::DDX_Text(pDX, IDC_EDIT_INTERVAL, m_nInterval);
    // Checks the value exchanged on the line before, so the two stay together. 1 and 3600000 pass,
    // 0 and 3600001 do not.
    fw::DDV_MinMaxInt(pDX, m_nInterval, 1, 3600000);
    fw::DDX_Control(pDX, IDC_PICTURE_PORTSTATE, m_picPortState);
    fw::DDX_Text(pDX, IDC_EDIT_RECEIVE, m_strReceive);
    fw::DDX_Control(pDX, IDC_EDIT_RECEIVE, m_editReceive);
    fw::DDX_Control(pDX, IDC_EDIT_SEND, m_editSend);
    fw::DDX_Control(pDX, IDC_PICTURE_LOGO, m_picLogo);
}

bool CtavoDlg::OnInitDialog()
{
    // Has to come first: the combo boxes are used below before this method's own first UpdateData,
    // so they must already be bound when this call returns.
    fw::Dialog::OnInitDialog();

    if (fw::Menu* pSysMenu = GetSystemMenu(false)) {
        // The tick comes from the control's present state, not from a fixed default, so a capture
        // path set before the dialog appears shows as checked.
        pSysMenu->AppendMenu(fw::MF_STRING | (m_ctrlComm.GetCapturePath().isEmpty() ? 0u : fw::MF_CHECKED),
                             IDM_CAPTURE, QStringLiteral("记录到文件..."));
        pSysMenu->AppendMenu(fw::MF_STRING | (m_ctrlComm.GetCaptureTimestamps() ? fw::MF_CHECKED : 0u),
                             IDM_TIMESTAMPS, QStringLiteral("时间戳"));
        // The receive area's tools.
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_FIND, QStringLiteral("查找..."));
        SetSystemMenuKey(IDM_FIND, QKeySequence(Qt::CTRL | Qt::Key_F));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_ARRIVALTIMES, QStringLiteral("到达时间"));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_COPYSTAMPED, QStringLiteral("复制（带时间戳）"));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_SAVESTAMPED, QStringLiteral("保存（带时间戳）..."));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_EVENTMARKS, QStringLiteral("事件标记"));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_COLOURS, QStringLiteral("颜色转义"));
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_PLOT, QStringLiteral("实时曲线..."));
        SetSystemMenuKey(IDM_PLOT, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        // Before "自动重连": that one stays next to the About separator.
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_LINESEND, QStringLiteral("线路与发送..."));
        SetSystemMenuKey(IDM_LINESEND, QKeySequence(Qt::Key_F9));
#if defined(_WIN32)
        pSysMenu->AppendMenu(fw::MF_STRING, IDM_PORTLIST, QStringLiteral("端口列表..."));
#endif
        pSysMenu->AppendMenu(fw::MF_STRING | (m_ctrlComm.GetAutoReconnect() ? fw::MF_CHECKED : 0u),
                             IDM_RECONNECT, QStringLiteral("自动重连"));
        const QString strAboutMenu = fw::LoadString(IDS_ABOUTBOX);
        // With no caption in the resources, both the separator and the About item are left out.
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendMenu(fw::MF_SEPARATOR);
            pSysMenu->AppendMenu(fw::MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    // The menu is reached by a right click on a free spot or a menu key:
    // nothing on the window itself says so.
#if defined(_WIN32)
    SetFreeAreaHint(QStringLiteral("右键单击空白处或按 F10 打开菜单：记录到文件、时间戳、查找 (Ctrl+F)、到达时间、事件标记、颜色转义、实时曲线 (Ctrl+Shift+P)、线路与发送 (F9)、端口列表、自动重连、关于"));
#else
    // The keys named in this text are typed by hand. Change them together with the
    // SetSystemMenuKey calls above, and keep the item list in step with the Windows text, which
    // also names the port list.
    SetFreeAreaHint(QStringLiteral("右键单击空白处或按 F10 打开菜单：记录到文件、时间戳、查找 (Ctrl+F)、到达时间、事件标记、颜色转义、实时曲线 (Ctrl+Shift+P)、线路与发送 (F9)、自动重连、关于"));
#endif

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    for (int n = 1; n <= 15; ++n)
        m_comboPort.AddString(QStringLiteral("COM%1").arg(n));
    // Indexes count from 0, so 14 selects COM15, the last name added.
    m_comboPort.SetCurSel(14);
    // Which device each name stands for on this machine.
    m_comboPort.SetToolTip(comm::PortMapDescription());

    for (const char* baud : {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000",
                             "57600", "115200"})
        m_comboBaud.AddString(QString::fromLatin1(baud));
    // Index 5 is "19200", the rate in force when no start-up rate is given.
    m_comboBaud.SetCurSel(5);
    // Counted before anything can be added beyond the list. With the ten rates above it is 10,
    // which is also the index where ChooseBaudRate places its single extra item.
    m_nListedBauds = m_comboBaud.GetCount();

    for (const char* bits : {"4", "5", "6", "7", "8"})
        m_comboDataBits.AddString(QString::fromLatin1(bits));
    // Index 4 is "8"; with the two selections below the line starts at 8 data bits, 1 stop bit and
    // no parity.
    m_comboDataBits.SetCurSel(4);

    m_comboStopBits.AddString(QStringLiteral("1"));
    m_comboStopBits.AddString(QStringLiteral("2"));
    m_comboStopBits.SetCurSel(0);

    m_comboParity.AddString(QStringLiteral("不校验"));
    m_comboParity.AddString(QStringLiteral("奇校验"));
    m_comboParity.AddString(QStringLiteral("偶校验"));
    m_comboParity.SetCurSel(0);

    // Raises OnEnChangeInterval at once, which starts timer 1; it is
    // stopped again below, before the window shows.
    SetDlgItemInt(IDC_EDIT_INTERVAL, 1000, true);
    // Read back so that the member agrees with the box. Without this the UpdateData(false) below
    // would write the member's initial 0 over the 1000.
    m_nInterval = int(GetDlgItemInt(IDC_EDIT_INTERVAL, nullptr, true));
    GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(false);
    UpdateData(false);

    ResetCounters();

    KillTimer(TIMER_AUTOSEND);

    SetPortPicture(IDB_PORT_CLOSED);
    m_picLogo.SetBitmap(fw::LoadBitmap(IDB_LOGO));

    m_strReceive = u"";
    // Writes every exchanged text, not just the emptied receive area, so the members must hold
    // current values here.
    UpdateData(false);

    m_nPort = 0;
    m_strSettings.clear();

    // Must see the controls at their template sizes, since the margins measured now serve every
    // later resize.
    CaptureLayout();
    InitSendLists();
    // 0 keeps the list's default. The result is ignored: a rate out of range, such as 49, changes
    // nothing and 19200 stays selected. With the port closed, a valid rate is only selected for
    // the next open.
    if (m_nStartBaud != 0)
        ChooseBaudRate(m_nStartBaud);
    // Each option's bit is 1 shifted by its enumerator value, so value 2 is tested with mask 4.
    // Options whose bit is clear are not touched.
    for (fw::ViewOption option : {fw::ViewOption::ArrivalTimes, fw::ViewOption::EventMarks, fw::ViewOption::ColourEscapes})
        if (m_nStartViewOptions & (1u << unsigned(option)))
            SetViewOption(option, true);
    // Later: it stands beside the main window, which is not shown yet.
    if (m_bStartPlot)
        OpenPlotWindowLater(m_plotFeed, hostWidget());
    return true;
}

void CtavoDlg::SetPortPicture(int bitmapId)
{
    // The picture keeps its own copy of the bitmap.
    m_picPortState.SetBitmap(fw::LoadBitmap(bitmapId));
}

// ---- layout ---------------------------------------------------------------

void CtavoDlg::CaptureLayout()
{
    fw::Rect rcClient;
    // The rectangle comes back in screen coordinates, while MoveWindow on a child needs client
    // ones, hence the conversion on the next line.
    m_editSend.GetWindowRect(m_rcSend);
    ScreenToClient(m_rcSend);
    GetClientRect(rcClient);
    // The slack is the left and right margins together. A 560 wide area in a 600 wide client
    // leaves 40, so a client of 800 later gives a width of 760.
    m_nSendSlackX = rcClient.Width() - m_rcSend.Width();
    // The width works out to the one just measured, so this move keeps the area's size.
    m_editSend.MoveWindow(m_rcSend.left, m_rcSend.top, rcClient.Width() - m_nSendSlackX,
                          m_rcSend.Height(), true);

    m_editReceive.GetWindowRect(m_rcReceive);
    ScreenToClient(m_rcReceive);
    m_nReceiveSlackX = rcClient.Width() - m_rcReceive.Width();
    // Only the receive area has a vertical slack: it takes up the change in height, while the send
    // area keeps its own.
    m_nReceiveSlackY = rcClient.Height() - m_rcReceive.Height();
    m_editReceive.MoveWindow(m_rcReceive.left, m_rcReceive.top,
                             rcClient.Width() - m_nReceiveSlackX, m_rcReceive.Height(), true);
}

// The size arguments are ignored and the client rectangle is read afresh, the same measure
// CaptureLayout used for the slacks.
void CtavoDlg::OnSize(fw::UINT, int, int)
{
    fw::Rect rcClient;
    // A size message can arrive during creation, before the controls are bound; each area is moved
    // only once it has a window.
    if (m_editSend.GetSafeHwnd()) {
        GetClientRect(rcClient);
        m_editSend.MoveWindow(m_rcSend.left, m_rcSend.top, rcClient.Width() - m_nSendSlackX,
                              m_rcSend.Height(), true);
    }
    if (m_editReceive.GetSafeHwnd()) {
        GetClientRect(rcClient);
        // Left and top stay fixed while width and height follow the client. With 300 of 500 high
        // at capture the slack is 200, so a client 700 high gives 500.
        m_editReceive.MoveWindow(m_rcReceive.left, m_rcReceive.top,
                                 rcClient.Width() - m_nReceiveSlackX,
                                 rcClient.Height() - m_nReceiveSlackY, true);
    }
}

// ---- window-level handlers -------------------------------------------------

void CtavoDlg::IconOrigin(int clientW, int clientH, int iconW, int iconH, int& x, int& y)
{
    // The added 1 rounds an odd spare pixel up: a client of 100 leaves 68 and gives 34, one of 101
    // leaves 69 and gives 35. A client smaller than the icon gives a negative origin or 0.
    x = (clientW - iconW + 1) / 2;
    y = (clientH - iconH + 1) / 2;
}

void CtavoDlg::OnPaint()
{
    // Only the minimised window draws for itself; otherwise the default painting must run.
    if (IsIconic()) {
        constexpr int kIconSize = 32;
        fw::Rect rect;
        GetClientRect(rect);
        int x = 0, y = 0;
        IconOrigin(rect.Width(), rect.Height(), kIconSize, kIconSize, x, y);
        DrawIcon(x, y, m_hIcon, kIconSize);
    } else {
        Default();
    }
}

void CtavoDlg::OnSysCommand(fw::UINT nID, fw::LPARAM lParam)
{
    // Windows uses the low four bits of a system command internally, so they are masked off before
    // comparing: 0x0063 matches IDM_FIND, 0x0060. A new id must therefore be a multiple of 16,
    // differ from the others here, and stay below 0xF000, where the system's own commands start.
    if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0u) == IDM_RECONNECT) {
        OnSysCommandReconnect();
    } else if ((nID & 0xFFF0u) == IDM_CAPTURE) {
        OnSysCommandCapture();
    } else if ((nID & 0xFFF0u) == IDM_TIMESTAMPS) {
        OnSysCommandTimestamps();
    } else if ((nID & 0xFFF0u) == IDM_LINESEND) {
        // The dialog passes itself as the host, which is why the destructor closes that window
        // first.
        OpenLineSendWindow(this);
    } else if ((nID & 0xFFF0u) == IDM_FIND) {
        OnSysCommandFind();
    } else if ((nID & 0xFFF0u) == IDM_COPYSTAMPED) {
        OnSysCommandCopyStamped();
    } else if ((nID & 0xFFF0u) == IDM_SAVESTAMPED) {
        OnSysCommandSaveStamped();
    } else if ((nID & 0xFFF0u) == IDM_ARRIVALTIMES) {
        // Asks for the opposite of the present state, so choosing the item again switches the
        // option back.
        SetViewOption(fw::ViewOption::ArrivalTimes, !viewOption(fw::ViewOption::ArrivalTimes));
    } else if ((nID & 0xFFF0u) == IDM_EVENTMARKS) {
        SetViewOption(fw::ViewOption::EventMarks, !viewOption(fw::ViewOption::EventMarks));
    } else if ((nID & 0xFFF0u) == IDM_COLOURS) {
        SetViewOption(fw::ViewOption::ColourEscapes, !viewOption(fw::ViewOption::ColourEscapes));
    } else if ((nID & 0xFFF0u) == IDM_PLOT) {
        OnSysCommandPlot();
#if defined(_WIN32)
    } else if ((nID & 0xFFF0u) == IDM_PORTLIST) {
        fw::ShellOpen(hostWidget(), QString::fromLatin1(kPortListTarget));
#endif
    } else {
        // Passes on the unmasked id, because the low bits can matter to the system, for instance
        // to tell which edge is being dragged in a resize.
        DefaultSysCommand(nID, lParam);
    }
}
