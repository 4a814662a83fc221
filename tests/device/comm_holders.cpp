// Who holds a device: other processes with it open, locked by flock or by
// a POSIX lock, or named by a lock file; this process's own use; and what
// a user who is not root can and cannot see. The probe refuses what
// another process holds and names it.
#include "ci.h"
#include "holderchild.h"
#include "devicemessage.h"
#include "holders.h"
#include "lockdir.h"
#include "portmap.h"
#include "probe.h"
#include "serialcontrol.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool Names(const QList<comm::Holder>& holders, qint64 pid, comm::HoldKind kind)
{
    for (const comm::Holder& h : holders) {
        if (h.pid == pid && h.kind == kind && h.name == QLatin1String("holder-child"))
            return true;
    }
    return false;
}

} // namespace

class TestHolders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestLockDir(); }  // before the first probe
    void cleanup() { comm::ResetPortPaths(); }

    void heldByAnotherProcess_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("viaSymlink");
        QTest::newRow("open, no lock") << int(HoldBy::Open) << false;
        QTest::newRow("open through another name") << int(HoldBy::Open) << true;
        QTest::newRow("flock") << int(HoldBy::Flock) << false;
        QTest::newRow("POSIX lock") << int(HoldBy::PosixLock) << false;
    }
    void heldByAnotherProcess()
    {
        QFETCH(int, how);
        QFETCH(bool, viaSymlink);
        Pty pty(Pty::OpenToAll);
        QVERIFY(!pty.path.isEmpty());
        QTemporaryDir dir;
        QString holderPath = pty.path;
        if (viaSymlink) {
            holderPath = dir.filePath(QStringLiteral("board"));
            QVERIFY(QFile::link(pty.path, holderPath));
        }
        HolderChild child(holderPath, HoldBy(how));
        QVERIFY(child.ok());

        const comm::DeviceUse use = comm::FindDeviceUse(pty.path);
        QVERIFY(use.busy());
        QVERIFY(!use.own);
        QVERIFY(Names(use.others, child.pid(), comm::HoldKind::OpenDescriptor));
        if (HoldBy(how) == HoldBy::Flock)
            QVERIFY(Names(use.others, child.pid(), comm::HoldKind::Flock));
        if (HoldBy(how) == HoldBy::PosixLock)
            QVERIFY(Names(use.others, child.pid(), comm::HoldKind::PosixLock));

        comm::DeviceError error;
        QVERIFY(!comm::ProbePath(pty.path, &error));
        QVERIFY(error.busy());
        QVERIFY(Names(error.holders, child.pid(), comm::HoldKind::OpenDescriptor));
        const QString reason = comm::DeviceMessage(error);
        QVERIFY2(reason.contains(QStringLiteral("holder-child (PID %1)").arg(child.pid())),
                 qPrintable(reason));
        comm::SetPortPath(7, pty.path);
        QVERIFY(!comm::ProbePort(7));

        child.Stop();
        QVERIFY(!comm::FindDeviceUse(pty.path).busy());
        QVERIFY(comm::ProbePort(7));
    }

    // A user who is not root can't read root's /proc/PID/fd. Such a holder
    // is "possibly busy", never free, and the probe opens (it can't know);
    // a lock is seen by everyone, through /proc/locks.
    void seenByUnprivilegedUser_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("named");
        QTest::newRow("open, no lock") << int(HoldBy::Open) << false;
        QTest::newRow("flock") << int(HoldBy::Flock) << true;
        QTest::newRow("POSIX lock") << int(HoldBy::PosixLock) << true;
    }
    void seenByUnprivilegedUser()
    {
        QFETCH(int, how);
        QFETCH(bool, named);
        if (::getuid() != 0)
            LUMEO_CANNOT_RUN("needs root, to become nobody");
        Pty pty(Pty::OpenToAll);
        HolderChild child(pty.path, HoldBy(how));
        QVERIFY(child.ok());

        int code = -1;
        const QByteArray out = nobody::Run({QStringLiteral("use"), pty.path}, &code);
        QCOMPARE(code, 0);
        const QString holders = nobody::Value(out, "holders");
        if (named) {
            QVERIFY2(holders.contains(QStringLiteral("holder-child (PID %1)").arg(child.pid())),
                     out.constData());
            QCOMPARE(nobody::Value(out, "possibly"), QStringLiteral("0"));
            QCOMPARE(nobody::Value(out, "probe"), QStringLiteral("0"));
        } else {
            QVERIFY2(holders.isEmpty(), out.constData());
            QVERIFY(nobody::Value(out, "unreadable").toInt() > 0);
            QCOMPARE(nobody::Value(out, "possibly"), QStringLiteral("1"));
            QCOMPARE(nobody::Value(out, "probe"), QStringLiteral("1"));
        }
    }

    // This process's descriptors count for nothing; its locks make the
    // device "own" (its open port), never "busy".
    void ownUse()
    {
        Pty pty(Pty::OpenToAll);  // this process holds the slave open
        comm::DeviceUse use = comm::FindDeviceUse(pty.path);
        QVERIFY(!use.busy());
        QVERIFY(!use.own);
        QVERIFY(comm::ProbePath(pty.path));

        const int claim = comm::ClaimDevice(pty.path);
        QVERIFY(claim >= 0);
        use = comm::FindDeviceUse(pty.path);
        QVERIFY(use.own);
        QVERIFY(!use.busy());
        ::close(claim);
        QVERIFY(!comm::FindDeviceUse(pty.path).own);

        comm::SetPortPath(3, pty.path);
        SerialControl port;
        port.setCommPort(3);
        port.setPortOpen(true);
        QVERIFY(port.portOpen());
        use = comm::FindDeviceUse(pty.path);
        QVERIFY(use.own);
        QVERIFY(!use.busy());
        port.setPortOpen(false);
        QVERIFY(!comm::FindDeviceUse(pty.path).own);
    }

    void lockFileNamesItsProcess()
    {
        const QString dir = TestLockDir();
        if (dir.isEmpty())
            LUMEO_CANNOT_RUN("no lock directory that the probe reads and this user may write");
        Pty pty(Pty::OpenToAll);
        HolderChild alive(QStringLiteral("/dev/null"), HoldBy::Open);
        QVERIFY(alive.ok());
        const QString lock = dir + QStringLiteral("/LCK..") + QFileInfo(pty.path).fileName();
        {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(alive.pid()).rightJustified(10) + '\n');
        }
        const comm::DeviceUse use = comm::FindDeviceUse(pty.path);
        QFile::remove(lock);
        QVERIFY(Names(use.others, alive.pid(), comm::HoldKind::LockFile));
        QCOMPARE(use.others.first().lockFile, lock);
    }

    // One pass for many devices gives each its own holders.
    void severalDevicesAtOnce()
    {
        Pty a(Pty::OpenToAll), b(Pty::OpenToAll);
        HolderChild child(b.path, HoldBy::Open);
        QVERIFY(child.ok());
        const QList<comm::DeviceUse> uses =
            comm::FindDeviceUse({a.path, QStringLiteral("/nonexistent/ttyX"), b.path});
        QCOMPARE(uses.size(), 3);
        QVERIFY(!uses[0].busy());
        QVERIFY(!uses[1].busy());
        QVERIFY(Names(uses[2].others, child.pid(), comm::HoldKind::OpenDescriptor));
    }
};

int main(int argc, char** argv)
{
    // The unprivileged helper drops root before any application exists.
    if (nobody::DropIfHelper(argc, argv))
        return nobody::HelperMain(argc, argv);
    QApplication app(argc, argv);  // the serial component is a widget
    TestHolders t;
    return QTest::qExec(&t, argc, argv);
}

#include "comm_holders.moc"
