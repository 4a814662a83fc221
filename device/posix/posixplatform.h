// The Linux backend of the device layer: devices through termios, the
// serial library and flock; holders from /proc; returns found by udev's
// links and events.
#pragma once

#include "platform.h"

namespace comm::posix {

class PosixPlatform : public Platform {
public:
    std::unique_ptr<PlatformPort> open(const QString& path, const LineSettings& line, QDeadlineTimer deadline,
                                       DeviceError* error, bool* claimed) override;
    QString identity(const QString& path) override;
    DeviceNode node(const QString& path) override;
    bool accessible(const QString& path) override;
    DeviceUse holders(const QString& path) override;
    DeviceMonitor* makeMonitor(QObject* parent) override;
};

} // namespace comm::posix
