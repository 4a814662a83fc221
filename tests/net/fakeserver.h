// A serial server of the test's own on the loopback, for what a real one
// never sends: it accepts, then negotiates as told (or refuses, or keeps
// silent) and sends what the test gives it, in pieces if asked.
#pragma once

#include "telnetcodec.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class FakeServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Negotiates, RefusesComPort, Silent };

    explicit FakeServer(Mode mode = Mode::Negotiates) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeServer::onConnection);
    }

    bool Listen(const QHostAddress& at = QHostAddress(QHostAddress::LocalHost))
    {
        return m_server.listen(at, 0);
    }
    quint16 Port() const { return m_server.serverPort(); }
    QString Url(const char* scheme = "rfc2217") const
    {
        const QHostAddress a = m_server.serverAddress();
        const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(a.toString())
                                                                            : a.toString();
        return QStringLiteral("%1://%2:%3").arg(QLatin1String(scheme), host).arg(Port());
    }

    // To the last client, flushed and given time to leave in its own read.
    void Send(const QByteArray& bytes)
    {
        if (m_clients.isEmpty())
            return;
        QTcpSocket* c = m_clients.last();
        c->write(bytes);
        c->flush();
        c->waitForBytesWritten(1000);
        QTest::qWait(30);
    }
    void Drop()
    {
        if (!m_clients.isEmpty())
            m_clients.last()->close();
    }

    int connections = 0;
    QByteArray received;  // from every client, as it came

private:
    void onConnection()
    {
        while (QTcpSocket* c = m_server.nextPendingConnection()) {
            ++connections;
            m_clients << c;
            connect(c, &QTcpSocket::readyRead, this, [this, c] { received += c->readAll(); });
            using namespace comm::net;
            using namespace comm::net::telnet;
            if (m_mode == Mode::Negotiates) {
                c->write(TelnetCommand(kDo, kComPort) + TelnetCommand(kWill, kBinary)
                         + TelnetCommand(kDo, kBinary));
            } else if (m_mode == Mode::RefusesComPort) {
                c->write(TelnetCommand(kDont, kComPort));
            }
            c->flush();
        }
    }

    Mode m_mode;
    QTcpServer m_server;
    QList<QTcpSocket*> m_clients;
};
