// The words for what a network port is doing (netstatus.h): one line for
// the port manager's state column and the standard error.
#pragma once

#include "netstatus.h"

#include <QString>

namespace comm {

QString NetStateText(const NetState& state);
// Whether a change from `before` to `now` is worth a line on the standard
// error: a failure, a loss, each try after it, the return, and once a
// connection that raw TCP leaves the line's settings here.
bool NetStateWorthTelling(const NetState& before, const NetState& now);

} // namespace comm
