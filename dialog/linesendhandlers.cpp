// The main dialog as the host of the window "线路与发送": what its pages
// may read and do in the main window, each through the path the main
// window's own controls take.
#include "ctavodlg.h"

#include "errors.h"
#include "linesendwindow.h"
#include "services.h"

QWidget* CtavoDlg::ownerWidget() { return hostWidget(); }

SerialControl* CtavoDlg::serialControl() { return m_ctrlComm.control(); }

LineSendEvents* CtavoDlg::events() { return &m_lineEvents; }

bool CtavoDlg::chooseBaudRate(qint32 baud) { return ChooseBaudRate(baud); }

qint32 CtavoDlg::baudRate()
{
    QString text;
    const int index = m_comboBaud.GetCurSel();
    if (index >= 0)
        m_comboBaud.GetLBText(index, text);
    return text.toInt();
}

SendOptions CtavoDlg::sendOptions() { return m_sendOptions; }

void CtavoDlg::setSendOptions(const SendOptions& how)
{
    m_sendOptions = how;
    // A timed send held for a refused hex text tries it again: read another
    // way, it may well go out now.
    ResumeHeldTimedSend();
    emit m_lineEvents.sendOptionsChanged();
}

QString CtavoDlg::sendAreaText()
{
    // The area as shown: a text set without an exchange counts too.
    return m_editSend.GetSafeHwnd() ? m_editSend.GetWindowText() : m_strSend.str();
}

void CtavoDlg::setSendAreaText(const QString& text)
{
    m_strSend = text;
    UpdateData(false);
    // As a change typed into the area: a held timed send tries the new text.
    if (m_heldHexText && m_strSend.str() != *m_heldHexText)
        ResumeHeldTimedSend();
}

bool CtavoDlg::sendNow(const QString& text, const SendOptions& how)
{
    if (!m_ctrlComm.GetPortOpen()) {
        MessageBox(QStringLiteral("串口还未打开"), QStringLiteral("提醒你"), fw::MB_OK);
        return false;
    }
    // Called from a page, outside the dialog's handlers: what a handler's
    // failure would report (a full queue, a vanished device) is reported
    // here in the same way.
    try {
        return SendOut(text, how);
    } catch (const fw::Error& e) {
        fw::ReportError(hostWidget(), e.message());
    } catch (const std::exception& e) {
        fw::ReportError(hostWidget(), QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void CtavoDlg::setInputTap(std::function<void(const QByteArray&)> tap) { m_inputTap = std::move(tap); }
