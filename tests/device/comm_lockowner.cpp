// A lock file whose process lives but may not be signalled by us (another
// user's) still holds the device. As root every process can be signalled,
// so the check runs in a child that has dropped to an unprivileged user;
// it is forked before any QApplication exists.
//
// A short pid written as text ("100\n") is as long as the binary form and
// must be read as text: a live holder's lock is never taken for stale. A
// live process with a three-digit pid is made in a pid namespace of its
// own, or found among the running ones where no namespace can be made.
#include "ci.h"
#include "probe.h"
#include "ptypair.h"

#include <QDir>
#include <sched.h>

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

Outcome g_shortPid;

// Lock files of `pty` as the library names them, in /tmp: 0 when each
// form of `live`'s pid holds the device and a dead pid's lock goes.
int CheckShortPid(pid_t live, pid_t dead)
{
    if (live < 100 || live > 999 || ::kill(live, 0) != 0)
        return 30;
    const Pty pty(Pty::Cooked);
    if (pty.master < 0)
        return 31;
    const QString device = pty.path;
    // In the temporary folder, one of the lock directories, as the library
    // names it (the path below /dev, '/' as '_').
    const QString file = QDir::tempPath() + QStringLiteral("/LCK..")
                         + device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    auto write = [&](const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    const qint32 binary = live;
    const QByteArray forms[] = {
        QByteArray::number(live) + '\n',  // four bytes, as long as the binary form
        QByteArray::number(live).rightJustified(10, ' ') + '\n',
        QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary),
    };
    int result = 0;
    for (int i = 0; i < 3 && result == 0; ++i) {
        if (!write(forms[i]))
            result = 32;
        else if (comm::LockFileOwner(device) != live)
            result = 1 + 10 * i;
        else if (comm::RemoveStaleLockFiles(device), !QFile::exists(file))
            result = 2 + 10 * i;
        else if (comm::ClaimDevice(device) >= 0)
            result = 3 + 10 * i;
        else if (!QFile::exists(file))
            result = 4 + 10 * i;
    }
    if (result == 0) {  // and a dead one's lock, in the short form, is stale
        if (!write(QByteArray::number(dead) + '\n') || comm::LockFileOwner(device) != 0)
            result = 40;
        comm::RemoveStaleLockFiles(device);
        if (result == 0 && QFile::exists(file))
            result = 41;
    }
    QFile::remove(file);
    return result;
}

// A child that lives until the write end of `release` closes; its pid.
pid_t LiveChild(const int release[2])
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(release[1]);
        char c;
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    return pid;
}

// In a new pid namespace the pids start at 1: the first child with a
// three-digit pid lives while the check runs. Exits with the check's result.
[[noreturn]] void ShortPidInNamespace()
{
    int release[2];
    if (::pipe(release) != 0)
        ::_exit(50);
    pid_t dead = 0;
    for (;;) {
        const pid_t pid = LiveChild(release);
        if (pid < 0)
            ::_exit(51);
        if (pid >= 100)
            break;
        ::close(release[1]);
        ::close(release[0]);
        ::waitpid(pid, nullptr, 0);
        dead = pid;
        if (::pipe(release) != 0)
            ::_exit(50);
    }
    ::_exit(CheckShortPid(100, dead));
}

// In the outer child: the check's result, 70 when it cannot run here.
int ShortPidCheck()
{
    if (::unshare(CLONE_NEWPID) == 0) {
        const pid_t first = ::fork();  // pid 1 of the namespace
        if (first == 0)
            ShortPidInNamespace();
        int status = 0;
        ::waitpid(first, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 60;
    }
    // No namespace here: a running process with a three-digit pid.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && pid >= 100 && pid <= 999 && ::kill(pid, 0) == 0) {
            const pid_t gone = ::fork();
            if (gone == 0)
                ::_exit(0);
            ::waitpid(gone, nullptr, 0);
            return CheckShortPid(pid, gone);
        }
    }
    return 70;
}

void RunShortPidCheck()
{
    const pid_t outer = ::fork();
    if (outer == 0) {
        ::close_range(3, ~0U, 0);
        // A temporary folder of its own, which the lock directories include.
        QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/lumeo-lockpid-XXXXXX";
        if (!::mkdtemp(folder.data()))
            ::_exit(71);
        ::setenv("TMPDIR", folder.constData(), 1);
        const int result = ShortPidCheck();
        ::rmdir(folder.constData());
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(outer, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 70) {
        g_shortPid.skipped = QStringLiteral("no pid namespace can be made and no process has a three-digit pid");
        return;
    }
    g_shortPid.ran = true;
    g_shortPid.status = status;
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
    // Result codes of CheckShortPid: 1x, 2x, 3x for the text, the padded
    // text and the binary form (1 not read as the pid, 2 deleted as
    // stale, 3 the device claimed anyway, 4 deleted by the claim); 40 and
    // 41 a dead pid's lock not taken for stale.
    void shortTextPidIsReadAsThatPid()
    {
        if (!g_shortPid.ran)
            LUMEO_CANNOT_RUN(g_shortPid.skipped.toUtf8());
        QVERIFY(WIFEXITED(g_shortPid.status));
        QCOMPARE(WEXITSTATUS(g_shortPid.status), 0);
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
    RunShortPidCheck();
    QCoreApplication app(argc, argv);
    TestLockOwner test;
    return QTest::qExec(&test, argc, argv);
}

#include "comm_lockowner.moc"
