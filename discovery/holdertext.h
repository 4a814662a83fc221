// Who holds a device, in words a person reads.
#pragma once

#include "holders.h"

#include <QList>
#include <QString>

namespace comm {

// "name (PID 123)", or "PID 123" / "未知进程" when less is known.
QString DescribeHolder(const Holder& h);
// The distinct processes of `holders`, described and joined by ", ".
QString DescribeHolders(const QList<Holder>& holders);

} // namespace comm
