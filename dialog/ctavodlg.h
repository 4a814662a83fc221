// The main window: port settings, send and receive areas, counters.
#pragma once

#include "dialog.h"
#include "linesendhost.h"
#include "mscomm.h"
#include "plot.h"
#include "quicklist.h"
#include "sendhistory.h"
#include "sendoptions.h"

#include <QIcon>

#include <functional>
#include <optional>

class CtavoDlg : public fw::Dialog, public LineSendHost {
public:
    CtavoDlg();
    ~CtavoDlg() override;

    enum : fw::UINT_PTR { TIMER_AUTOSEND = 1 };
    // System menu: "自动重连", "记录到文件...", "时间戳".
    enum : fw::UINT { IDM_RECONNECT = 0x0020, IDM_CAPTURE = 0x0030, IDM_TIMESTAMPS = 0x0040 };
    // System menu: "线路与发送...", which its key opens too.
    enum : fw::UINT { IDM_LINESEND = 0x0050 };
    // System menu, the receive area's tools: "查找...", "到达时间",
    // "复制（带时间戳）", "保存（带时间戳）...", "事件标记", "颜色转义".
    enum : fw::UINT {
        IDM_FIND = 0x0060,
        IDM_ARRIVALTIMES = 0x0070,
        IDM_COPYSTAMPED = 0x0080,
        IDM_SAVESTAMPED = 0x0090,
        IDM_EVENTMARKS = 0x00A0,
        IDM_COLOURS = 0x00B0,
    };
    // System menu: "实时曲线..." (plothandlers.cpp).
    enum : fw::UINT { IDM_PLOT = 0x00D0 };
    // System menu on Windows: "端口列表...", the port manager, which the
    // application opens when asked for kPortListTarget; "串口管理" opens
    // the system's device manager there.
    enum : fw::UINT { IDM_PORTLIST = 0x00C0 };
    static constexpr const char* kPortListTarget = "lumeo-port-list";

    // State, public so that tests can look at what a user cannot see.
    QIcon m_hIcon;
    CMscomm m_ctrlComm;
    fw::String m_strSend;
    fw::ComboBox m_comboPort;
    fw::ComboBox m_comboBaud;
    fw::ComboBox m_comboDataBits;
    fw::ComboBox m_comboStopBits;
    fw::ComboBox m_comboParity;
    int m_nInterval = 0;
    int m_nReceiveCount = 0;
    int m_nSendCount = 0;
    fw::String m_strReceive;
    fw::Edit m_editReceive;
    fw::Static m_picPortState;
    fw::Rect m_rcSend;
    fw::Rect m_rcReceive;
    int m_nSendSlackX = 0;
    int m_nReceiveSlackX = 0;
    int m_nReceiveSlackY = 0;
    int m_nPort = 0;
    QString m_strSettings;
    // The rate given at start-up (0: the list's default), chosen before
    // the window shows.
    qint32 m_nStartBaud = 0;
    // Bits of fw::ViewOption switched on at start (the command line).
    unsigned m_nStartViewOptions = 0;
    // The plot window opens once the window shows (the command line).
    bool m_bStartPlot = false;
    fw::Edit m_editSend;
    fw::Static m_picLogo;
    SendOptions m_sendOptions;  // set before the dialog is created
    // A timed hex send was refused: its timer waits until the send area
    // no longer holds this text.
    std::optional<QString> m_heldHexText;
    // What the window of the line and sending follows.
    LineSendEvents m_lineEvents;
    // While set, received bytes go here instead of the receive area.
    std::function<void(const QByteArray&)> m_inputTap;
    // The received bytes for the plot window, while one is open.
    PlotFeed m_plotFeed;
    // Every distinct text sent, and the quick-send list (sendlists.cpp).
    SendHistory m_sendHistory;
    QuickSendList m_quickList;
    SendHistory& history() override;
    QuickSendList& quickList() override;

    // Where the icon stands when the minimised window paints it.
    static void IconOrigin(int clientW, int clientH, int iconW, int iconH, int& x, int& y);

    // Rates that may be chosen beyond the baud box's list.
    static constexpr qint32 kMinBaudRate = 50;
    static constexpr qint32 kMaxBaudRate = 12000000;
    // Selects `rate` in the baud box: its own item where the list has it,
    // else one item added after the list (replacing an earlier one). On an
    // open port it then reconfigures as a choice in the box does; a rate
    // the device refuses is reported, and the old one stays in force and
    // selected. False for a rate out of range or refused.
    bool ChooseBaudRate(qint32 rate);

    // Shared by the handlers below.
    bool ConfigurePort();
    void ReconfigureOpenPort();
    // false when the exchange before the send failed or the hex text was
    // refused (then *hexRefused is set, if given); the send goes on after
    // a failed exchange, never after a refusal.
    bool SendText(bool* hexRefused = nullptr);
    // What every send shares: `text` out with `how`, counted and told; false
    // when the hex text was refused (with the message).
    bool SendOut(const QString& text, const SendOptions& how, bool* hexRefused = nullptr);
    // A timed send held for a refused hex text runs again at its period.
    void ResumeHeldTimedSend();
    void SetPortPicture(int bitmapId);
    void ResetCounters();  // both counts to 0, counting switched on
    // The open/closed caption of IDC_BUTTON_OPENPORT and its picture.
    void ShowPortState(bool open);

    // Handlers (message map in ctavodlg.cpp).
    void OnSysCommand(fw::UINT nID, fw::LPARAM lParam);
    void OnPaint();
    void OnBnClickedOpenPort();
    void OnBnClickedSend();
    void OnBnClickedClearSend();
    void OnBnClickedClearReceive();
    void OnBnClickedTimedSend();
    void OnTimer(fw::UINT_PTR nIDEvent);
    void OnEnChangeInterval();
    void OnBnClickedClearCount();
    void OnBnClickedPortManager();
    void OnCbnSelchangeSettings();
    void OnEnChangeText();
    void OnEnChangeSend();
    void OnSize(fw::UINT nType, int cx, int cy);
    void OnBnClickedSaveFile();
    void OnBnClickedCopyAll();
    void OnCommEvent();
    void OnSysCommandReconnect();
    void OnSysCommandCapture();
    void OnSysCommandTimestamps();
    // The receive area's tools (viewhandlers.cpp).
    void OnSysCommandFind();
    void OnSysCommandCopyStamped();
    void OnSysCommandSaveStamped();
    // The live plot (plothandlers.cpp).
    void OnSysCommandPlot();
    // A view option switched from the menu, a page or the command line:
    // the area, the menu's check and the pages follow.
    void SetViewOption(fw::ViewOption option, bool on);
    static fw::UINT ViewOptionMenuId(fw::ViewOption option);
    // An event marked at the end of the receive area, with the port and
    // its line where `withPort` ("打开 COM3 9600,n,8,1").
    void MarkEvent(const QString& what, bool withPort);
    // "HEX显示" clicked: only marked, the box is read per event.
    void OnBnClickedHexDisplay();
    // Ctrl+Up / Ctrl+Down in the send area: the next older / newer sent text.
    void OnSendAreaOlder();
    void OnSendAreaNewer();

    // The host of the window of the line and sending (linesendhandlers.cpp).
    QWidget* ownerWidget() override;
    SerialControl* serialControl() override;
    LineSendEvents* events() override;
    bool chooseBaudRate(qint32 baud) override;
    qint32 baudRate() override;
    SendOptions sendOptions() override;
    void setSendOptions(const SendOptions& how) override;
    QString sendAreaText() override;
    void setSendAreaText(const QString& text) override;
    bool sendNow(const QString& text, const SendOptions& how) override;
    void setInputTap(std::function<void(const QByteArray&)> tap) override;
    bool viewOption(fw::ViewOption option) override;
    void setViewOption(fw::ViewOption option, bool on) override;

protected:
    const fw::MessageMap* GetMessageMap() const override;
    void DoDataExchange(fw::DataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    void CaptureLayout();
    void InitSendLists();
    void ShowRecalled(const QString& text);

    int m_nListedBauds = 0;  // the baud box's own items, before an added one
    HistoryRecall m_recall{&m_sendHistory};
};
