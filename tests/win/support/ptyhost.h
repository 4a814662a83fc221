// The pty host's client (ptyhost.py beside wine_run.sh): a Windows test
// under Wine asks it over the loopback for pseudo-terminals named COMn in
// the prefix, and plays the board at their master end through it.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QThread>

struct PtyLine {
    qint32 baud = 0;
    int dataBits = 0;
    char parity = 'N';
    int stopBits = 0;
    bool ok = false;
};

// Byte i of a flood: every run of 256 holds every value, and the pattern
// does not repeat every 256 bytes.
inline char FloodByte(qint64 i)
{
    return char((i + (i >> 8) * 31 + (i >> 16) * 7) & 0xFF);
}

class PtyHost {
public:
    // False, with *why, where no host runs (the test was not started by
    // wine_run.sh) or it refuses.
    bool connect(QString* why)
    {
        const QByteArray where = qgetenv("LUMEO_PTYHOST");
        const int colon = where.lastIndexOf(':');
        if (colon < 0) {
            *why = QStringLiteral("LUMEO_PTYHOST is not set: run the test through wine_run.sh");
            return false;
        }
        m_socket.connectToHost(QHostAddress(QString::fromLatin1(where.left(colon))), where.mid(colon + 1).toUShort());
        if (!m_socket.waitForConnected(10000)) {
            *why = QStringLiteral("the pty host does not answer: ") + m_socket.errorString();
            return false;
        }
        return true;
    }

    bool map(int com) { return call(QByteArray("MAP ") + QByteArray::number(com)).startsWith("OK"); }
    bool write(int com, const QByteArray& bytes)
    {
        return call("WRITE " + QByteArray::number(com) + ' ' + bytes.toHex()).startsWith("OK");
    }
    QByteArray read(int com)
    {
        const QByteArray answer = call("READ " + QByteArray::number(com));
        return answer.startsWith("OK") ? QByteArray::fromHex(answer.mid(3)) : QByteArray();
    }
    // Waits, serving the caller's events, until n bytes came or ms passed.
    QByteArray readAtLeast(int com, qint64 n, int ms)
    {
        QByteArray got;
        QDeadlineTimer deadline(ms);
        for (;;) {
            got += read(com);
            if (got.size() >= n || deadline.hasExpired())
                return got;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    }
    bool unplug(int com) { return call("UNPLUG " + QByteArray::number(com)).startsWith("OK"); }
    PtyLine line(int com)
    {
        PtyLine l;
        const QList<QByteArray> w = call("LINE " + QByteArray::number(com)).split(' ');
        if (w.size() == 5 && w[0] == "OK") {
            l.baud = w[1].toInt();
            l.dataBits = w[2].toInt();
            l.parity = w[3].isEmpty() ? '?' : w[3][0];
            l.stopBits = w[4].toInt();
            l.ok = true;
        }
        return l;
    }
    bool flood(int com, qint64 bytes)
    {
        return call("FLOOD " + QByteArray::number(com) + ' ' + QByteArray::number(bytes)).startsWith("OK");
    }
    qint64 flooded(int com)
    {
        const QByteArray answer = call("FLOODED " + QByteArray::number(com));
        return answer.startsWith("OK ") ? answer.mid(3).toLongLong() : -1;
    }

private:
    // One line out, one line back; an empty answer when the host is gone.
    QByteArray call(const QByteArray& line)
    {
        m_socket.write(line + '\n');
        QDeadlineTimer deadline(10000);
        while (!m_socket.canReadLine()) {
            if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
                return {};
            m_socket.waitForReadyRead(50);
        }
        return m_socket.readLine().trimmed();
    }

    QTcpSocket m_socket;
};
