/*
 * Words the processes that hold a device for display, each by the most that is known of it.
 */
#include "holdertext.h"

#include <QStringList>

namespace comm {

QString DescribeHolder(const Holder& h)
{
    if (h.pid == 0)
        return QStringLiteral("未知进程");
    if (h.name.isEmpty())
        return QStringLiteral("进程 %1").arg(h.pid);
    return QStringLiteral("%1 (PID %2)").arg(h.name).arg(h.pid);
}

QString DescribeHolders(const QList<Holder>& holders)
{
    QStringList parts;
    for (const Holder& h : holders) {
        const QString d = DescribeHolder(h);
        // Compared as finished text, so several holders with pid 0 show once.
        if (!parts.contains(d))
            parts << d;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace comm
