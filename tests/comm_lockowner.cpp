// A lock file whose process lives but may not be signalled by us (another
// user's) still holds the device. As root every process can be signalled,
// so the check runs in a child that has dropped to an unprivileged user;
// it is forked before any QApplication exists.
#include "ci.h"
#include "probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    bool ran = false;
    int status = 0;
    QString skipped;
} g_outcome;

QString g_liveDevice;
QString g_deadDevice;

QString LockFileFor(const QString& device)
{
    return QStringLiteral("/tmp/LCK..") + device.mid(5);  // below /dev, as the library names it
}

bool WriteLockFile(const QString& device, pid_t pid)
{
    QFile f(LockFileFor(device));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && f.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n') == 11;
}

// In the child, as "nobody": 0 when both checks hold.
int Check(pid_t holder)
{
    if (::kill(holder, 0) == 0 || errno != EPERM)
        return 10;  // the holder could be signalled: the check would prove nothing
    if (comm::LockFileOwner(g_liveDevice) != holder)
        return 1;
    if (comm::LockFileOwner(g_deadDevice) != 0)
        return 2;
    comm::RemoveStaleLockFiles(g_liveDevice);
    if (!QFile::exists(LockFileFor(g_liveDevice)))
        return 3;
    return 0;
}

void RunChild()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) {
        g_outcome.skipped = QStringLiteral("needs root and the user nobody");
        return;
    }
    const pid_t holder = ::getpid();
    g_liveDevice = QStringLiteral("/dev/lumeo-lockcheck-live-%1").arg(holder);
    g_deadDevice = QStringLiteral("/dev/lumeo-lockcheck-dead-%1").arg(holder);
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    if (!WriteLockFile(g_liveDevice, holder) || !WriteLockFile(g_deadDevice, gone)) {
        g_outcome.skipped = QStringLiteral("cannot write lock files in /tmp");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close_range(3, ~0U, 0);  // nothing of the parent's
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
            || ::setuid(nobody->pw_uid) != 0)
            ::_exit(20);
        ::_exit(Check(holder));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    g_outcome.ran = true;
    g_outcome.status = status;
}

} // namespace

class TestLockOwner : public QObject {
    Q_OBJECT
private slots:
    void liveProcessOfAnotherUserHoldsTheLock()
    {
        if (!g_outcome.ran)
            LUMEO_CANNOT_RUN(qPrintable(g_outcome.skipped));
        QVERIFY(WIFEXITED(g_outcome.status));
        QCOMPARE(WEXITSTATUS(g_outcome.status), 0);
    }
    void cleanupTestCase()
    {
        QFile::remove(LockFileFor(g_liveDevice));
        QFile::remove(LockFileFor(g_deadDevice));
    }
};

int main(int argc, char** argv)
{
    RunChild();
    QCoreApplication app(argc, argv);
    TestLockOwner test;
    return QTest::qExec(&test, argc, argv);
}

#include "comm_lockowner.moc"
