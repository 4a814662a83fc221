// The command line and start-up: the toolkit's options pass, the answers
// that need no window work without a display, and the program's standard
// dialogs speak Chinese.
#include "cmdline.h"
#include "ctavoapp.h"
#include "lumeoversion.h"
#include "onelanguage.h"
#include "portdevice.h"
#include "portmap.h"
#include "ptypair.h"
#include "resource.h"
#include "services.h"
#include "startup.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QProcessEnvironment WithoutDisplay()
{
    // A copy, so the test's own environment stays as it is. The platform variable goes too: it may
    // name a platform that needs no display, and a program that wrongly starts its window system
    // would then still succeed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

struct Run {
    // The defaults describe a program that never started, so the callers' check of `finished`
    // fails without a special case.
    int exitCode = -1;
    bool finished = false;
    QString out, err;
};

// Runs the built program to its end and collects both streams. After `ms` milliseconds it is
// killed and `finished` stays false, so callers check that field before the exit code.
Run RunProgram(const QStringList& args, int ms = 10000)
{
    QProcess p;
    p.setProcessEnvironment(WithoutDisplay());
    p.start(QStringLiteral(LUMEO_BINARY), args);
    Run r;
    if (!p.waitForStarted())
        return r;
    r.finished = p.waitForFinished(ms);
    if (!r.finished) {
        p.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed while its
        // process is still running.
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool HasHan(const QString& s)
{
    // Works on UTF-16 units and accepts U+4E00 to U+9FFF; 取, U+53D6, is inside, while Latin
    // letters and Chinese punctuation are not. One such character is enough.
    for (QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

// Three kinds of test share this class: direct calls to the parsing code, runs of the built
// program as a separate process, and the real start-up inside this process. The last kind changes
// settings that hold for the whole process, so those tests put them back for the ones that follow.
class AppCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void splitsToolkitOptions_data();
    void splitsToolkitOptions();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void refusalsSpeakOneLanguage_data();
    void refusalsSpeakOneLanguage();
    void toolkitOptionsStartTheProgram();
    void standardDialogsSpeakChinese();
    void readsSendOptions_data();
    void readsSendOptions();
    void sendOptionsReachTheWindow();
    void sendListBadLinesOnStandardError();
    void readsSendList();
    void sendListProblemsShowOnceTheWindowIsUp();
};

void AppCommandLineTest::splitsToolkitOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("toolkit");
    using L = QStringList;
    QTest::newRow("none") << L{} << L{} << L{};
    // The program's own arguments keep their order and spelling, so that its own parser can read
    // them afterwards.
    QTest::newRow("own only") << L{"--port", "COM3=/dev/pts/4", "--help"}
                              << L{"--port", "COM3=/dev/pts/4", "--help"} << L{};
    // An option that takes a value claims the argument after it; otherwise "offscreen" would reach
    // the program as a stray argument.
    QTest::newRow("value next") << L{"-platform", "offscreen", "--port=COM1=/x"}
                                << L{"--port=COM1=/x"} << L{"-platform", "offscreen"};
    QTest::newRow("session restore") << L{"-session", "10d4a1b2c3", "--version"}
                                     << L{"--version"} << L{"-session", "10d4a1b2c3"};
    // The toolkit's options are recognised with one dash or two, and handed on as they were
    // written.
    QTest::newRow("two dashes") << L{"--style", "Fusion", "--platformtheme", "gtk3"} << L{}
                                << L{"--style", "Fusion", "--platformtheme", "gtk3"};
    // A value after the equals sign completes the option, so the following "x" must not be
    // swallowed as its value.
    QTest::newRow("inline value") << L{"-style=Fusion", "-stylesheet=a.qss", "x"} << L{"x"}
                                  << L{"-style=Fusion", "-stylesheet=a.qss"};
    // Flags take no value. If -reverse claimed the next argument, --port would be lost to the
    // program.
    QTest::newRow("flags") << L{"-reverse", "--port", "COM1=/a", "-widgetcount"}
                           << L{"--port", "COM1=/a"} << L{"-reverse", "-widgetcount"};
    // A value that looks like an option is still the toolkit's value.
    QTest::newRow("value with dash") << L{"-qwindowtitle", "-x-"} << L{} << L{"-qwindowtitle", "-x-"};
    // The option stays on the toolkit's side even when the command line ends before its value.
    QTest::newRow("missing value") << L{"-display"} << L{} << L{"-display"};
    // Names have to match in full: "--platforms" is not taken for "platform" with something added.
    QTest::newRow("unknown stays") << L{"-bogus", "--platforms"} << L{"-bogus", "--platforms"}
                                   << L{};
    // Nothing after a bare "--" is taken as an option, and the "--" itself stays with the
    // program's arguments for its own parser to see.
    QTest::newRow("after --") << L{"--", "-platform", "x"} << L{"--", "-platform", "x"} << L{};
}

void AppCommandLineTest::splitsToolkitOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, own);
    QFETCH(QStringList, toolkit);
    // Both lists are compared in full, so an argument that is dropped, repeated or put on the
    // wrong side fails the row.
    QStringList gotOwn, gotToolkit;
    app::SplitToolkitOptions(args, &gotOwn, &gotToolkit);
    QCOMPARE(gotOwn, own);
    QCOMPARE(gotToolkit, toolkit);
}

void AppCommandLineTest::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // An empty string in either of these two columns checks nothing, because every text contains
    // the empty string.
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--port" << "";
    // Parsed before any application object exists, which is where the
    // toolkit looks for the program's name.
    QTest::newRow("help names the program") << QStringList{"--help"} << 0 << "Usage: lumeo [options]" << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "lumeo " LUMEO_VERSION << "";
    // The xcb platform cannot start without a display, so the help can appear only if it is
    // answered before the toolkit is brought up.
    QTest::newRow("help after Qt option")
        << QStringList{"-platform", "xcb", "-session", "abc", "--help"} << 0 << "--port" << "";
    QTest::newRow("version after style") << QStringList{"-style=Fusion", "--version"} << 0
                                         << LUMEO_VERSION << "";
    // Status 2 marks a refused command line, and the message goes to standard error and names the
    // argument at fault.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "bogus";
    QTest::newRow("stray argument") << QStringList{"file.txt"} << 2 << "" << "file.txt";
    QTest::newRow("bad mapping") << QStringList{"--port", "COM16=/dev/x"} << 2 << "" << "COM16";
    QTest::newRow("help tells of --baud") << QStringList{"--help"} << 0 << "--baud <N>" << "";
    // Taken: the port table follows, so the rate passed the check.
    for (const char* rate : {"50", "921600", "1234567", "12000000"})
        QTest::addRow("baud %s taken", rate) << QStringList{"--baud", rate, "--list-ports"} << 0 << "" << "";
    QTest::newRow("help tells hex send") << QStringList{"--help"} << 0 << "--hex-send" << "";
    QTest::newRow("help tells line end") << QStringList{"--help"} << 0 << "--line-end <END>" << "";
    QTest::newRow("bad line end") << QStringList{"--line-end", "x"} << 2 << "" << "“x”";
    QTest::newRow("help tells send list") << QStringList{"--help"} << 0 << "--send-list <FILE>" << "";
    QTest::newRow("help tells colours") << QStringList{"--help"} << 0 << "--colours" << "";
    QTest::newRow("help tells plot") << QStringList{"--help"} << 0 << "--plot" << "";
    // Network ports: taken as the list shows them, refused with the fault named.
    QTest::newRow("rfc2217 port taken") << QStringList{"--port", "COM13=rfc2217://127.0.0.1:2000", "--list-ports"}
                                        << 0 << "" << "";
    // The brackets keep the colons of the IPv6 address apart from the one before the port number.
    // Giving --port twice is accepted because the COM names differ.
    QTest::newRow("tcp port, IPv6 and host name")
        << QStringList{"--port", "COM13=tcp://[::1]:4000", "--port", "COM14=rfc2217://board-rack.local:7000",
                       "--list-ports"}
        << 0 << "" << "";
    QTest::newRow("help tells network ports") << QStringList{"--help"} << 0 << "rfc2217://HOST:PORT" << "";
    // Each address breaks one rule, and `says` is the part of the message that names that rule.
    // Ports run from 1 to 65535, so 0 and 70000 are refused on either side. In "::1:2000" nothing
    // tells where the address ends and the port begins, so the message must ask for square
    // brackets.
    const struct {
        const char* name;
        const char* url;
        const char* says;
    } badUrls[] = {
        {"no port", "rfc2217://127.0.0.1", "缺少端口号"},
        {"empty port", "tcp://host:", "缺少端口号"},
        {"port 0", "rfc2217://127.0.0.1:0", "1 到 65535"},
        {"port 70000", "tcp://127.0.0.1:70000", "1 到 65535"},
        {"port not a number", "tcp://127.0.0.1:http", "不是数字"},
        {"unknown scheme", "telnet://127.0.0.1:23", "未知的协议“telnet”"},
        {"no host", "rfc2217://:2000", "缺少主机名"},
        {"bare IPv6", "tcp://::1:2000", "方括号"},
        {"unclosed bracket", "tcp://[::1:2000", "主机名无效"},
    };
    for (const auto& bad : badUrls)
        QTest::addRow("bad url: %s", bad.name)
            << QStringList{"--port", QStringLiteral("COM13=%1").arg(QLatin1String(bad.url))} << 2 << ""
            << QString::fromUtf8(bad.says);
}

void AppCommandLineTest::answersWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    const Run r = RunProgram(args);
    // Checked first: after a timeout the exit code and the texts say nothing about the answer.
    QVERIFY2(r.finished, qPrintable(r.err));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.contains(stdoutHas), qPrintable(r.out));
    QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
}

// What the program refuses, it refuses in Chinese on standard error (the
// toolkit's or the system's own words only in parentheses) with status 2,
// before any window: a COM name given twice included, whichever spelling.
void AppCommandLineTest::refusalsSpeakOneLanguage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("stray argument") << QStringList{"file.txt"} << "“file.txt”";
    QTest::newRow("malformed mapping") << QStringList{"--port", "COM3"} << "COM3";
    QTest::newRow("mapping out of range") << QStringList{"--port", "COM16=/dev/x"} << "COM16";
    // The message quotes both mappings in the order given, so the user can see which two collide.
    QTest::newRow("same COM twice")
        << QStringList{"--port", "COM3=/dev/pts/1", "--port", "COM3=/dev/pts/2"}
        << "“COM3=/dev/pts/1”和“COM3=/dev/pts/2”";
    // Case and leading zeros do not count: "com03" is COM3. Although --list-ports is given, the
    // refusal comes first and no table is printed.
    QTest::newRow("same COM, other spelling")
        << QStringList{"--port=COM3=/dev/pts/1", "--port", "com03=/dev/pts/2", "--list-ports"}
        << "COM3 指定了两次";
    // 49 and 12000001 lie just outside the range whose ends, 50 and 12000000, are taken in
    // answersWithoutDisplay(). Only plain decimal digits pass: a sign, a leading space or a 0x
    // prefix is refused. The twenty-digit number is larger than 64 bits can hold and must be
    // refused, not wrapped into the range.
    for (const char* rate : {"0", "-1", "49", "12000001", "abc", "", "+9600", " 9600", "0x100", "99999999999999999999"})
        QTest::addRow("baud \"%s\"", rate) << QStringList{"--baud", rate, "--list-ports"}
                                          << QStringLiteral("波特率“%1”无效").arg(QString::fromLatin1(rate));
    QTest::newRow("bad line end") << QStringList{"--line-end", "x"} << "行尾“x”无效";
    // The doubled backslashes give the program four visible characters, a backslash and a letter
    // twice, not a real CR and LF; the message quotes them as typed.
    QTest::newRow("line end spelled out") << QStringList{"--line-end=\\r\\n"} << "“\\r\\n”";
    QTest::newRow("line end empty") << QStringList{"--line-end="} << "行尾“”无效";
    QTest::newRow("line end without value") << QStringList{"--line-end"} << "line-end";
    QTest::newRow("line end twice")
        << QStringList{"--line-end", "cr", "--line-end=lf", "--list-ports"} << "“cr”和“lf”";
    // Repeating the option is refused even when both values agree.
    QTest::newRow("line end twice, the same") << QStringList{"--line-end", "cr", "--line-end", "cr"}
                                              << "行尾指定了两次";
    QTest::newRow("bad line end with hex send")
        << QStringList{"--hex-send", "--line-end", "nl"} << "“nl”";
    // The expected text ends with the opening parenthesis, since the words after it come from the
    // system and differ from one machine to another.
    QTest::newRow("send list missing")
        << QStringList{"--send-list", "no-such-send-list.txt", "--list-ports"}
        << "无法读取发送列表“no-such-send-list.txt”（";
    QTest::newRow("send list a folder") << QStringList{"--send-list", ".", "--list-ports"}
                                        << "无法读取发送列表“.”（";
    // The repetition is what gets reported, not that "a" or "b" cannot be read.
    QTest::newRow("send list twice") << QStringList{"--send-list", "a", "--send-list=b"}
                                     << "发送列表指定了两次：“a”和“b”";
}

void AppCommandLineTest::refusalsSpeakOneLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const Run r = RunProgram(args);
    QVERIFY2(r.finished, qPrintable(r.err));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // Several rows also ask for --list-ports, so output here would mean that the program went on
    // after refusing.
    QCOMPARE(r.out, QString());  // not a word of a port table either
    // Each line is checked by itself, and onelanguage::Check() answers with an empty string when
    // it finds nothing to object to.
    for (const QString& line : r.err.split(u'\n', Qt::SkipEmptyParts)) {
        const QString broken = onelanguage::Check(line);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
}

void AppCommandLineTest::toolkitOptionsStartTheProgram()
{
    // A session manager restoring the program passes -session; the
    // platform comes from an option too, since there is no display here.
    QProcess p;
    p.setProcessEnvironment(WithoutDisplay());
    p.start(QStringLiteral(LUMEO_BINARY),
            {"-platform", "offscreen", "-style", "Fusion", "-session", "1a2b3c", "-reverse"});
    QVERIFY(p.waitForStarted());
    // Still running after a while: neither refused nor crashed.
    QVERIFY2(!p.waitForFinished(1500), qPrintable(QString::fromUtf8(p.readAllStandardError())));
    // The program would run until its window is closed, and nobody closes it here.
    p.kill();
    p.waitForFinished();
}

// InitInstance() blocks while the main window is open, so the whole course is set up beforehand as
// nested timers: find the window, click the save button, read the dialog, reject it, then close
// the window with Escape. The checks come after the loop has ended.
void AppCommandLineTest::standardDialogsSpeakChinese()
{
    // Runs the real start-up; once the main window is up, asks it for the
    // save dialog with the button a user clicks and reads that dialog.
    QString lookIn, cancel, menuText;
    bool sawDialog = false;
    // Whatever goes wrong, the windows close in the end.
    QTimer::singleShot(20000, [] { QApplication::closeAllWindows(); });
    QTimer::singleShot(300, [&] {
        QWidget* main = nullptr;
        // The window is known by its title, which contains the version, so the test and the
        // program must be built with the same LUMEO_VERSION.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Lumeo-V" LUMEO_VERSION))
                main = w;
        auto* save = main ? main->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(IDC_BUTTON_SAVEFILE)) : nullptr;
        // Closing the windows lets InitInstance() return; the test then fails at the check of
        // `sawDialog` instead of hanging.
        if (!save) {
            QApplication::closeAllWindows();
            return;
        }
        // Scheduled before the click below, because the click does not return until the file
        // dialog is closed.
        QTimer::singleShot(300, [&, main] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (fd) {
                sawDialog = true;
                // "lookInLabel" and "fileNameEdit" are the object names Qt uses inside its own
                // file dialog. If one is not found, the text stays empty and the checks at the end
                // fail.
                if (auto* l = fd->findChild<QLabel*>(QStringLiteral("lookInLabel")))
                    lookIn = l->text();
                for (QPushButton* b : fd->findChildren<QPushButton*>())
                    if (b->text().contains(QStringLiteral("取消")))
                        cancel = b->text();
                if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    // createStandardContextMenu() hands ownership of the menu to the caller.
                    std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
                    for (QAction* a : menu->actions())
                        menuText += a->text();
                }
                // Ends the dialog's loop, so that click() can return before the later Escape
                // reaches the main window.
                fd->reject();
            }
            QTimer::singleShot(100, [main] {
                QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
            });
        });
        save->click();
    });
    theApp.InitInstance();
    QVERIFY(sawDialog);
    QVERIFY2(HasHan(lookIn), qPrintable(lookIn));
    QVERIFY(!cancel.isEmpty());
    // Requires Chinese and also rejects the English "Undo", since a half-translated menu would
    // pass the first test alone.
    QVERIFY2(HasHan(menuText) && !menuText.contains(QStringLiteral("Undo")), qPrintable(menuText));
}

// What the command line chose for sending, as the application keeps it.
void AppCommandLineTest::readsSendOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("lineEnd");
    using L = QStringList;
    QTest::newRow("neither") << L{} << false << int(LineEnd::None);
    QTest::newRow("hex send") << L{"--hex-send"} << true << int(LineEnd::None);
    QTest::newRow("cr") << L{"--line-end", "cr"} << false << int(LineEnd::Cr);
    QTest::newRow("lf inline") << L{"--line-end=lf"} << false << int(LineEnd::Lf);
    QTest::newRow("crlf") << L{"--line-end", "crlf"} << false << int(LineEnd::CrLf);
    // The values are read without regard to case; the last row mixes it once more with "Cr".
    QTest::newRow("upper case") << L{"--line-end", "CRLF"} << false << int(LineEnd::CrLf);
    // Toolkit options and unrelated ones of the program stand between the two, and neither may
    // disturb them.
    QTest::newRow("both, among others")
        << L{"-platform", "offscreen", "--line-end", "Cr", "--no-reconnect", "--hex-send"} << true
        << int(LineEnd::Cr);
}

void AppCommandLineTest::readsSendOptions()
{
    QFETCH(QStringList, args);
    QFETCH(bool, hex);
    QFETCH(int, lineEnd);
    // A new object for each row, so that options of the row before cannot show through.
    CtavoApp app;
    int exitCode = -1;
    // The first element stands for the program's name, as in argv, and is not read as an option.
    QVERIFY(app.ParseCommandLine(QStringList{"lumeo"} + args, &exitCode));
    QCOMPARE(app.m_sendOptions.hex, hex);
    QCOMPARE(int(app.m_sendOptions.lineEnd), lineEnd);
    // The row with --no-reconnect changes a default that is kept outside the application object,
    // so it is put back for the next test.
    comm::SetReconnectByDefault(true);
}

void AppCommandLineTest::sendOptionsReachTheWindow()
{
    // The real start-up with both options: what the window sends is read
    // as hex and ends in CR LF.
    Pty pty;
    QVERIFY(pty.master >= 0);
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine({"lumeo", "--port", "COM15=" + pty.path, "--hex-send", "--line-end", "crlf"},
                                 &exitCode));
    QByteArray got;
    WhileTheMainWindowRuns(app, [&](const ControlById& child) {
        QWidget* area = child(IDC_EDIT_SEND);
        auto* open = qobject_cast<QPushButton*>(child(IDC_BUTTON_OPENPORT));
        auto* send = qobject_cast<QPushButton*>(child(IDC_BUTTON_SEND));
        // If a control is missing, `got` stays empty and the comparison at the end fails.
        if (area && open && send) {
            area->setFocus();
            // Hex bytes are accepted with and without the 0x prefix: 0x41 is A and 0x42 is B. With
            // CR and LF after them that makes the four bytes read below.
            QTest::keyClicks(area, QStringLiteral("41 0x42"));
            // The port has to be open before the click on send.
            open->click();
            send->click();
            got = pty.ReadExactly(4);
        }
    });
    // The mapping of COM15 holds for the whole process and is removed before the comparison, which
    // would skip this line if it failed.
    comm::ResetPortPaths();
    QCOMPARE(got, QByteArray("AB\r\n"));
}

namespace {

// A send list with two good lines and two bad ones, in `dir`.
QString WriteSendList(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.txt"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("# the bench\n[x] text crlf 100 | AT\n[x] hex lf 7 | 01 0g\n\n[ ] hex none 0 | 7e\nAT+RST\n");
    // The file is closed when `f` goes out of scope on return, so its contents are on disk before
    // the caller uses the path.
    return path;
}

} // namespace

void AppCommandLineTest::sendListBadLinesOnStandardError()
{
    // Named one a line, with the file and the line's number; the good lines
    // load and the program goes on (here to the port table).
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = WriteSendList(dir);
    const Run r = RunProgram({"--send-list", path, "--list-ports"});
    QVERIFY2(r.finished, qPrintable(r.err));
    // Bad lines are reported but do not refuse the command line, unlike a list that cannot be read
    // at all.
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    // The whole output is compared, so the good lines, the comment and the blank line must not be
    // mentioned. Here the path is quoted in full, whereas the message for the window in
    // readsSendList() carries the file name alone.
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("lumeo: 发送列表“%1”第 3 行未载入：十六进制发送无法读取第 4 个字符处的“0g”").arg(path),
                        QStringLiteral("lumeo: 发送列表“%1”第 6 行未载入：开头应是 [x] 或 [ ]").arg(path)}));
    for (const QString& line : lines) {
        const QString broken = onelanguage::Check(line);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
}

void AppCommandLineTest::readsSendList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine({"lumeo", "--send-list", WriteSendList(dir)}, &exitCode));
    QCOMPARE(app.m_sendList.size(), 2);
    QCOMPARE(app.m_sendList[0].text, QStringLiteral("AT"));
    QVERIFY(app.m_sendList[0].inSequence);
    QCOMPARE(app.m_sendList[0].delayMs, 100);
    QCOMPARE(int(app.m_sendList[0].how.lineEnd), int(LineEnd::CrLf));
    // A hex entry keeps its text as written and carries a flag; it is not turned into bytes while
    // loading.
    QCOMPARE(app.m_sendList[1].text, QStringLiteral("7e"));
    QVERIFY(app.m_sendList[1].how.hex);
    QCOMPARE(app.m_sendListProblems,
             QString::fromUtf16(u"发送列表“bench.txt”中有 2 行未载入：\n"
                                u"第 3 行：十六进制发送无法读取第 4 个字符处的“0g”\n第 6 行：开头应是 [x] 或 [ ]"));
    // A clean file: nothing to tell.
    QFile clean(dir.filePath(QStringLiteral("clean.txt")));
    QVERIFY(clean.open(QIODevice::WriteOnly));
    clean.write("[ ] text none 0 | x\n");
    // Closed explicitly, since `clean` stays in scope and its buffered text must be on disk before
    // it is parsed.
    clean.close();
    CtavoApp other;
    QVERIFY(other.ParseCommandLine({"lumeo", "--send-list", clean.fileName()}, &exitCode));
    QCOMPARE(other.m_sendList.size(), 1);
    QVERIFY(other.m_sendListProblems.isEmpty());
    comm::SetReconnectByDefault(true);
}

void AppCommandLineTest::sendListProblemsShowOnceTheWindowIsUp()
{
    // The real start-up: one box, owned by the main window, which is
    // already on the screen when it opens.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine({"lumeo", "--send-list", WriteSendList(dir)}, &exitCode));
    QStringList texts;
    bool ownerShown = false;
    // Stands in for the real message box, which would wait for a user who is not there, and
    // answers OK. The owner is examined during the call, because its visibility matters at that
    // moment and not afterwards.
    fw::testing::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
        texts << r.text;
        ownerShown = r.owner && r.owner->isVisible() &&
                     r.owner->windowTitle() == QStringLiteral("Lumeo-V" LUMEO_VERSION);
        return int(fw::IDOK);
    });
    WhileTheMainWindowRuns(app, [](const ControlById&) {});
    // The hook refers to locals of this test, so it is taken out before they go.
    fw::testing::SetMessageBoxHook({});
    // A list with exactly one text: a second box, or one for each bad line, would fail here.
    QCOMPARE(texts, QStringList{app.m_sendListProblems});
    QVERIFY(ownerShown);
    comm::SetReconnectByDefault(true);
}

QTEST_MAIN(AppCommandLineTest)
#include "app_cmdline_test.moc"
