// SIGTERM, SIGINT and SIGHUP end the program cleanly: the port is closed,
// its lock file and flock are gone, and the exit status is 0, also while a
// message box, a menu or the file dialog runs a loop of its own. The
// program runs as a child process (this test, started again) on a pty.
#include "dialogfixture.h"

#include "capture.h"
#include "portprobe.h"
#include "signals.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QDeadlineTimer>

#include <csignal>
#include <cstdio>

namespace {

// The child: the real dialog with its port open (recording to `logPath`
// when given), then the loop `mode` names; "ready" on standard output once
// that loop runs.
int RunChild(const QString& portPath, const QString& mode, const QString& logPath)
{
    app::InstallTerminationSignals();
    if (!logPath.isEmpty()) {
        comm::SetCapturePattern(logPath);
        comm::SetCaptureTimestamps(true);
    }
    DialogFixture::PrepareProgram();
    comm::SetPortPath(15, portPath);
    CtavoDlg dlg;
    if (!dlg.Create())
        return 30;
    dlg.Dispatch(fw::WM_COMMAND, fw::MAKEWPARAM(IDC_BUTTON_OPENPORT, fw::BN_CLICKED));
    if (!dlg.m_ctrlComm.GetPortOpen())
        return 31;
    // Fires inside whatever loop runs next.
    QTimer::singleShot(100, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    if (mode == QLatin1String("box"))
        dlg.MessageBox(QStringLiteral("wait"));
    else if (mode == QLatin1String("menu"))
        dlg.PopupSystemMenu(10, 10);
    else if (mode == QLatin1String("file"))
        fw::ShowSaveFileDialog({dlg.hostWidget(), QStringLiteral("save"), {}, {}, true});
    else
        dlg.DoModal();
    if (!app::TerminationSignal())
        return 32;  // the loop ended for another reason
    // What a nested loop's caller does after the loop ends must not undo
    // the end: the main loop that follows ends at once.
    if (mode != QLatin1String("main"))
        dlg.DoModal();
    return dlg.m_ctrlComm.GetPortOpen() ? 33 : 0;
}

QByteArray ReadLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class AppSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void signalClosesPortAndExitsZero_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("mode");
        QTest::newRow("SIGTERM, main loop") << int(SIGTERM) << "main";
        QTest::newRow("SIGINT, message box") << int(SIGINT) << "box";
        QTest::newRow("SIGHUP, system menu") << int(SIGHUP) << "menu";
        QTest::newRow("SIGTERM, save dialog") << int(SIGTERM) << "file";
    }
    void signalClosesPortAndExitsZero()
    {
        QFETCH(int, sig);
        QFETCH(QString, mode);
        Pty pty;
        // The child's probe refuses a device another process holds open.
        ::close(pty.slave);
        pty.slave = -1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), pty.path, mode});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(20000), "the child never got its loop running");
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("ready"));
        QCOMPARE(comm::LockFileOwner(pty.path), qint64(child.processId()));
        QVERIFY(!comm::ProbePath(pty.path));

        ::kill(pid_t(child.processId()), sig);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        for (const QString& file : comm::LockFileCandidates(pty.path))
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        QVERIFY(comm::ProbePath(pty.path));
    }

    // A capture running at SIGTERM ends complete: what came, then the
    // marker of the close.
    void signalCompletesCapture()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("run.log"));
        Pty pty;
        ::close(pty.slave);
        pty.slave = -1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), pty.path, QStringLiteral("main"), log});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(20000), "the child never got its loop running");
        QCOMPARE(::write(pty.master, "hello\r\n", 7), ssize_t(7));
        // Until the child's writer has it: then the signal ends a capture in flight.
        QDeadlineTimer deadline(10000);
        while (!ReadLog(log).contains("hello")) {
            QVERIFY(!deadline.hasExpired());
            QTest::qWait(20);
        }
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = ReadLog(log).split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains("*** 打开 COM15 "), lines[0].constData());
        QVERIFY(lines[1].endsWith("] hello\r"));
        QVERIFY2(lines[2].contains("*** 关闭 COM15 "), lines[2].constData());
        QCOMPARE(lines[3], QByteArray());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--child") == 0)
        return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    AppSignalsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_signals_test.moc"
