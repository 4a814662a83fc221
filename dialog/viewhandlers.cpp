// The receive area's tools beyond its buttons: finding, the time of
// arrival, event marks and colour escapes. None of them changes the text.
#include "ctavodlg.h"

#include "find.h"
#include "resource.h"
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

void CtavoDlg::OnSysCommandCopyStamped() {}

void CtavoDlg::OnSysCommandSaveStamped() {}
