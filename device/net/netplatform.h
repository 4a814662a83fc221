// The platform that answers rfc2217:// and tcp:// paths and passes every
// other path to the one beneath it (the system's, or a test's).
//
// A connection outlives a close for kParkMs: the probe's connection is
// the one the open that follows uses, and a reconfiguration's close and
// open at once keep the server's connection (the new line goes to the
// live one), as does a close and open by hand within that time. After a
// loss, each look for a return starts a try when the pause is over; the
// pause grows from kFirstPauseMs, doubling, to kMaxPauseMs.
#pragma once

#include "netaddress.h"
#include "netconnection.h"
#include "platform.h"

#include <QDeadlineTimer>
#include <QString>

#include <map>

#include <memory>

namespace comm::net {

class NetPlatform : public Platform {
public:
    static constexpr int kParkMs = 3000;
    static constexpr int kFirstPauseMs = 500;
    static constexpr int kMaxPauseMs = 8000;

    void setBeneath(Platform* beneath) { m_beneath = beneath; }
    // Ends every kept connection and try.
    void dropAll();

    std::unique_ptr<PlatformPort> open(const QString& path, const LineSettings& line, QDeadlineTimer deadline,
                                       DeviceError* error, bool* claimed) override;
    QString identity(const QString& path) override;
    DeviceNode node(const QString& path) override;
    bool accessible(const QString& path) override;
    DeviceUse holders(const QString& path) override;
    DeviceMonitor* makeMonitor(QObject* parent) override;
    bool probe(const QString& path, DeviceError* error) override;

private:
    struct Slot {
        std::unique_ptr<NetConnection> parked;
        QDeadlineTimer parkedUntil;
        bool retrying = false;  // after a loss, until the next open
        int attempt = 0;
        QDeadlineTimer nextTry;
    };

    std::unique_ptr<NetConnection> takeParked(const QString& url);
    void park(std::unique_ptr<NetConnection> conn, int ms);
    void expire();
    void tryAgain(const QString& url, const NetAddress& address);
    void noteLoss(const QString& url);

    Platform* m_beneath = nullptr;
    std::map<QString, Slot> m_slots;
    QTimer* m_expiry = nullptr;
};

// The network platform over `beneath`.
Platform& NetworkOver(Platform& beneath);

// Runs the event loop without user input until `conn` leaves `stage`:
// the window paints and the connection's own bounds end the wait.
void WaitWhileIn(NetConnection* conn, NetConnection::Stage stage);

} // namespace comm::net
