/*
 * Offers one check box for each of three display options of the receive area. A toggle is passed
 * to the host at once, and the host's change signal makes refresh() read all three back, so
 * changes made elsewhere show here too.
 */
#include "viewpage.h"

#include "linesendhost.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

ViewPage::ViewPage(LineSendHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("接收区在数据之外显示的内容；不改变接收的数据，复制和保存也不受影响"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    const struct {
        fw::ViewOption option;
        const char* name;
        QString text;
    } items[] = {
        {fw::ViewOption::ArrivalTimes, "arrivalTimes", QStringLiteral("到达时间")},
        {fw::ViewOption::EventMarks, "eventMarks", QStringLiteral("事件标记")},
        {fw::ViewOption::ColourEscapes, "colourEscapes", QStringLiteral("颜色转义")},
    };
    for (size_t i = 0; i < std::size(items); ++i) {
        auto* box = new QCheckBox(items[i].text, this);
        box->setObjectName(QLatin1String(items[i].name));
        layout->addWidget(box);
        m_switches[i] = {items[i].option, box};
        // A copy for the lambda, as the items array ends with the constructor.
        const fw::ViewOption option = items[i].option;
        connect(box, &QCheckBox::toggled, this, [this, option](bool on) { m_host->setViewOption(option, on); });
    }
    layout->addStretch(1);
    connect(m_host->events(), &LineSendEvents::viewOptionsChanged, this, &ViewPage::refresh);
    refresh();
}

void ViewPage::refresh()
{
    for (const Switch& s : m_switches) {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // to the host.
        const QSignalBlocker quiet(s.box);
        s.box->setChecked(m_host->viewOption(s.option));
    }
}
