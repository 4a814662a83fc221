// The Windows backend of the device layer: COM ports through the Win32
// comm calls (winapi.h), a returning device found by its instance path
// in the device manager, and arrivals told by WM_DEVICECHANGE.
#pragma once

#include "platform.h"

namespace comm::win {

class WinPlatform : public Platform {
public:
    std::unique_ptr<PlatformPort> open(const QString& path, const LineSettings& line, QDeadlineTimer deadline,
                                       DeviceError* error, bool* claimed) override;
    // The device's instance path ("USB\VID_0403&PID_6001\A50285BI") where
    // the device manager lists the COM name, else `path` itself.
    QString identity(const QString& path) override;
    // Valid while the device an identity names is present: an instance
    // path listed with a COM name, or a port path that opens or is held.
    DeviceNode node(const QString& path) override;
    bool accessible(const QString& path) override;
    DeviceUse holders(const QString& path) override;
    DeviceMonitor* makeMonitor(QObject* parent) override;
};

// The COM port's path for `path`: an instance path listed by the device
// manager gives \\.\COMn, anything else stays as it is.
QString PortPathOf(const QString& path);

} // namespace comm::win
