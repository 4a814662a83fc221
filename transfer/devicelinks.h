// The line of a transfer over a device held open, and over the serial
// component of a window (which refuses with its own messages).
#pragma once

#include "transferlink.h"

class SerialControl;

namespace comm {
class PortDevice;
}

namespace transfer {

class PortDeviceLink : public Link {
public:
    explicit PortDeviceLink(comm::PortDevice* device) : m_device(device) {}
    bool fits(qint64 n) const override;
    bool write(const QByteArray& bytes, QString* why) override;
    qint64 bytesToWrite() const override;
    QString lost() const override;
    void setPromptInput(bool on) override;

private:
    comm::PortDevice* m_device;
};

class SerialControlLink : public Link {
public:
    explicit SerialControlLink(SerialControl* control) : m_control(control) {}
    bool fits(qint64 n) const override;
    bool write(const QByteArray& bytes, QString* why) override;
    qint64 bytesToWrite() const override;
    QString lost() const override;
    void setPromptInput(bool on) override;

private:
    SerialControl* m_control;
};

} // namespace transfer
