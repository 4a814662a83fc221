#include "linklabel.h"

#include "dlginit.h"
#include "services.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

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

// Read as a link, named by its text, marked once visited, and pressed
// like a click.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* l) : QAccessibleWidget(l, QAccessible::Link) {}
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && link()->accessibleName().isEmpty())
            return link()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        s.traversed = link()->visited();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // As a button's press: after the caller has its answer, since
        // handing the address to the desktop may take its time.
        if (name == pressAction()) {
            QPointer<LinkLabel> l = link();
            QMetaObject::invokeMethod(
                l, [l] {
                    if (l)
                        l->Open();
                },
                Qt::QueuedConnection);
        }
    }
};

QAccessibleInterface* LinkAccessibleFactory(const QString& className, QObject* o)
{
    if (className == QLatin1String("fw::LinkLabel") && o && o->isWidgetType())
        return new LinkAccessible(static_cast<LinkLabel*>(o));
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LinkAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
    QString where = target();
    if (where.isEmpty())
        return;
    // A link opens an address, never starts a program: one without a
    // scheme is taken as a web address.
    if (QUrl(where).scheme().size() < 2)
        where = QUrl::fromUserInput(where).toString();
    // A failure shows nothing: the link has no message of its own.
    ShellOpen(window(), where);
    m_visited = true;
    setForegroundRole(QPalette::LinkVisited);
    update();
    QAccessible::State changed;
    changed.traversed = true;
    QAccessibleStateChangeEvent ev(this, changed);
    QAccessible::updateAccessibility(&ev);
}

} // namespace fw
