// A hyperlink control: underlined text that opens its target with the
// desktop's handler when clicked, and is drawn as visited afterwards.
#pragma once

#include <QByteArray>
#include <QLabel>

namespace fw {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);

    // Takes the link's properties from its initialisation data (tagged
    // properties). Data that does not parse leaves the link without a target.
    void Initialize(const QByteArray& data);

    void setUrl(const QString& url);
    void setUrlPrefix(const QString& prefix);
    void setToolTipText(const QString& text);
    // With no tooltip text, a text that does not fit shows in full as tooltip.
    void setFullTextToolTip(bool on);

    // What a click opens: prefix and address; empty when there is no address.
    QString target() const;
    bool visited() const { return m_visited; }
    // What a click does; assistive technology's press action does it too.
    void Open();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void UpdateToolTip();

    QString m_url;
    QString m_prefix;
    QString m_tip;
    bool m_fullTextTip = false;
    bool m_pressed = false;
    bool m_visited = false;
};

} // namespace fw
