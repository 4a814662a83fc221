// Port handling: settings, probe, open, close and reconfiguration.
#include "ctavodlg.h"

#include "portmap.h"
#include "resource.h"
#include "services.h"

namespace {

// Field text for a list index; an index outside the table gives nothing.
template <size_t N>
QString Pick(const char* const (&table)[N], int index)
{
    return (index >= 0 && size_t(index) < N) ? QString::fromLatin1(table[index]) : QString();
}

const char* const kParity[] = {"n", "o", "e"};
const char* const kDataBits[] = {"4", "5", "6", "7", "8"};
const char* const kStopBits[] = {"1", "2"};

} // namespace

bool CtavoDlg::ConfigurePort()
{
    m_nPort = m_comboPort.GetCurSel() + 1;
    QString strBaud;
    m_comboBaud.GetLBText(m_comboBaud.GetCurSel(), strBaud);
    m_strSettings = strBaud + QLatin1Char(',');
    m_strSettings += Pick(kParity, m_comboParity.GetCurSel()) + QLatin1Char(',');
    m_strSettings += Pick(kDataBits, m_comboDataBits.GetCurSel()) + QLatin1Char(',');
    m_strSettings += Pick(kStopBits, m_comboStopBits.GetCurSel());

    // The program's own use of the port ends before anything else changes.
    if (m_ctrlComm.GetPortOpen())
        m_ctrlComm.SetPortOpen(false);
    m_ctrlComm.SetCommPort(short(m_nPort));
    m_ctrlComm.SetInBufferSize(1024);
    m_ctrlComm.SetOutBufferSize(1024);
    m_ctrlComm.SetInputLen(0);
    m_ctrlComm.SetInputMode(1);
    m_ctrlComm.SetRThreshold(1);
    m_ctrlComm.SetSettings(m_strSettings);

    // Usable only if the device exists and nobody holds it.
    return comm::ProbePort(m_nPort);
}

void CtavoDlg::OnBnClickedOpenPort()
{
    if (m_ctrlComm.GetPortOpen()) {
        m_ctrlComm.SetPortOpen(false);
        ShowPortState(false);
        MarkEvent(QStringLiteral("关闭"), true);
        return;
    }
    if (!ConfigurePort()) {
        MessageBox(QStringLiteral("此串口无效"), QStringLiteral("提示"), fw::MB_OK);
        return;
    }
    m_ctrlComm.SetPortOpen(true);
    ShowPortState(true);
    MarkEvent(QStringLiteral("打开"), true);
}

void CtavoDlg::OnSysCommandReconnect()
{
    const bool on = !m_ctrlComm.GetAutoReconnect();
    m_ctrlComm.SetAutoReconnect(on);
    GetSystemMenu(false)->CheckMenuItem(IDM_RECONNECT, on ? fw::MF_CHECKED : fw::MF_UNCHECKED);
}

// Recording stops when the entry is chosen again; otherwise it starts with
// the file chosen, appended to.
void CtavoDlg::OnSysCommandCapture()
{
    QString path;
    if (m_ctrlComm.GetCapturePath().isEmpty()) {
        path = fw::ShowSaveFileDialog({hostWidget(), QStringLiteral("记录到文件"),
                                       {{QStringLiteral("记录文件 (*.log)"), QStringLiteral("*.log")},
                                        {QStringLiteral("所有文件 (*)"), QStringLiteral("*")}},
                                       QStringLiteral("log"), false});
        if (path.isEmpty())
            return;
    }
    m_ctrlComm.SetCapturePath(path);
    GetSystemMenu(false)->CheckMenuItem(IDM_CAPTURE, path.isEmpty() ? fw::MF_UNCHECKED : fw::MF_CHECKED);
}

void CtavoDlg::OnSysCommandTimestamps()
{
    const bool on = !m_ctrlComm.GetCaptureTimestamps();
    m_ctrlComm.SetCaptureTimestamps(on);
    GetSystemMenu(false)->CheckMenuItem(IDM_TIMESTAMPS, on ? fw::MF_CHECKED : fw::MF_UNCHECKED);
}

void CtavoDlg::ShowPortState(bool open)
{
    SetDlgItemText(IDC_BUTTON_OPENPORT,
                   open ? QStringLiteral("串口已打开") : QStringLiteral("串口已关闭"));
    SetPortPicture(open ? IDB_PORT_OPEN : IDB_PORT_CLOSED);
    emit m_lineEvents.portOpenChanged(open);
}

void CtavoDlg::OnCbnSelchangeSettings()
{
    if (!m_ctrlComm.GetPortOpen()) {
        emit m_lineEvents.settingsChanged();  // a choice for the next open
        return;
    }
    ReconfigureOpenPort();
}

void CtavoDlg::ReconfigureOpenPort()
{
    if (!m_ctrlComm.GetPortOpen())
        return;  // the new choice is read at the next open
    if (ConfigurePort()) {
        m_ctrlComm.SetPortOpen(true);
        ShowPortState(false);
        // Blocks on purpose: no tick, byte or second change runs meanwhile.
        fw::BlockingPause(300);
        ShowPortState(true);
        emit m_lineEvents.settingsChanged();
    } else {
        MessageBox(QStringLiteral("此串口不能用"), QStringLiteral("关串口"), fw::MB_OK);
        ShowPortState(false);
    }
}
