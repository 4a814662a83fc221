// Debian's ser2net on the loopback, run by a test with a configuration of
// its own in a temporary folder: one telnet(rfc2217) connector and one
// raw connector, each on a free port and each on a device of the test's
// (a pty's slave). Stopped at the end, or by the test to be started again
// on the same ports.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

class Ser2net {
public:
    static bool Installed() { return !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty(); }

    // A port nobody listens on now (the kernel's choice, let go at once).
    static quint16 FreePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    ~Ser2net() { Stop(); }

    bool Start(const QString& rfcDevice, const QString& rawDevice)
    {
        if (!rfcPort)
            rfcPort = FreePort();
        if (!rawPort)
            rawPort = FreePort();
        const QString config = dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream(&f) << "connection: &rfc\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfcPort << "\n"
                        << "  connector: serialdev," << rfcDevice << ",9600n81,local\n"
                        << "  options:\n    kickolduser: true\n"
                        << "connection: &raw\n"
                        << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                        << "  connector: serialdev," << rawDevice << ",9600n81,local\n"
                        << "  options:\n    kickolduser: true\n";
        f.close();
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        // -n: in the foreground, -u: no lock files (the test holds the pty).
        m_proc.start(QStringLiteral("ser2net"),
                     {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config, QStringLiteral("-P"),
                      dir.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_proc.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!(Listening(rfcPort) && Listening(rawPort))) {
            if (deadline.hasExpired() || m_proc.state() != QProcess::Running)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    void Stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    QString Output() { return QString::fromLocal8Bit(m_proc.readAll()); }
    QString RfcUrl() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfcPort); }
    QString RawUrl() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort); }

    quint16 rfcPort = 0;
    quint16 rawPort = 0;
    QTemporaryDir dir;

private:
    // Whether something listens on 127.0.0.1:port, from the kernel's table,
    // without connecting (a connect would open the device).
    static bool Listening(quint16 port)
    {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (!tcp.open(QIODevice::ReadOnly))
            return false;
        const QByteArray want = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[1] == want && f[3] == "0A")
                return true;
        }
        return false;
    }

    QProcess m_proc;
};
