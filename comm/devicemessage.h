// The words a user reads when a device refuses: every failure of the
// device layer, made into one Chinese sentence, the system's own reason
// only in parentheses.
#pragma once

#include "capture.h"
#include "deviceerror.h"

#include <QString>

namespace comm {

// The whole message: an open refused, a write refused, the loss.
QString DeviceMessage(const DeviceError& e);
// What is wrong with a line setting, for a sentence that names the line.
QString SettingProblem(const DeviceError& e);
// Why recording to the capture file stopped.
QString CaptureMessage(const CaptureError& e);

} // namespace comm
