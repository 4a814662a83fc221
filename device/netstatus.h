// What each network port of this process is doing, for the port manager
// and the standard error: connecting, open, lost, trying again (with the
// pause before the next try) or failed, with the reason. The
// words a person reads are made above this layer.
#pragma once

#include "deviceerror.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

namespace comm {

struct NetState {
    enum class Phase {
        Idle,         // nothing under way (closed)
        Connecting,   // the server has not accepted yet
        Negotiating,  // accepted; the telnet options are not settled yet
        Open,
        Failed,       // the connection could not be made (reason)
        Lost,         // the open connection dropped (reason)
        Retrying,     // lost, and the next try comes after pauseMs
    };
    Phase phase = Phase::Idle;
    DeviceError error;  // Failed, Lost, Retrying: why
    int attempt = 0;   // tries since the loss
    int pauseMs = 0;   // Retrying: the pause before the next try
    // A raw TCP port whose line settings stay here: told once a connection.
    bool settingsStayLocal = false;
};

class NetStatusBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    NetState state(const QString& url) const { return m_states.value(url); }
    QStringList urls() const { return m_states.keys(); }
    void set(const QString& url, const NetState& state);

signals:
    void changed(const QString& url, const comm::NetState& state);

private:
    QHash<QString, NetState> m_states;
};

NetStatusBoard& NetStatus();

} // namespace comm

Q_DECLARE_METATYPE(comm::NetState)
