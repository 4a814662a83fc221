/*
 * Passes each CMscomm property on to the SerialControl hosted in the widget and holds no state of
 * its own. RegisterSerialControl gives the framework the factory that makes such a control for its
 * class name. Most calls go through Bound and throw when there is no control; a few getters, and
 * closing the port, do without one.
 */
#include "mscomm.h"

#include "errors.h"
#include "hosted.h"
#include "serialcontrol.h"

namespace {

// Looks the control up afresh on each call, so no pointer outlives the control it was taken from.
SerialControl& Bound(CMscomm& w)
{
    SerialControl* c = w.control();
    if (!c)
        throw fw::DispatchError(QStringLiteral("串口控件不可用：尚未与串口组件绑定"));
    return *c;
}

} // namespace

void RegisterSerialControl()
{
    fw::RegisterControlClass(QString::fromUtf16(kSerialControlClass),
                             [](QWidget* parent) -> fw::HostedControl* {
                                 return new SerialControl(parent);
                             });
}

// Null both when nothing is hosted and when what is hosted is of another type, so callers must
// test it.
SerialControl* CMscomm::control() { return qobject_cast<SerialControl*>(hostedControl()); }

bool CMscomm::GetPortOpen()
{
    SerialControl* c = control();
    // Without a control the port counts as closed, so this can be asked before binding.
    return c && c->portOpen();
}

void CMscomm::SetPortOpen(bool open)
{
    SerialControl* c = control();
    if (!open && !c)
        return;  // nothing is open without a control
    // Only opening can still throw here for want of a control.
    Bound(*this).setPortOpen(open);
}

void CMscomm::SetCommPort(short port) { Bound(*this).setCommPort(port); }
short CMscomm::GetCommPort() { return Bound(*this).commPort(); }
void CMscomm::SetInBufferSize(short size) { Bound(*this).setInBufferSize(size); }
void CMscomm::SetOutBufferSize(short size) { Bound(*this).setOutBufferSize(size); }
void CMscomm::SetInputLen(short len) { Bound(*this).setInputLen(len); }
void CMscomm::SetInputMode(long mode) { Bound(*this).setInputMode(mode); }
void CMscomm::SetRThreshold(short threshold) { Bound(*this).setRThreshold(threshold); }
bool CMscomm::GetAutoReconnect()
{
    SerialControl* c = control();
    return c ? c->autoReconnect() : comm::ReconnectByDefault();
}

void CMscomm::SetAutoReconnect(bool on) { Bound(*this).setAutoReconnect(on); }
// The pattern is one global shared by the whole process, so reading it needs no control, while
// setting it does.
QString CMscomm::GetCapturePath() { return comm::CapturePattern(); }
void CMscomm::SetCapturePath(const QString& path) { Bound(*this).setCapturePath(path); }
bool CMscomm::GetCaptureTimestamps() { return comm::CaptureTimestamps(); }
void CMscomm::SetCaptureTimestamps(bool on) { Bound(*this).setCaptureTimestamps(on); }
void CMscomm::SetHandshaking(short mode) { Bound(*this).setHandshaking(mode); }
short CMscomm::GetHandshaking() { return Bound(*this).handshaking(); }
void CMscomm::SetDTREnable(bool on) { Bound(*this).setDtrEnable(on); }
bool CMscomm::GetDTREnable() { return Bound(*this).dtrEnable(); }
void CMscomm::SetRTSEnable(bool on) { Bound(*this).setRtsEnable(on); }
bool CMscomm::GetRTSEnable() { return Bound(*this).rtsEnable(); }
void CMscomm::SetSettings(const QString& settings) { Bound(*this).setSettings(settings); }
QString CMscomm::GetSettings() { return Bound(*this).settings(); }
void CMscomm::SetOutput(const QVariant& data) { Bound(*this).output(data); }
QVariant CMscomm::GetInput() { return Bound(*this).input(); }
short CMscomm::GetCommEvent() { return Bound(*this).commEvent(); }
