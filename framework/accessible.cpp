/*
 * Gives dialog buttons and check boxes their own accessible interface. Constructing either control
 * makes sure a factory is installed, once per process; when an interface is wanted for such a
 * control, Qt calls the factory, which wraps it in an adapter. The adapter caches nothing: name,
 * state and actions are read from the live widget at each request, and a press or toggle is queued
 * back to it as a click.
 */
#include "accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPointer>
#include <QString>

namespace fw {

namespace {

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* b)
        : QAccessibleWidget(b, qobject_cast<QCheckBox*>(b) ? QAccessible::CheckBox
                                                           : QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set on the widget wins; without one the caption is read at each request, so a
            // changed caption is picked up.
            const QString fixed = widget()->accessibleName();
            return fixed.isEmpty() ? CaptionAsName(button()->text()) : fixed;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled control offers neither press nor toggle; the base class's own actions still
        // follow.
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() || name == toggleAction()) {
            // A click, not a bare state change: the dialog must hear it. It
            // comes at the next turn of the loop, once the caller has had its
            // answer: a handler may open a modal box, and a reader waiting on
            // the call would hang exactly while the box it should read is up.
            QPointer<QAbstractButton> b = button();
            QMetaObject::invokeMethod(
                b, [b] {
                    // Checked when the queued call runs: the button may have been disabled or
                    // deleted since the request.
                    if (b && b->isEnabled())
                        b->click();
                },
                Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() || name == toggleAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

QAccessibleInterface* ButtonFactory(const QString& key, QObject* object)
{
    // Qt asks with one class name at a time, from the object's own class up through its bases, so
    // subclasses of these two match as well. Null leaves other classes to Qt.
    if (key == QLatin1String(DialogButton::staticMetaObject.className()) ||
        key == QLatin1String(DialogCheckBox::staticMetaObject.className()))
        return new ButtonAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

void InstallFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(ButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// "&Save && Exit" gives "Save & Exit": a lone marker is dropped, even at the end; of a pair the
// second is copied and stepped over, so it is not taken for a marker.
QString CaptionAsName(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
                out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

DialogButton::DialogButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    InstallFactory();
}

DialogCheckBox::DialogCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    InstallFactory();
}

} // namespace fw
