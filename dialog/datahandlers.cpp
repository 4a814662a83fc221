// Data handling: sending, timed sending, receiving and the area tools.
#include "ctavodlg.h"

#include "commevents.h"
#include "errors.h"
#include "resource.h"
#include "sendformat.h"
#include "services.h"

#include <QByteArray>

#include <cstring>

namespace {

// The counters are 32-bit and wrap; the sum is taken unsigned, since a
// signed overflow would be undefined.
int WrapAdd(int counter, qsizetype n)
{
    return int(quint32(counter) + quint32(quint64(n)));
}

bool IsChecked(fw::Window* box)
{
    return box && box->SendMessage(fw::BM_GETCHECK) == fw::BST_CHECKED;
}

// Lower-case hex of each byte value followed by a space, without leading zeros.
struct HexTable {
    char text[256][4];  // the digits and the space, padded: copied four at a time
    unsigned char length[256];
    HexTable()
    {
        const char* digits = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            int k = 0;
            if (b >= 16)
                text[b][k++] = digits[b >> 4];
            text[b][k++] = digits[b & 15];
            text[b][k++] = ' ';
            length[b] = (unsigned char)k;
            while (k < 4)
                text[b][k++] = 0;
        }
    }
};

} // namespace

// ---- sending ---------------------------------------------------------------

bool CtavoDlg::SendText(bool* hexRefused)
{
    // The send goes on even when the period box fails its check.
    const bool exchanged = UpdateData(true);
    const bool sent = SendOut(m_strSend.str(), m_sendOptions, hexRefused);
    UpdateData(false);
    return sent && exchanged;
}

bool CtavoDlg::SendOut(const QString& text, const SendOptions& how, bool* hexRefused)
{
    const QByteArray lineEnd = LineEndBytes(how.lineEnd);
    QVariant data;
    qsizetype count = 0;
    if (how.hex) {
        QByteArray bytes;
        HexSendError error;
        if (!ParseHexSend(text, &bytes, &error)) {
            // Refused whole, before a byte goes out.
            MessageBox(HexSendMessage(error), QStringLiteral("提醒你"), fw::MB_OK);
            if (hexRefused)
                *hexRefused = true;
            return false;
        }
        bytes += lineEnd;
        count = bytes.size();
        data = QVariant(bytes);
    } else {
        // Each code unit is one byte on the line, and so is each of the line end.
        QString line = text;
        line += QLatin1StringView(lineEnd);
        count = line.size();
        data = QVariant(line);
    }
    m_ctrlComm.SetOutput(data);
    emit m_lineEvents.sent(text, how);
    if (IsChecked(GetDlgItem(IDC_CHECK_BYTECOUNTER))) {
        m_nSendCount = WrapAdd(m_nSendCount, count);
        SetDlgItemInt(IDC_EDIT_SENDCOUNT, fw::UINT(m_nSendCount), true);
    }
    return true;
}

void CtavoDlg::OnBnClickedSend()
{
    if (!m_ctrlComm.GetPortOpen()) {
        MessageBox(QStringLiteral("串口还未打开"), QStringLiteral("提醒你"), fw::MB_OK);
        return;
    }
    SendText();
}

void CtavoDlg::OnTimer(fw::UINT_PTR nIDEvent)
{
    // A tick whose exchange shows the period message holds its timer: the
    // next tick comes only after the message is dismissed, so messages
    // never pile up. Then timed sending waits until the period box changes
    // or is switched on again: a bad period ticking at 10 ms would show a
    // new message right after every dismissal and never let the user in.
    // A refused hex text holds it in the same way until the send area
    // changes: the same text would only be refused again.
    bool hexRefused = false;
    if (nIDEvent == TIMER_AUTOSEND && m_ctrlComm.GetPortOpen() && !SendText(&hexRefused)) {
        KillTimer(TIMER_AUTOSEND);
        if (hexRefused)
            m_heldHexText = m_strSend.str();
        else
            m_heldHexText.reset();
    }
    Default();
}

void CtavoDlg::OnBnClickedTimedSend()
{
    m_heldHexText.reset();
    if (IsChecked(GetDlgItem(IDC_CHECK_TIMEDSEND))) {
        GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(true);
        GetDlgItem(IDC_BUTTON_SEND)->EnableWindow(false);
        m_nInterval = int(GetDlgItemInt(IDC_EDIT_INTERVAL, nullptr, true));
        SetTimer(TIMER_AUTOSEND, fw::UINT(m_nInterval));
    } else {
        GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(false);
        GetDlgItem(IDC_BUTTON_SEND)->EnableWindow(true);
        KillTimer(TIMER_AUTOSEND);
    }
}

void CtavoDlg::OnEnChangeInterval()
{
    m_heldHexText.reset();
    m_nInterval = int(GetDlgItemInt(IDC_EDIT_INTERVAL, nullptr, true));
    SetTimer(TIMER_AUTOSEND, fw::UINT(m_nInterval));
    UpdateData(false);
}

void CtavoDlg::OnEnChangeText() { UpdateData(true); }

void CtavoDlg::OnEnChangeSend()
{
    UpdateData(true);
    // Compared, since a refresh may set the same text again.
    if (m_heldHexText && m_strSend.str() != *m_heldHexText)
        ResumeHeldTimedSend();
}

void CtavoDlg::ResumeHeldTimedSend()
{
    if (!m_heldHexText)
        return;
    m_heldHexText.reset();
    SetTimer(TIMER_AUTOSEND, fw::UINT(m_nInterval));
}

// ---- receiving -------------------------------------------------------------

void CtavoDlg::OnCommEvent()
{
    const short code = m_ctrlComm.GetCommEvent();
    if (code == comm::CommEvReceive) {
        const QVariant input = m_ctrlComm.GetInput();
        if (input.metaType().id() != QMetaType::QByteArray)
            throw fw::DispatchError(QStringLiteral("串口送来的数据不是字节数组"));
        const QByteArray bytes = input.toByteArray();
        const qsizetype n = bytes.size();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        // The boxes cannot change within one event: read once.
        const bool tapped = bool(m_inputTap);
        if (tapped) {
            // A copy: the tap may take itself away while it runs.
            if (n > 0) {
                const auto tap = m_inputTap;
                tap(bytes);
            }
        } else if (IsChecked(GetDlgItem(IDC_CHECK_HEXDISPLAY))) {
            // Gathered in a small buffer and appended a piece at a time:
            // one append per byte would cost more than the bytes.
            static const HexTable hex;
            char piece[3 * 1024 + 4];
            qsizetype used = 0;
            for (qsizetype k = 0; k < n; ++k) {
                std::memcpy(piece + used, hex.text[data[k]], 4);
                used += hex.length[data[k]];
                if (used > qsizetype(sizeof piece) - 4 || k + 1 == n) {
                    m_strReceive.AppendLatin1(piece, used);
                    used = 0;
                }
            }
        } else {
            // Each byte is one Latin-1 character; a 0 byte adds nothing.
            const char* chars = bytes.constData();
            for (qsizetype run = 0; run < n;) {
                const void* zero = std::memchr(chars + run, 0, size_t(n - run));
                const qsizetype end = zero ? static_cast<const char*>(zero) - chars : n;
                if (end > run)
                    m_strReceive.AppendLatin1(chars + run, end - run);
                run = end + 1;
            }
        }
        // The plot reads the bytes themselves, whatever the area shows.
        if (n > 0 && !tapped)
            m_plotFeed.feed(bytes);
        if (n > 0 && !tapped)
            m_editReceive.PostMessage(fw::WM_VSCROLL, fw::SB_BOTTOM, 0);
        if (IsChecked(GetDlgItem(IDC_CHECK_BYTECOUNTER))) {
            m_nReceiveCount = WrapAdd(m_nReceiveCount, n);
            SetDlgItemInt(IDC_EDIT_RECEIVECOUNT, fw::UINT(m_nReceiveCount), true);
        }
    } else if (code == comm::CommEvDeviceLost || code == comm::CommEvDeviceBack) {
        // A port that is gone must not read "open"; the component has
        // closed it before it tells.
        ShowPortState(m_ctrlComm.GetPortOpen());
        MarkEvent(code == comm::CommEvDeviceLost ? QStringLiteral("设备断开") : QStringLiteral("重新连接"), true);
    }
    UpdateData(false);
}

// ---- area tools ------------------------------------------------------------

void CtavoDlg::OnBnClickedClearSend()
{
    m_strSend = u"";
    UpdateData(false);
}

void CtavoDlg::OnBnClickedClearReceive()
{
    m_strReceive = u"";
    UpdateData(false);
}

void CtavoDlg::ResetCounters()
{
    m_nReceiveCount = 0;
    m_nSendCount = 0;
    GetDlgItem(IDC_CHECK_BYTECOUNTER)->SendMessage(fw::BM_SETCHECK, fw::BST_CHECKED);
    SetDlgItemInt(IDC_EDIT_RECEIVECOUNT, 0, true);
    SetDlgItemInt(IDC_EDIT_SENDCOUNT, 0, true);
}

void CtavoDlg::OnBnClickedClearCount() { ResetCounters(); }

void CtavoDlg::OnBnClickedPortManager()
{
    // Linux has no device manager: the application answers this with its
    // own port manager. Windows opens its own.
    fw::ShellOpen(hostWidget(), QStringLiteral("devmgmt.msc"));
}

void CtavoDlg::OnBnClickedSaveFile()
{
    const QString path = fw::ShowSaveFileDialog(
        {hostWidget(), QStringLiteral("保存接收区的数据为文件"),
         {{QStringLiteral("TestData File(*.txt)"), QStringLiteral("*.txt")},
          // Here "*.*" would pass over names without a dot.
          {QStringLiteral("All File(*.*)"), QStringLiteral("*")}},
         QStringLiteral("txt"), true});
    if (path.isEmpty())
        return;
    UpdateData(true);
    // UTF-16LE code units, no byte-order mark, no terminator; a failure
    // leaves the old file as it was and is reported by the framework.
    fw::WriteUtf16File(path, m_strReceive);
    UpdateData(false);
}

void CtavoDlg::OnBnClickedCopyAll()
{
    m_editReceive.SendMessage(fw::EM_SETSEL, 0, -1);
    m_editReceive.SendMessage(fw::EM_SCROLLCARET, 0, 0);
    m_editReceive.SendMessage(fw::WM_COPY, 0, 0);
}
