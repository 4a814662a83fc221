/*
 * Keeps two groups of radio buttons in step with the host's send options. A click goes through
 * takeChoice() to the host, and the host's change signal comes back through showOptions().
 * m_showing breaks the circle, since checking a button from code emits the same signal as a click.
 */
#include "sendpage.h"

#include "linesendhost.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The ids are what the group reports back, so the callers pass the values the buttons stand for.
QGroupBox* Choices(const QString& title, QButtonGroup* group, const std::initializer_list<std::pair<const char*, int>>& items,
                   QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(box);
    for (const auto& [text, id] : items) {
        auto* b = new QRadioButton(QString::fromUtf8(text), box);
        group->addButton(b, id);
        row->addWidget(b);
    }
    row->addStretch();
    return box;
}

} // namespace

SendPage::SendPage(LineSendHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_format(new QButtonGroup(this)), m_lineEnd(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Choices(QStringLiteral("发送格式"), m_format, {{"文本", 0}, {"十六进制", 1}}, this));
    layout->addWidget(Choices(QStringLiteral("行尾"), m_lineEnd,
                              {{"无", int(LineEnd::None)},
                               {"CR", int(LineEnd::Cr)},
                               {"LF", int(LineEnd::Lf)},
                               {"CR LF", int(LineEnd::CrLf)}},
                              this));
    auto* note = new QLabel(QStringLiteral("“发送”按钮与定时发送都按这里的设置发送。十六进制如“01 0A ff”，"
                                           "行尾附在每次发送之后。"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();

    showOptions();
    // A change toggles two buttons, the old one off and the new one on; only the second is acted
    // on.
    connect(m_format, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            takeChoice();
    });
    connect(m_lineEnd, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            takeChoice();
    });
    connect(host->events(), &LineSendEvents::sendOptionsChanged, this, &SendPage::showOptions);
}

void SendPage::showOptions()
{
    const SendOptions how = m_host->sendOptions();
    // Must be set before either group is touched: otherwise the first setChecked() would send the
    // host a mix of the new format and the old line end.
    m_showing = true;
    m_format->button(how.hex ? 1 : 0)->setChecked(true);
    m_lineEnd->button(int(how.lineEnd))->setChecked(true);
    m_showing = false;
}

void SendPage::takeChoice()
{
    // A choice shown because the options changed elsewhere is no new choice.
    if (m_showing)
        return;
    SendOptions how;
    how.hex = m_format->checkedId() == 1;
    // checkedId() is -1 when nothing is checked, which is raised to 0 here.
    how.lineEnd = LineEnd(std::max(0, m_lineEnd->checkedId()));
    m_host->setSendOptions(how);
}
