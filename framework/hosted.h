// Controls that a template names by class and the window layer creates
// through a registered factory. A hosted control raises events by number;
// the dialog's message map routes them to handlers.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace fw {

class HostedControl : public QWidget {
    Q_OBJECT
public:
    explicit HostedControl(QWidget* parent = nullptr);
    ~HostedControl() override;

    // Raise event `dispid` now, synchronously, to whoever hosts the control.
    void FireEvent(int dispid);
    void setEventSink(std::function<void(int dispid)> sink) { m_sink = std::move(sink); }

private:
    std::function<void(int)> m_sink;
};

using HostedFactory = std::function<HostedControl*(QWidget* parent)>;
void RegisterControlClass(const QString& className, HostedFactory factory);
HostedFactory FindControlClass(const QString& className);

} // namespace fw
