/*
 * Gives a file transfer its link to a serial line, either straight over a PortDevice or through
 * the device of a SerialControl. Both forms report a lost line by the same check of the device's
 * state, and both turn a refused write into false with a message.
 */
#include "devicelinks.h"

#include "devicemessage.h"
#include "errors.h"
#include "portdevice.h"
#include "serialcontrol.h"

#include <QVariant>

namespace transfer {

namespace {

// An empty result means the line can be used; FileSender stops on anything else. An open device
// whose loss was already noticed counts as lost, though its state is still Open.
QString LossOf(const comm::PortDevice* device)
{
    using State = comm::PortDevice::State;
    const State state = device->state();
    if (state == State::Draining || state == State::Waiting || (state == State::Open && device->lossNoticed()))
        return comm::DeviceMessage(device->lossError());
    if (state != State::Open)
        return QStringLiteral("串口已关闭");
    return QString();
}

} // namespace

bool PortDeviceLink::fits(qint64 n) const { return m_device->fits(n); }

bool PortDeviceLink::write(const QByteArray& bytes, QString* why)
{
    comm::DeviceError error;
    if (m_device->write(bytes, &error))
        return true;
    if (why)
        *why = comm::DeviceMessage(error);
    return false;
}

qint64 PortDeviceLink::bytesToWrite() const { return m_device->bytesToWrite(); }

QString PortDeviceLink::lost() const { return LossOf(m_device); }

void PortDeviceLink::setPromptInput(bool on) { m_device->setPromptInput(on); }

bool SerialControlLink::fits(qint64 n) const { return m_control->device()->fits(n); }

bool SerialControlLink::write(const QByteArray& bytes, QString* why)
{
    // output() signals a refusal by throwing, while the sender expects false and a text. An
    // exception that is not an fw::Error passes through to the caller.
    try {
        m_control->output(QVariant(bytes));
        return true;
    } catch (const fw::Error& e) {
        if (why)
            *why = e.message();
        return false;
    }
}

qint64 SerialControlLink::bytesToWrite() const { return m_control->device()->bytesToWrite(); }

QString SerialControlLink::lost() const
{
    // Asked first, so that a closed port is answered without touching the device.
    if (!m_control->portOpen())
        return QStringLiteral("串口已关闭");
    return LossOf(m_control->device());
}

void SerialControlLink::setPromptInput(bool on) { m_control->device()->setPromptInput(on); }

} // namespace transfer
