/*
 * Keeps a process-wide table from class name to factory and passes a hosted control's numbered
 * events to the sink set on it; an unknown name yields an empty factory.
 */
#include "hosted.h"

#include <QHash>

namespace fw {

HostedControl::HostedControl(QWidget* parent) : QWidget(parent) {}
HostedControl::~HostedControl() = default;

void HostedControl::FireEvent(int dispid)
{
    if (m_sink)
        m_sink(dispid);
}

static QHash<QString, HostedFactory>& Registry()
{
    static QHash<QString, HostedFactory> r;
    return r;
}

void RegisterControlClass(const QString& className, HostedFactory factory)
{
    Registry().insert(className, std::move(factory));
}

HostedFactory FindControlClass(const QString& className)
{
    return Registry().value(className);
}

} // namespace fw
