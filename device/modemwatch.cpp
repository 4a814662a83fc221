/*
 * Compares each look at the device with the last and signals a difference.
 */
#include "modemwatch.h"

#include "portdevice.h"

namespace comm {

ModemWatch::ModemWatch(PortDevice* device, QObject* parent) : QObject(parent), m_device(device)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModemWatch::step);
}

void ModemWatch::start()
{
    if (m_timer.isActive())
        return;
    m_timer.start();
    step();
}

void ModemWatch::stop()
{
    m_timer.stop();
    // Forgotten without a signal; the next start() then tells known lines as a change.
    m_known = false;
    m_lines = 0;
}

void ModemWatch::step()
{
    unsigned now = 0;
    const bool known = m_device->state() == PortDevice::State::Open && !m_device->modemLines(&now).failed();
    if (!known)
        now = 0;
    const bool differs = known != m_known || (now & kInputs) != (m_lines & kInputs);
    // Stored before the signal, so a slot that reads lines() sees the new state.
    m_known = known;
    m_lines = now;
    if (differs)
        emit changed();
}

} // namespace comm
