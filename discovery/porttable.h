// The device list as text for scripts (lumeo --list-ports): a header line,
// then one line per device, fields separated by one tab, always the same
// columns in the same order. An empty field is "-", so that no two tabs
// meet; tabs and line breaks inside a value become spaces.
//
//   DEVICE COM LABEL STABLE DRIVER USB MANUFACTURER PRODUCT SERIAL STATE HOLDERS NOTE
//
// COM: "COM5" or "COM3,COM5". LABEL: the COM map's label of those numbers.
// STATE: free, own, busy, denied, maybe-busy.
// HOLDERS: "name(pid)" joined by ",". NOTE: a hint in words.
#pragma once

#include "serialdevices.h"

#include <QString>

namespace comm {

QString StateKeyword(PortState state);
QString FormatPortTable(const QList<SerialDevice>& devices);

} // namespace comm
