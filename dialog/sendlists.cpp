// The texts sent and the quick-send list: the dialog keeps both, so that
// they live as long as the main window, and recalls sent texts into the
// send area from the keyboard.
#include "ctavodlg.h"

#include "resource.h"

void CtavoDlg::InitSendLists()
{
    // Every send that went out, whoever made it.
    QObject::connect(&m_lineEvents, &LineSendEvents::sent, &m_sendHistory,
                     [this](const QString& text, const SendOptions&) { m_sendHistory.add(text); });
}

SendHistory& CtavoDlg::history() { return m_sendHistory; }

QuickSendList& CtavoDlg::quickList() { return m_quickList; }

void CtavoDlg::ShowRecalled(const QString& text)
{
    // As if typed: the change handler runs, as for any edit of the area.
    SetDlgItemText(IDC_EDIT_SEND, text);
    // The caret after the text, to go on typing there.
    m_editSend.SendMessage(fw::EM_SETSEL, fw::WPARAM(text.size()), -1);
}

void CtavoDlg::OnSendAreaOlder()
{
    QString text;
    if (m_recall.older(m_editSend.GetWindowText(), &text))
        ShowRecalled(text);
}

void CtavoDlg::OnSendAreaNewer()
{
    QString text;
    if (m_recall.newer(m_editSend.GetWindowText(), &text))
        ShowRecalled(text);
}
