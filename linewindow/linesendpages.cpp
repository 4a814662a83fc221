// The pages of the window "线路与发送", one line each, in the order of
// their tabs.
#include "linesendwindow.h"

#include "filepage.h"
#include "historypage.h"
#include "linepage.h"
#include "quickpage.h"
#include "sendpage.h"
#include "viewpage.h"

void AddLineSendPages(LineSendWindow* window, LineSendHost* host)
{
    window->addPage(new LinePage(host, window), QStringLiteral("线路"));
    window->addPage(new SendPage(host, window), QStringLiteral("发送"));
    window->addPage(new HistoryPage(host, window), QStringLiteral("历史"));
    window->addPage(new QuickPage(host, window), QStringLiteral("快捷发送"));
    window->addPage(new FilePage(host, window), QStringLiteral("文件"));
    window->addPage(new ViewPage(host, window), QStringLiteral("显示"));
}
