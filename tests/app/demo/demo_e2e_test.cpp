// --demo end to end: the real command line starts the board, the real
// dialog opens COM15 and talks to it; and the board ends with the real
// program, however the program ends.
#include "ctavoapp.h"
#include "demoboard.h"
#include "dialogfixture.h"
#include "portmap.h"

#include <QDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

extern char** environ;

namespace {

void TypeIntoSendArea(DialogFixture& f, const QString& text)
{
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    QTest::keyClicks(area, text);
}

// The children of `parent` whose command name starts with `name`.
QList<pid_t> ChildrenNamed(pid_t parent, const QByteArray& name)
{
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.value(1).toInt() == parent && text.mid(open + 1, close - open - 1).startsWith(name))
            found << pid;
    }
    return found;
}

} // namespace

class DemoEndToEndTest : public QObject {
    Q_OBJECT

    static QStringList Arguments(const char* option)
    {
        return {QStringLiteral("lumeo"), QString::fromLatin1(option)};
    }

private slots:
    void initTestCase() { demo::testing::SetBoardProgram(QStringLiteral(LUMEO_TEST_BOARD)); }

    void openGreetsAndAnswers_data()
    {
        QTest::addColumn<QByteArray>("option");
        QTest::newRow("--demo") << QByteArray("--demo");
        QTest::newRow("--demo-paced") << QByteArray("--demo-paced");
    }

    void openGreetsAndAnswers()
    {
        QFETCH(QByteArray, option);
        DialogFixture f;
        int exitCode = -1;
        QVERIFY(theApp.ParseCommandLine(Arguments(option.constData()), &exitCode));
        QVERIFY(comm::PortPath(15).startsWith(QStringLiteral("/dev/pts/")));
        QCOMPARE(comm::PortLabel(15), QStringLiteral("演示板"));
        f.Start(0);
        QVERIFY(f.Item(IDC_COMBO_PORT)->toolTip().contains(QStringLiteral("(演示板)")));
        // COM15 is selected at start: one click opens the board's port.
        f.OpenPort();
        QVERIFY2(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE).contains(QStringLiteral("Type help.")); }, 5000),
                 qPrintable(f.Text(IDC_EDIT_RECEIVE)));
        // The board sees the line settings the dialog set.
        QVERIFY2(f.Text(IDC_EDIT_RECEIVE).startsWith(QStringLiteral("Lumeo demo board ready, 19200 8N1")),
                 qPrintable(f.Text(IDC_EDIT_RECEIVE)));
        TypeIntoSendArea(f, QStringLiteral("led on"));
        f.Click(IDC_BUTTON_SEND);
        QVERIFY2(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE).contains(QStringLiteral("led on\r\nLED on\r\n")); }, 5000),
                 qPrintable(f.Text(IDC_EDIT_RECEIVE)));
        QVERIFY(f.boxes.empty());
    }

    void boardEndsWithTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void boardEndsWithTheProgram()
    {
        QFETCH(int, signal);
        // Orphans come to this test, so the board can be waited for here.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        char program[] = LUMEO_BINARY;
        char demoOption[] = "--demo";
        char* argv[] = {program, demoOption, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        pid_t lumeo = -1;
        QCOMPARE(::posix_spawn(&lumeo, program, nullptr, nullptr, argv, environ), 0);

        QList<pid_t> boards;
        QVERIFY(DialogFixture::WaitFor([&] {
            boards = ChildrenNamed(lumeo, "lumeo-demo-boa");
            return !boards.isEmpty();
        }, 10000));
        QCOMPARE(boards.size(), 1);
        const pid_t board = boards.first();
        // Let the program reach its window, where it spends its life.
        QTest::qWait(500);
        QCOMPARE(::waitpid(lumeo, nullptr, WNOHANG), 0);

        ::kill(lumeo, signal);
        QCOMPARE(::waitpid(lumeo, nullptr, 0), lumeo);
        int status = 0;
        pid_t r = 0;
        QVERIFY(DialogFixture::WaitFor([&] { return (r = ::waitpid(board, &status, WNOHANG)) != 0; }, 5000));
        const int waitError = errno;
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (r == 0)
            ::kill(board, SIGKILL);
        if (r < 0) {
            // A program that ends in order waits for its board itself.
            QCOMPARE(waitError, ECHILD);
            QCOMPARE(::kill(board, 0), -1);
            return;
        }
        QCOMPARE(r, board);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_MAIN(DemoEndToEndTest)
#include "demo_e2e_test.moc"
