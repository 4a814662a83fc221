#include "linklabel.h"

#include "dlginit.h"
#include "services.h"

#include <QMouseEvent>

namespace fw {

namespace {

bool ReadBool(const QString& v) { return v.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0; }

// The properties the link understands in its initialisation data.
struct Property {
    const char* tag;
    void (*apply)(LinkLabel&, const QString&);
};
const Property kProperties[] = {
    {"MFCLink_Url", [](LinkLabel& l, const QString& v) { l.setUrl(v); }},
    {"MFCLink_UrlPrefix", [](LinkLabel& l, const QString& v) { l.setUrlPrefix(v); }},
    {"MFCLink_Tooltip", [](LinkLabel& l, const QString& v) { l.setToolTipText(v); }},
    {"MFCLink_FullTextTooltip", [](LinkLabel& l, const QString& v) { l.setFullTextToolTip(ReadBool(v)); }},
};

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Colours follow the palette's link roles, so they track the desktop.
    setForegroundRole(QPalette::Link);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void LinkLabel::Initialize(const QByteArray& data)
{
    TaggedProperties props;
    if (!ParseTaggedProperties(data, props))
        return;
    for (const auto& [name, value] : props)
        for (const Property& p : kProperties)
            if (name == QLatin1String(p.tag))
                p.apply(*this, value);
}

void LinkLabel::setUrl(const QString& url)
{
    m_url = url;
    setCursor(m_url.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void LinkLabel::setUrlPrefix(const QString& prefix) { m_prefix = prefix; }

void LinkLabel::setToolTipText(const QString& text)
{
    m_tip = text;
    UpdateToolTip();
}

void LinkLabel::setFullTextToolTip(bool on)
{
    m_fullTextTip = on;
    UpdateToolTip();
}

QString LinkLabel::target() const { return m_url.isEmpty() ? QString() : m_prefix + m_url; }

void LinkLabel::UpdateToolTip()
{
    if (!m_tip.isEmpty())
        setToolTip(m_tip);
    else if (m_fullTextTip && fontMetrics().horizontalAdvance(text()) > contentsRect().width())
        setToolTip(text());
    else
        setToolTip(QString());
}

void LinkLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    UpdateToolTip();
}

void LinkLabel::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
    e->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // A click is a press and a release both on the link.
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    e->accept();
    if (click)
        Open();
}

void LinkLabel::Open()
{
    const QString where = target();
    if (where.isEmpty())
        return;
    // A failure shows nothing: the link has no message of its own.
    ShellOpen(window(), where);
    setForegroundRole(QPalette::LinkVisited);
    update();
}

} // namespace fw
