// --demo on Windows, through the real window under Wine: the command line
// lets COM15 stand for the board; an open starts the board program, which
// greets with the line the window set, answers, greets again with the
// line changed while open, and sends a flood that arrives exact; a close
// ends it, and a board that dies closes the port until the next open.
// The capture's failures on that port are told as on Linux.
#include "boardframes.h"
#include "ctavoapp.h"
#include "demoboard.h"
#include "platform.h"
#include "windialog.h"

#include "capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const wchar_t kBoardExe[] = L"lumeo-demo-board.exe";

bool ParseOptions(const char* option)
{
    int exitCode = -1;
    return theApp.ParseCommandLine({QStringLiteral("lumeo"), QString::fromLatin1(option)}, &exitCode);
}

// What "flood N" sends: N KiB of numbered 64-byte lines.
QString FloodLines(unsigned long kib)
{
    const unsigned long total = kib * 16;
    QByteArray out;
    out.reserve(qsizetype(kib * 1024));
    for (unsigned long number = 1; number <= total; ++number) {
        QByteArray line = QByteArray("flood ") + QByteArray::number(qulonglong(number)).rightJustified(8, '0') + '/'
                          + QByteArray::number(qulonglong(total)).rightJustified(8, '0') + ' ';
        for (qsizetype i = line.size(); i < 62; ++i)
            line += char('a' + (number + qulonglong(i)) % 26);
        out += line + "\r\n";
    }
    return QString::fromLatin1(out);
}

QString BoardProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(LUMEO_BOARD_FROM_TEST));
}

// The whole greeting line, its line end included (paced, it comes a byte
// at a time).
bool Greeted(const WinDialog& f, int times = 1) { return f.Received().count(QStringLiteral("Type help.\r\n")) >= times; }

} // namespace

class WinDemoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { demo::testing::SetBoardProgram(BoardProgram()); }
    void cleanup()
    {
        comm::SetPlatform(nullptr);
        comm::SetCapturePattern({});
    }

    void greetsAnswersAndFollowsTheLine_data()
    {
        QTest::addColumn<QByteArray>("option");
        QTest::newRow("--demo") << QByteArray("--demo");
        QTest::newRow("--demo-paced") << QByteArray("--demo-paced");
    }

    void greetsAnswersAndFollowsTheLine()
    {
        QFETCH(QByteArray, option);
        WinDialog f;
        QVERIFY(ParseOptions(option.constData()));
        QCOMPARE(comm::PortLabel(15), QStringLiteral("演示板"));
        CHECKED(f.Start());
        QVERIFY(f.Item(IDC_COMBO_PORT)->toolTip().contains(QStringLiteral("(演示板)")));
        QVERIFY(ChildrenNamed(kBoardExe).empty());  // nothing runs before the port opens

        // COM15 is selected at start: one click opens the board's port.
        CHECKED(f.OpenPort());
        QCOMPARE(ChildrenNamed(kBoardExe).size(), size_t(1));
        QVERIFY2(WinDialog::WaitFor([&] { return Greeted(f); }), qPrintable(f.Received()));
        QVERIFY2(f.Received().startsWith(QStringLiteral("Lumeo demo board ready, 19200 8N1, LED off. Type help.\r\n")),
                 qPrintable(f.Received()));

        f.Type(IDC_EDIT_SEND, QStringLiteral("led on"));
        f.Click(IDC_BUTTON_SEND);
        QVERIFY2(WinDialog::WaitFor([&] { return f.Received().contains(QStringLiteral("led on\r\nLED on\r\n")); }),
                 qPrintable(f.Received()));

        // A new rate while open: the port opens anew and the board sees it.
        CHECKED(ChooseFromPopup(f, IDC_COMBO_BAUD, 9));
        QCOMPARE(f.Text(IDC_COMBO_BAUD), QStringLiteral("115200"));
        QVERIFY2(WinDialog::WaitFor([&] { return Greeted(f, 2); }), qPrintable(f.Received()));
        QVERIFY2(f.Received().contains(QStringLiteral("Lumeo demo board ready, 115200 8N1")), qPrintable(f.Received()));
        QVERIFY(f.PortOpen());
        QVERIFY(f.boxes.empty());

        // Closed: the board ends with the open it was started for.
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());
        QVERIFY(WinDialog::WaitFor([] { return ChildrenNamed(kBoardExe).empty(); }, 5000));
    }

    // Through the pipe, the read-ahead and the window's receive path.
    void floodArrivesExact()
    {
        WinDialog f;
        QVERIFY(ParseOptions("--demo"));
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QVERIFY(WinDialog::WaitFor([&] { return Greeted(f); }));
        const QString lines = FloodLines(4096);
        f.Type(IDC_EDIT_SEND, QStringLiteral("flood 4096"));
        f.Click(IDC_BUTTON_SEND);
        const QString last = lines.right(64);
        // Waited for by the length alone: a look at the whole text at every
        // turn would slow the flood it waits for.
        const qsizetype before = f.dlg->m_strReceive.GetLength();
        QVERIFY2(WinDialog::WaitFor([&] { return f.dlg->m_strReceive.GetLength() >= before + lines.size(); }, 120000),
                 qPrintable(QString::number(f.dlg->m_strReceive.GetLength())));
        QVERIFY(WinDialog::WaitFor([&] { return f.Received().contains(last); }));
        const QString got = f.Received();
        const qsizetype start = got.indexOf(QStringLiteral("flood 00000001/"));
        QVERIFY(start > 0);
        QVERIFY(got.mid(start, lines.size()) == lines);
        QCOMPARE(qsizetype(f.dlg->m_nReceiveCount), got.size());
        QVERIFY(f.boxes.empty());
    }

    void boardThatDiesClosesThePortUntilTheNextOpen()
    {
        WinDialog f;
        QVERIFY(ParseOptions("--demo"));
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QVERIFY(WinDialog::WaitFor([&] { return Greeted(f); }));
        const std::vector<unsigned long> boards = ChildrenNamed(kBoardExe);
        QCOMPARE(boards.size(), size_t(1));
        const QString before = f.Received();
        QVERIFY(KillProcess(boards[0]));

        QVERIFY(WinDialog::WaitFor([&] { return f.Text(IDC_BUTTON_OPENPORT) == QStringLiteral("串口已关闭"); }));
        QVERIFY(!f.PortOpen());
        QVERIFY(f.Received().startsWith(before));
        QVERIFY(f.boxes.empty());

        // The button opens a new board, which greets anew.
        CHECKED(f.OpenPort());
        QVERIFY2(WinDialog::WaitFor([&] { return Greeted(f, 2); }), qPrintable(f.Received()));
        QCOMPARE(ChildrenNamed(kBoardExe).size(), size_t(1));
    }

    // One user at a time, as a COM port has: the probe refuses the port
    // while it is open, and the next open after a close finds it free.
    void openPortIsBusyToTheProbe()
    {
        WinDialog f;
        QVERIFY(ParseOptions("--demo"));
        QVERIFY(comm::ProbePort(15));
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QVERIFY(!comm::ProbePort(15));
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(comm::ProbePort(15));
    }

    void captureThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("name");      // under the temporary folder
        QTest::addColumn<QString>("expected");  // the box's text, with %1 for the folder
        QTest::newRow("folder is a file") << QStringLiteral("plain.txt/logs/capture.log")
                                          << QStringLiteral("无法创建记录文件的文件夹 %1/plain.txt/logs，记录已停止。");
        QTest::newRow("file is a folder") << QStringLiteral("taken")
                                          << QStringLiteral("无法打开记录文件 %1/taken（");
    }

    void captureThatCannotBeWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
        comm::SetCapturePattern(dir.filePath(name));

        WinDialog f;
        QVERIFY(ParseOptions("--demo"));
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QVERIFY(WinDialog::WaitFor([&] { return !f.boxes.empty(); }));
        QCOMPARE(f.boxes[0].caption, QStringLiteral("记录到文件"));
        QVERIFY2(f.boxes[0].text.startsWith(expected.arg(dir.path())), qPrintable(f.boxes[0].text));
        QVERIFY(f.boxes[0].text.endsWith(QStringLiteral("，记录已停止。")));
        // Receiving goes on.
        QVERIFY(WinDialog::WaitFor([&] { return Greeted(f); }));
        QVERIFY(f.PortOpen());
    }

    // The board program alone, as the port starts it: the line frame's
    // settings reach its greeting, and it ends when its input ends, which
    // is how it ends with the program however the program ends.
    void boardProgramEndsWhenItsInputEnds()
    {
        QProcess board;
        board.start(BoardProgram(), {});
        QVERIFY2(board.waitForStarted(10000), qPrintable(board.errorString()));
        const std::string line = demo::frames::LineFrame({57600, 7, 'E', 2});
        board.write(line.data(), qint64(line.size()));
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!got.contains("Type help.\r\n") && t.elapsed() < 10000) {
            board.waitForReadyRead(100);
            got += board.readAllStandardOutput();
        }
        QCOMPARE(got, QByteArray("Lumeo demo board ready, 57600 7E2, LED off. Type help.\r\n"));
        board.closeWriteChannel();
        QVERIFY(board.waitForFinished(5000));
        QCOMPARE(board.exitStatus(), QProcess::NormalExit);
        QCOMPARE(board.exitCode(), 0);
    }

    void missingBoardProgramIsSaidAtStart()
    {
        demo::testing::SetBoardProgram(QStringLiteral("C:/nowhere/lumeo-demo-board.exe"));
        QString error;
        const bool started = demo::StartDemo(false, &error);
        demo::testing::SetBoardProgram(BoardProgram());
        QVERIFY(!started);
        QCOMPARE(error, QStringLiteral("找不到 C:\\nowhere\\lumeo-demo-board.exe"));
        // Without a program given, the one beside the running executable.
        const QFileInfo beside(demo::BoardProgram());
        QCOMPARE(beside.fileName(), QStringLiteral("lumeo-demo-board.exe"));
        QCOMPARE(beside.absolutePath(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    }
};

QTEST_MAIN(WinDemoTest)
#include "win_demo_test.moc"
