// The receive area's tools beyond its buttons: finding, the time of
// arrival, event marks and colour escapes. None of them changes the text.
#include "ctavodlg.h"

#include "find.h"
#include "resource.h"
#include "services.h"
#include "textcontrol.h"
#include "window.h"

fw::UINT CtavoDlg::ViewOptionMenuId(fw::ViewOption option)
{
    switch (option) {
    case fw::ViewOption::ArrivalTimes:
        return IDM_ARRIVALTIMES;
    case fw::ViewOption::EventMarks:
        return IDM_EVENTMARKS;
    case fw::ViewOption::ColourEscapes:
        return IDM_COLOURS;
    }
    return 0;
}

bool CtavoDlg::viewOption(fw::ViewOption option)
{
    fw::TextControl* area = m_editReceive.textControl();
    return area && area->viewOption(option);
}

void CtavoDlg::setViewOption(fw::ViewOption option, bool on) { SetViewOption(option, on); }

void CtavoDlg::SetViewOption(fw::ViewOption option, bool on)
{
    fw::TextControl* area = m_editReceive.textControl();
    if (!area)
        return;
    area->setViewOption(option, on);
    if (fw::Menu* menu = GetSystemMenu(false))
        menu->CheckMenuItem(ViewOptionMenuId(option), area->viewOption(option) ? fw::MF_CHECKED : fw::MF_UNCHECKED);
    emit m_lineEvents.viewOptionsChanged();
}

void CtavoDlg::OnSysCommandFind()
{
    // The window follows the hex display: its text is bytes while it is on.
    OpenFindWindow(m_editReceive.textControl(), [this] {
        fw::Window* box = GetDlgItem(IDC_CHECK_HEXDISPLAY);
        return box && box->SendMessage(fw::BM_GETCHECK) == fw::BST_CHECKED;
    });
}

// The whole received text, each line after the time it arrived.
void CtavoDlg::OnSysCommandCopyStamped()
{
    fw::TextControl* area = m_editReceive.textControl();
    if (!area)
        return;
    fw::SetClipboardText(area->stampedText(0, area->textLength()));
}

void CtavoDlg::OnSysCommandSaveStamped()
{
    fw::TextControl* area = m_editReceive.textControl();
    if (!area)
        return;
    const QString path = fw::ShowSaveFileDialog(
        {hostWidget(), QStringLiteral("保存接收区的数据（带时间戳）为文件"),
         {{QStringLiteral("TestData File(*.txt)"), QStringLiteral("*.txt")},
          {QStringLiteral("All File(*.*)"), QStringLiteral("*")}},
         QStringLiteral("txt"), true});
    if (path.isEmpty())
        return;
    // UTF-8, unlike the plain save: the stamps make it a text for people
    // and their tools. Written as the plain save writes its file.
    fw::WriteUtf8File(path, area->stampedText(0, area->textLength()));
}

void CtavoDlg::MarkEvent(const QString& what, bool withPort)
{
    fw::TextControl* area = m_editReceive.textControl();
    if (!area)
        return;
    area->addMark(withPort ? QStringLiteral("%1 COM%2 %3").arg(what).arg(m_nPort).arg(m_strSettings) : what);
}

void CtavoDlg::OnBnClickedHexDisplay()
{
    fw::Window* box = GetDlgItem(IDC_CHECK_HEXDISPLAY);
    const bool hex = box && box->SendMessage(fw::BM_GETCHECK) == fw::BST_CHECKED;
    MarkEvent(hex ? QStringLiteral("十六进制显示") : QStringLiteral("文本显示"), false);
}
