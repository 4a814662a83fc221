// lumeo --list-ports: the device table on standard output, without a
// display, and the program exits. The COM map of --port is in it, and a
// port another process holds shows that process.
#include "holderchild.h"
#include "ptypair.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run Lumeo(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMEO_BINARY), args);
    Run r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList LineOf(const QString& out, const QString& device)
{
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.value(0) == device)
            return f;
    }
    return {};
}

} // namespace

class TestListPorts : public QObject {
    Q_OBJECT
private slots:
    void tableWithoutDisplay()
    {
        Pty pair(Pty::Cooked);
        QVERIFY(pair.master >= 0);
        const QString pty = pair.path;
        pair.CloseSlave();  // lumeo is another process: this one must not hold it
        const QStringList args = {QStringLiteral("--port"), QStringLiteral("COM12=") + pty,
                                  QStringLiteral("--list-ports")};

        Run r = Lumeo(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("DEVICE\tCOM\tLABEL\tSTABLE\tDRIVER\tUSB\tMANUFACTURER"
                                               "\tPRODUCT\tSERIAL\tSTATE\tHOLDERS\tNOTE"));
        QVERIFY(r.out.endsWith(QLatin1Char('\n')));
        for (const QString& line : lines.mid(1, lines.size() - 2))
            QCOMPARE(line.split(QLatin1Char('\t')).size(), 12);
        // The master end is no use of the port: free.
        QCOMPARE(LineOf(r.out, pty),
                 QStringList({pty, "COM12", "-", "-", "pty", "-", "-", "-", "-", "free", "-", "-"}));

        {
            HolderChild child(pty, HoldBy::Open);
            QVERIFY(child.ok());
            r = Lumeo(args);
            QCOMPARE(r.exitCode, 0);
            const QStringList f = LineOf(r.out, pty);
            QCOMPARE(f.value(9), QStringLiteral("busy"));
            QVERIFY2(f.value(10).contains(QStringLiteral("holder-child(%1)").arg(child.pid())),
                     qPrintable(r.out));
        }
    }
};

QTEST_GUILESS_MAIN(TestListPorts)
#include "app_listports.moc"
