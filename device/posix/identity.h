// What a vanished device is found again by. A USB adapter's by-id link
// names it by its serial number, so it is found under another ttyUSB
// number; adapters without one (or clones sharing one) share a by-id
// name, and udev gives it to whichever came last, so the by-path link
// (the USB socket) names such a device instead. Otherwise the path it
// was opened by: a UART, a pty behind a symlink.
#pragma once

#include "deviceroots.h"

#include <QString>

namespace comm {

// The links are read in IdentityRoots() (deviceroots.h): <dev>/serial/by-id,
// <dev>/serial/by-path, and the USB attributes in <sys>.
//
// The identity of the device opened by `path`.
QString DeviceIdentity(const QString& path);

} // namespace comm
