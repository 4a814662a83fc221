/*
 * Turns the command line into settings and then runs the main dialog with them. ParseCommandLine
 * must come first: it checks the options in a fixed order, keeps the dialog's choices in this
 * object and hands port mappings, reconnection and capture settings straight to the comm layer. It
 * may also end the run, with exit code 0 for an answered request, 2 for a bad command line or an
 * unreadable send list, and 1 when the demo board does not start. InitInstance then installs the
 * services the dialog relies on, copies the stored choices into it and blocks until it closes.
 */
#include "ctavoapp.h"

#include "capture.h"
#include "cmdline.h"
#include "ctavodlg.h"
#include "demoboard.h"
#include "language.h"
#include "mscomm.h"
#include "netlog.h"
#include "portdevice.h"
#include "portmanager.h"
#include "portmap.h"
#include "porttable.h"
#include "quicklistfile.h"
#include "serialdevices.h"
#include "resource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

// Constructed before main runs, so construction must not rely on an application object.
CtavoApp theApp;

CtavoApp::CtavoApp() = default;

// *exitCode is written only when the result is false. A failure can come after earlier options
// were already stored, so the caller should exit then and not go on with this object.
bool CtavoApp::ParseCommandLine(const QStringList& arguments, int* exitCode)
{
    // The toolkit's own options are QApplication's to take, later.
    QStringList own, toolkit;
    // Drops the program name before sorting. The toolkit list is not used further here; taking
    // those options out keeps the parser below from refusing them as unknown.
    app::SplitToolkitOptions(arguments.mid(1), &own, &toolkit);
    // QCommandLineParser skips the first element as the program name, so one must be put back or
    // the first real option would be lost. The fallback covers an empty argument list.
    own.prepend(arguments.value(0, QStringLiteral("lumeo")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lumeo: a serial-port terminal for embedded boards.\n\n"
                       "Default port names:\n") +
        comm::PortMapDescription());
    parser.addHelpOption();
    parser.addVersionOption();
    // An option built with a value name as its last argument, like this one, requires a value;
    // those without one are plain switches. The objects stay in scope so that the checks below can
    // ask for them directly instead of repeating their names.
    QCommandLineOption port(QStringLiteral("port"),
                            QStringLiteral("Let port COMn (1 to 15) stand for the device PATH, "
                                           "for example --port COM3=/dev/pts/4, or for a serial server's port "
                                           "rfc2217://HOST:PORT or tcp://HOST:PORT. Repeatable, once per COMn."),
                            QStringLiteral("COMn=PATH"));
    parser.addOption(port);
    QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                 QStringLiteral("Print the serial devices present, with their COM numbers "
                                                "and who holds them, one tab-separated line each, and exit."));
    parser.addOption(listPorts);
    QCommandLineOption noReconnect(QStringLiteral("no-reconnect"),
                                   QStringLiteral("Leave the port closed when its device vanishes and "
                                                  "returns, instead of reopening it."));
    parser.addOption(noReconnect);
    QCommandLineOption log(QStringLiteral("log"),
                           QStringLiteral("Record every byte received to the file PATH, appending to it. "
                                          "PATH may hold strftime fields and %P for the COM name, "
                                          "expanded at each open; missing folders are created."),
                           QStringLiteral("PATH"));
    parser.addOption(log);
    QCommandLineOption timestamps(QStringLiteral("timestamps"),
                                  QStringLiteral("In the --log file, start each line with the local time "
                                                 "and mark each open, close, loss and reconnect, and each switch of recording or time stamps."));
    parser.addOption(timestamps);
    QCommandLineOption arrivalTimes(QStringLiteral("arrival-times"),
                                    QStringLiteral("Start with the receive area's gutter showing the local time "
                                                   "each line arrived (system menu 到达时间)."));
    parser.addOption(arrivalTimes);
    QCommandLineOption eventMarks(QStringLiteral("event-marks"),
                                  QStringLiteral("Start with the receive area marking each open, close, loss, "
                                                 "reconnect and switch of the display between its rows "
                                                 "(system menu 事件标记)."));
    parser.addOption(eventMarks);
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Try the program without hardware: start a simulated board "
                                           "and let COM15 stand for it."));
    QCommandLineOption demoPaced(QStringLiteral("demo-paced"),
                                 QStringLiteral("As --demo, with the board sending no faster than "
                                                "the port's baud rate."));
    parser.addOption(demo);
    parser.addOption(demoPaced);
    QCommandLineOption baud(QStringLiteral("baud"),
                            QStringLiteral("Start with the baud rate N selected, from %1 to %2; a rate "
                                           "the list lacks (921600, 250000, ...) is added to it.")
                                .arg(CtavoDlg::kMinBaudRate)
                                .arg(CtavoDlg::kMaxBaudRate),
                            QStringLiteral("N"));
    parser.addOption(baud);
    QCommandLineOption hexSend(QStringLiteral("hex-send"),
                               QStringLiteral("Read the send area as hex bytes: tokens of one or two "
                                              "hex digits (optionally after 0x) or even runs of digits, "
                                              "apart by spaces, tabs, line breaks or commas, "
                                              "for example \"0x1,0x2\" or \"0102FF\"."));
    parser.addOption(hexSend);
    QCommandLineOption lineEnd(QStringLiteral("line-end"),
                               QStringLiteral("Append END to every send, once or timed, text or hex: "
                                              "cr, lf or crlf. By default nothing is appended."),
                               QStringLiteral("END"));
    parser.addOption(lineEnd);
    QCommandLineOption sendList(QStringLiteral("send-list"),
                                QStringLiteral("Load the quick-send list from FILE, a text file of one entry "
                                               "per line (see the manual's SEND LIST FILE); bad lines are "
                                               "named and left out."),
                                QStringLiteral("FILE"));
    parser.addOption(sendList);
    QCommandLineOption colours(QStringLiteral("colours"),
                               QStringLiteral("Start with \"颜色转义\" on: SGR escape sequences (ESC [ ... m) "
                                              "colour the received text and take no room."));
    parser.addOption(colours);
    QCommandLineOption plot(QStringLiteral("plot"),
                            QStringLiteral("Open the window \"实时曲线\" at start: a live plot of the numbers in "
                                           "the received lines (see the manual's PLOT)."));
    parser.addOption(plot);
    // parse() only reports errors, while process() would print and exit by itself and needs an
    // application object. Unknown options and missing values are caught here, before any setting
    // is changed.
    if (!parser.parse(own)) {
        std::fprintf(stderr, "lumeo: 命令行有误（%s）\n", qPrintable(parser.errorText()));
        std::fprintf(stderr, "用法见“lumeo --help”。\n");
        *exitCode = 2;
        return false;
    }
    // Checked before the values are validated, so "--help --baud abc" still prints the help and
    // exits with 0.
    if (parser.isSet(QStringLiteral("help"))) {
        // The toolkit takes the name from an application object, and there
        // is none yet; without one it prints a placeholder.
        QString help = parser.helpText();
        help.replace(QLatin1String("<executable_name>"), QLatin1String("lumeo"));
        std::fputs(qPrintable(help), stdout);
        *exitCode = 0;
        return false;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("lumeo %s\n", qPrintable(QCoreApplication::applicationVersion()));
        *exitCode = 0;
        return false;
    }
    // The program takes no plain arguments. Words after "--" count as plain too, so "lumeo -- x"
    // is refused here.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "lumeo: 多余的参数“%s”\n", qPrintable(parser.positionalArguments().first()));
        *exitCode = 2;
        return false;
    }
    // When --baud is repeated, value() gives the last one. Without the option m_nBaud stays 0.
    if (parser.isSet(baud)) {
        const QString text = parser.value(baud);
        // An empty value has no characters for the loop to reject, so it is ruled out first. The
        // loop is needed because toLongLong alone would accept "+9600" or surrounding blanks.
        bool ok = !text.isEmpty();
        for (QChar c : text)
            ok = ok && c.isDigit();  // no sign, blank or hex
        // toLongLong clears ok when the number overflows, so an overlong run of digits is refused
        // too.
        const qint64 rate = ok ? text.toLongLong(&ok) : 0;
        // The range is checked in 64 bits, before the cast to qint32: 4294976896 is 2^32 + 9600
        // and would shrink to 9600 if cast first.
        if (!ok || rate < CtavoDlg::kMinBaudRate || rate > CtavoDlg::kMaxBaudRate) {
            std::fprintf(stderr, "lumeo: 波特率“%s”无效（须为 %d 到 %d 之间的整数）\n", qPrintable(text),
                         int(CtavoDlg::kMinBaudRate), int(CtavoDlg::kMaxBaudRate));
            *exitCode = 2;
            return false;
        }
        m_nBaud = qint32(rate);
    }
    QString mappingError;
    // Must precede both the port listing and the demo start below, which depend on the mappings
    // being in place.
    if (!comm::ParsePortMappings(parser.values(port), &mappingError)) {
        std::fprintf(stderr, "lumeo: %s\n", qPrintable(mappingError));
        *exitCode = 2;
        return false;
    }
    const QStringList lineEnds = parser.values(lineEnd);
    // A repeat is refused even when both values agree, unlike --baud, where the last one wins.
    if (lineEnds.size() > 1) {
        std::fprintf(stderr, "lumeo: 行尾指定了两次：“%s”和“%s”，请只保留一个\n",
                     qPrintable(lineEnds[0]), qPrintable(lineEnds[1]));
        *exitCode = 2;
        return false;
    }
    // Filled in a local first, so a bad line end leaves m_sendOptions as it was.
    SendOptions send;
    send.hex = parser.isSet(hexSend);
    // The emptiness test guards lineEnds[0]; with no --line-end, send keeps its default line end.
    if (!lineEnds.isEmpty() && !app::ParseLineEnd(lineEnds[0], &send.lineEnd)) {
        std::fprintf(stderr, "lumeo: 行尾“%s”无效，只能是“cr”、“lf”或“crlf”\n", qPrintable(lineEnds[0]));
        *exitCode = 2;
        return false;
    }
    m_sendOptions = send;
    const QStringList sendLists = parser.values(sendList);
    if (sendLists.size() > 1) {
        std::fprintf(stderr, "lumeo: 发送列表指定了两次：“%s”和“%s”，请只保留一个\n",
                     qPrintable(sendLists[0]), qPrintable(sendLists[1]));
        *exitCode = 2;
        return false;
    }
    // Fails only when the file cannot be read. Bad lines inside it still give true, and the start
    // goes on with the remaining entries.
    if (!sendLists.isEmpty() && !LoadSendList(sendLists[0])) {
        *exitCode = 2;
        return false;
    }
    // After the mappings, so that the COM column shows them.
    comm::SetReconnectByDefault(!parser.isSet(noReconnect));
    if (parser.isSet(log))
        comm::SetCapturePattern(parser.value(log));
    // Set whether or not --log was given, so --timestamps alone is accepted.
    comm::SetCaptureTimestamps(parser.isSet(timestamps));
    // Each switch sets the bit whose position is its ViewOption value, so the three combine with |
    // without disturbing each other. InitInstance passes the mask on to the dialog.
    m_viewOptions = (parser.isSet(arrivalTimes) ? 1u << unsigned(fw::ViewOption::ArrivalTimes) : 0u)
                    | (parser.isSet(eventMarks) ? 1u << unsigned(fw::ViewOption::EventMarks) : 0u)
                    | (parser.isSet(colours) ? 1u << unsigned(fw::ViewOption::ColourEscapes) : 0u);
    m_plot = parser.isSet(plot);
    // Comes after all the value checks, so "--list-ports --baud abc" is an error, and before the
    // demo, so adding --demo prints the table without starting a board.
    if (parser.isSet(listPorts)) {
        std::fputs(comm::FormatPortTable(comm::ListSerialDevices()).toLocal8Bit().constData(), stdout);
        *exitCode = 0;
        return false;
    }
    // After the mappings, so that the board has COM15 whatever --port said.
    if (parser.isSet(demo) || parser.isSet(demoPaced)) {
        QString error;
        // --demo-paced is enough by itself, and it wins when both are given.
        if (!demo::StartDemo(parser.isSet(demoPaced), &error)) {
            std::fprintf(stderr, "lumeo: 无法启动演示板（%s）\n", qPrintable(error));
            *exitCode = 1;
            return false;
        }
    }
    return true;
}

// Needs no window, as it runs while the command line is read: problems in single lines are put
// into m_sendListProblems for InitInstance to show later.
bool CtavoApp::LoadSendList(const QString& path)
{
    QuickListRead read;
    QString why;
    if (!LoadQuickListFile(path, &read, &why)) {
        std::fprintf(stderr, "lumeo: 无法读取发送列表“%s”（%s）\n", qPrintable(path), qPrintable(why));
        return false;
    }
    // The good entries are kept before the problems are looked at, so they survive whatever the
    // other lines held.
    m_sendList = read.entries;
    if (read.problems.isEmpty())
        return true;
    // Named on standard error for a start from a terminal or a script, and
    // in a box too: started from a desktop menu, nobody reads standard
    // error, and entries missing without a word would be a surprise.
    for (const QuickListProblem& p : read.problems)
        std::fprintf(stderr, "lumeo: 发送列表“%s”第 %d 行未载入：%s\n", qPrintable(path), p.line,
                     qPrintable(p.reason));
    // The box names the file without its folder, while standard error above gives the path as
    // typed. The count covers every bad line.
    m_sendListProblems = QStringLiteral("发送列表“%1”中有 %2 行未载入：\n%3")
                             .arg(QFileInfo(path).fileName())
                             .arg(read.problems.size())
                             .arg(DescribeQuickListProblems(read.problems, 20));
    return true;
}

// Needs a live application object, since it opens windows, and a ParseCommandLine that returned
// true.
bool CtavoApp::InitInstance()
{
    // The program speaks Chinese, and so do the toolkit's standard dialogs.
    fw::LoadToolkitTranslations(QStringLiteral("zh_CN"));
    InstallResources();
    // The hosted serial component must be known before any template names it.
    RegisterSerialControl();
    // "串口管理" asks the shell for the device manager: ours answers.
    InstallPortManager();
    InstallNetworkLog();
    // Lives on this stack frame for the whole run. Everything set on it below must be in place
    // before DoModal, which opens the window.
    CtavoDlg dlg;
    // 0 passes through when no --baud was given.
    dlg.m_nStartBaud = m_nBaud;
    dlg.m_sendOptions = m_sendOptions;
    dlg.m_nStartViewOptions = m_viewOptions;
    dlg.m_bStartPlot = m_plot;
    dlg.m_quickList.setEntries(m_sendList);
    // The zero timer cannot fire until an event loop runs, which here is DoModal's. The lambda may
    // hold dlg by reference because dlg outlives that loop; the text is copied.
    if (!m_sendListProblems.isEmpty()) {
        // From the dialog's own loop: the window shows first and owns the box.
        QTimer::singleShot(0, [&dlg, text = m_sendListProblems] {
            dlg.MessageBox(text, QStringLiteral("提醒你"), fw::MB_OK);
        });
    }
    // Blocks until the dialog is closed.
    dlg.DoModal();
    return false;
}
