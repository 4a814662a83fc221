// Every message the serial component produces for a user, made to happen
// for real (a UART-like terminal that has no 4-bit characters, a pty
// pulled away, a FIFO nobody reads, a full disk) and read as the user
// reads it: Chinese, the system's own reason only in parentheses.
#include "capture.h"
#include "devicemessage.h"
#include "ci.h"
#include "errors.h"
#include "holdertext.h"
#include "linesettings.h"
#include "onelanguage.h"
#include "portdevice.h"
#include "portmap.h"
#include "porttable.h"
#include "portprobe.h"
#include "ptypair.h"
#include "serialcontrol.h"
#include "settingstext.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// A terminal that is no pty slave: the component takes it for a UART.
const QString kUartLike = QStringLiteral("/dev/ptmx");

// Turns settings text such as "19200,n,4,1" into the struct that an open takes. The parser's
// verdict is dropped, so pass only text it accepts; a typing slip here would show up later as some
// other failure.
comm::LineSettings Line(const char* text)
{
    comm::LineSettings line;
    comm::ParseSettings(QString::fromLatin1(text), &line);
    return line;
}

// What the component's refusal says.
QString Refusal(const std::function<void()>& act)
{
    // Just fw::Error is turned into text. An exception of another type leaves this function and is
    // not mistaken for a message to the user.
    try {
        act();
    } catch (const fw::Error& e) {
        return e.message();
    }
    // Reached when `act` threw nothing. It contains none of the texts that rows ask for in
    // `mustHave`, so such a row fails instead of passing on a refusal that never came.
    return QStringLiteral("(nothing refused)");
}

// Tries a real open on a device that lives for this call alone and returns the refusal in the
// user's words. An open that succeeds yields "(opened)", which fails any row with a `mustHave`
// text.
QString OpenRefusal(const QString& path, const char* line)
{
    comm::PortDevice device;
    comm::DeviceError error;
    // The condition runs first, so `error` is already filled in when DeviceMessage reads it.
    return device.open(path, Line(line), &error) ? QStringLiteral("(opened)") : comm::DeviceMessage(error);
}

QString SettingsError(const char* text)
{
    QString error;
    // Null is passed for the parsed settings because just the error text matters here. If `error`
    // is still empty afterwards, the "no message" check in speaksOneLanguage fails the row.
    comm::ParseSettings(QString::fromLatin1(text), nullptr, &error);
    return error;
}

// Runs the --port arguments through the parser and keeps the error text alone; the mappings it
// returns are dropped.
QString MappingError(const QStringList& args)
{
    QString error;
    comm::ParsePortMappings(args, &error);
    return error;
}

// The report a capture gives when it stops, for `pattern` with `data`.
QString CaptureReport(const QString& pattern, const QByteArray& data)
{
    // The pattern is set for the whole component, not for one capture, so it has to be in place
    // before begin() and is cleared again at the end.
    comm::SetCapturePattern(pattern);
    // `report` and `m` stand outside the block so that they outlive the capture: its failed signal
    // may still call the lambda while the capture is being ended and destroyed.
    QString report;
    std::mutex m;
    {
        comm::Capture capture;
        // A direct connection runs the lambda on whichever thread emits. A queued call would be
        // lost, since no event loop runs here before the capture is destroyed. The lock covers a
        // signal that comes from another thread.
        QObject::connect(&capture, &comm::Capture::failed, &capture, [&](const comm::CaptureError& why) {
            std::lock_guard<std::mutex> lock(m);
            report = comm::CaptureMessage(why);
        }, Qt::DirectConnection);
        capture.begin(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("9600,n,8,1"),
                      comm::Capture::Marker::Open);
        capture.record(data);
        capture.end(comm::Capture::Marker::Close);
    }
    // Without this, a later row would inherit a path such as /dev/full as its capture pattern.
    comm::SetCapturePattern({});
    return report;
}

// One way to bring about a message. `message` is a function, so building the table opens no device
// and writes no file; the work happens when the test calls it for its own row.
struct Row {
    const char* name;
    std::function<QString()> message;
    QString mustHave;  // shows that it is the message meant, where it adds to the rule
    // Set for rows that need kUartLike to pass as a UART. speaksOneLanguage probes for that first
    // and does not run the row where the probe fails.
    bool uartLike = false;
};

// Called once to name the rows and again for each row that runs. Rows are found by index, so the
// list must come out in the same order each time.
QList<Row> Rows()
{
    const QString enoent = qt_error_string(ENOENT);
    return {
        {"UART refuses 4 data bits", [] { return OpenRefusal(kUartLike, "19200,n,4,1"); },
         QStringLiteral("无法以“19200,n,4,1”打开串口 /dev/ptmx："), true},
        {"UART refuses 1.5 stop bits", [] { return OpenRefusal(kUartLike, "19200,n,8,1.5"); },
         QStringLiteral("“19200,n,8,1.5”"), true},
        // A pty keeps 8 data bits without parity whatever it is asked.
        {"UART driver keeps its own line", [] { return OpenRefusal(kUartLike, "19200,e,7,1"); },
         QStringLiteral("串口驱动"), true},
        {"settings refused on the open UART",
         [] {
             // Port 9 is mapped to the path for the whole process; cleanup() takes the mapping
             // back after the row.
             comm::SetPortPath(9, kUartLike);
             SerialControl control;
             control.setCommPort(9);
             control.setSettings(QStringLiteral("19200,n,8,1"));
             // The port is opened with 8 data bits first, so that the refusal caught next comes
             // from changing the settings on an open line and not from the open itself. An error
             // thrown here is outside Refusal and is not taken for the expected message.
             control.setPortOpen(true);
             return Refusal([&] { control.setSettings(QStringLiteral("19200,n,4,1")); });
         },
         QStringLiteral("“19200,n,4,1”"), true},
        {"no such device", [] { return OpenRefusal(QStringLiteral("/nonexistent/ttyX"), "9600,n,8,1"); },
         QStringLiteral("（%1）").arg(enoent)},
        {"no terminal", [] { return OpenRefusal(QStringLiteral("/dev/null"), "9600,n,8,1"); },
         QStringLiteral("（%1）").arg(qt_error_string(ENOTTY))},
        {"no device for the port", [] { return OpenRefusal(QString(), "9600,n,8,1"); }, {}},
        {"held by flock",
         [] {
             Pty pty;
             // A flock belongs to the open file description, so this second descriptor conflicts
             // with the component's own even within one process. O_NOCTTY keeps the pty from
             // becoming the test's controlling terminal.
             const int other = ::open(QFile::encodeName(pty.path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ::flock(other, LOCK_EX);
             // Taken while `other` is still open, because closing that descriptor drops the lock
             // and the open would no longer be refused.
             const QString reason = OpenRefusal(pty.path, "9600,n,8,1");
             ::close(other);
             return reason;
         },
         QStringLiteral("（flock：")},
        {"settings: fields", [] { return SettingsError("19200,n,8"); }, {}},
        {"settings: baud", [] { return SettingsError("fast,n,8,1"); }, QStringLiteral("“fast”")},
        {"settings: parity", [] { return SettingsError("19200,x,8,1"); }, {}},
        {"settings: data bits", [] { return SettingsError("19200,n,9,1"); }, {}},
        {"settings: stop bits", [] { return SettingsError("19200,n,8,3"); }, {}},
        {"send while closed",
         [] {
             SerialControl control;
             return Refusal([&] { control.output(QStringLiteral("x")); });
         },
         {}},
        {"send after the device went",
         [] {
             Pty pty;
             comm::SetPortPath(9, pty.path);
             SerialControl control;
             control.setCommPort(9);
             control.setPortOpen(true);
             QString refusal;
             // Between the loss and the close that follows it.
             QObject::connect(control.device(), &comm::PortDevice::vanished, &control, [&] {
                 refusal = Refusal([&] { control.output(QStringLiteral("x")); });
             });
             pty.HangUp();
             // The loss arrives through the event loop, so events are pumped until the handler has
             // stored a refusal. After 10 seconds without one, the text stays empty and the row
             // fails with "no message".
             QDeadlineTimer deadline(10000);
             while (refusal.isEmpty() && !deadline.hasExpired())
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             return refusal;
         },
         QStringLiteral("设备已断开（")},
        {"device write while closed",
         [] {
             comm::PortDevice device;
             comm::DeviceError error;
             device.write("x", &error);
             return comm::DeviceMessage(error);
         },
         {}},
        {"bad port number", [] { return Refusal([] { SerialControl().setCommPort(99); }); }, {}},
        {"bad InBufferSize", [] { return Refusal([] { SerialControl().setInBufferSize(0); }); }, {}},
        {"bad OutBufferSize", [] { return Refusal([] { SerialControl().setOutBufferSize(0); }); }, {}},
        {"bad InputLen", [] { return Refusal([] { SerialControl().setInputLen(-1); }); }, {}},
        {"bad InputMode", [] { return Refusal([] { SerialControl().setInputMode(7); }); }, {}},
        {"bad RThreshold", [] { return Refusal([] { SerialControl().setRThreshold(-1); }); }, {}},
        {"bad settings property", [] { return Refusal([] { SerialControl().setSettings(QStringLiteral("x")); }); }, {}},
        {"capture FIFO without a reader",
         [] {
             // The folder is removed when `dir` goes out of scope, which is after CaptureReport
             // has finished with the FIFO.
             QTemporaryDir dir;
             const QString fifo = dir.filePath(QStringLiteral("nobody.log"));
             ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
             return CaptureReport(fifo, "x");
         },
         QStringLiteral("（%1）").arg(qt_error_string(ENXIO))},
        {"capture on a full disk", [] { return CaptureReport(QStringLiteral("/dev/full"), "x\n"); },
         QStringLiteral("（%1）").arg(qt_error_string(ENOSPC))},
        {"capture folder impossible", [] { return CaptureReport(QStringLiteral("/dev/null/logs/x.log"), "x"); }, {}},
        {"--port malformed", [] { return MappingError({QStringLiteral("COM3")}); }, {}},
        {"--port out of range", [] { return MappingError({QStringLiteral("COM16=/dev/x")}); }, {}},
        {"--port without a path", [] { return MappingError({QStringLiteral("COM3=")}); }, {}},
        {"--port twice",
         [] { return MappingError({QStringLiteral("COM3=/dev/a"), QStringLiteral("com03=/dev/b")}); },
         QStringLiteral("COM3")},
        {"port table note: not permitted",
         [] {
             comm::SerialDevice d;
             d.path = QStringLiteral("/dev/ttyUSB0");
             d.state = comm::PortState::NotPermitted;
             d.permitted = false;
             d.group = QStringLiteral("dialout");
             d.groupMayUse = true;
             return comm::FormatPortTable({d}).split(u'\n').value(1).split(u'\t').last();
         },
         QStringLiteral("dialout")},
        {"port table note: owner only and unchecked",
         [] {
             // Unlike the row above, this one leaves `path` and `groupMayUse` unset and adds a
             // count of 3 in `unreadable`, to get the other wording of the note.
             comm::SerialDevice d;
             d.state = comm::PortState::PossiblyBusy;
             d.permitted = false;
             d.group = QStringLiteral("tty");
             d.unreadable = 3;
             return comm::FormatPortTable({d}).split(u'\n').value(1).split(u'\t').last();
         },
         {}},
        {"holder without a name", [] { return comm::DescribeHolder({812, {}, comm::HoldKind::LockFile, {}}); }, {}},
    };
}

} // namespace

// Four data-driven tests. The first provokes messages and checks their language and a key phrase;
// the next two build error values by hand and compare the full wording; the last feeds the
// language checker known good and bad texts.
class MessagesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row, also when a check has returned early. Rows that map
    // port 9 to a pty would otherwise leave it pointing at a terminal that no longer exists.
    void cleanup() { comm::ResetPortPaths(); }

    void speaksOneLanguage_data()
    {
        QTest::addColumn<int>("row");
        const QList<Row> rows = Rows();
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].name) << i;
    }
    void speaksOneLanguage()
    {
        QFETCH(int, row);
        // A copy, because the list returned by Rows() is gone at the end of this statement.
        const Row r = Rows()[row];
        if (r.uartLike && !comm::ProbePath(kUartLike)) {
            LUMEO_CANNOT_RUN("no terminal here that the component takes for a UART");
        }
        const QString message = r.message();
        QVERIFY2(!message.isEmpty(), "no message");
        // Check returns the fault it found, or an empty string when the message keeps the rule, so
        // its result doubles as the failure text.
        const QString broken = onelanguage::Check(message);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        // An empty `mustHave` is contained in every string, so rows without one are held to the
        // language rule alone.
        QVERIFY2(message.contains(r.mustHave), qPrintable(message));
    }

    // Each kind of device failure in words, exactly as the user reads it.
    void deviceErrorsInWords_data()
    {
        using K = comm::DeviceError::Kind;
        QTest::addColumn<comm::DeviceError>("error");
        QTest::addColumn<QString>("text");
        const QString tty = QStringLiteral("/dev/ttyUSB0");
        auto of = [&](K kind, int err = 0) { return comm::DeviceError::Of(kind, tty, err); };
        // Takes the error by value, lets `set` fill in further fields and returns the result, so
        // that each row stays a single expression.
        auto with = [](comm::DeviceError e, const std::function<void(comm::DeviceError&)>& set) {
            set(e);
            return e;
        };
        const comm::Holder minicom{812, QStringLiteral("minicom"), comm::HoldKind::OpenDescriptor, {}};
        // With neither a PID nor a name, this holder is shown as 未知进程.
        const comm::Holder unknown{0, {}, comm::HoldKind::OtherLock, {}};
        const QString eacces = qt_error_string(EACCES), again = qt_error_string(EWOULDBLOCK);

        QTest::newRow("no device") << of(K::NoDevice) << QStringLiteral("无法打开串口：该端口没有对应的设备");
        QTest::newRow("not found") << of(K::NotFound, ENOENT)
                                   << QStringLiteral("无法打开串口 /dev/ttyUSB0（%1）").arg(qt_error_string(ENOENT));
        QTest::newRow("no permission") << of(K::NoPermission, EACCES)
                                       << QStringLiteral("无法打开串口 /dev/ttyUSB0（%1）").arg(eacces);
        QTest::newRow("open failed, the library's words")
            << with(of(K::OpenFailed), [](auto& e) { e.system = QStringLiteral("Unknown error"); })
            << QStringLiteral("无法打开串口 /dev/ttyUSB0（Unknown error）");
        QTest::newRow("no terminal") << of(K::NotATty, ENOTTY)
                                     << QStringLiteral("/dev/ttyUSB0 不是串口设备（%1）").arg(qt_error_string(ENOTTY));
        QTest::newRow("lock file")
            << with(of(K::LockFileHeld), [](auto& e) { e.lockFile = QStringLiteral("/run/lock/LCK..ttyUSB0"); e.pid = 812; })
            << QStringLiteral("串口 /dev/ttyUSB0 正被其他程序使用：锁文件 /run/lock/LCK..ttyUSB0 属于进程 812");
        QTest::newRow("flock") << of(K::FlockHeld, EWOULDBLOCK)
                               << QStringLiteral("串口 /dev/ttyUSB0 正被其他程序使用（flock：%1）").arg(again);
        QTest::newRow("flock, holders named")
            << with(of(K::FlockHeld, EWOULDBLOCK), [&](auto& e) { e.holders = {minicom}; })
            << QStringLiteral("串口 /dev/ttyUSB0 正被其他程序使用（flock：%1）（minicom (PID 812)）").arg(again);
        QTest::newRow("permission, holders named")
            << with(of(K::NoPermission, EACCES), [&](auto& e) { e.holders = {minicom, unknown}; })
            << QStringLiteral("无法打开串口 /dev/ttyUSB0（%1）（minicom (PID 812), 未知进程）").arg(eacces);
        // The same holder listed twice is named once: three entries give "minicom (PID 812),
        // 未知进程".
        QTest::newRow("busy")
            << with(of(K::Busy), [&](auto& e) { e.holders = {minicom, minicom, unknown}; })
            << QStringLiteral("串口 /dev/ttyUSB0 正被其他程序使用：minicom (PID 812), 未知进程");
        QTest::newRow("data bits, at an open")
            << with(of(K::DataBitsUnsupported), [](auto& e) { e.dataBits = 4; e.settings = QStringLiteral("19200,n,4,1"); })
            << QStringLiteral("无法以“19200,n,4,1”打开串口 /dev/ttyUSB0：串口不支持 4 个数据位");
        // Neither path nor settings are given, so the bare reason is expected. The row above fills
        // in both and gets the "无法以…打开串口" lead in front of its reason.
        QTest::newRow("stop bits, on the open line")
            << comm::DeviceError::Of(K::StopBitsUnsupported) << QStringLiteral("1.5 个停止位只能用于 5 个数据位");
        QTest::newRow("driver refused, at an open")
            << with(of(K::SettingRefused), [](auto& e) { e.system = QStringLiteral("Unsupported operation"); e.settings = QStringLiteral("300,m,7,2"); })
            << QStringLiteral("无法以“300,m,7,2”打开串口 /dev/ttyUSB0：串口驱动拒绝了这些参数（Unsupported operation）");
        QTest::newRow("rate refused, at an open")
            << with(of(K::BaudRateRefused), [](auto& e) { e.baud = 1234567; e.system = QStringLiteral("Invalid argument"); e.settings = QStringLiteral("1234567,n,8,1"); })
            << QStringLiteral("无法以“1234567,n,8,1”打开串口 /dev/ttyUSB0：串口驱动不支持波特率 1234567（Invalid argument）");
        // Here the reason comes from the error number; in the row above it comes from the text in
        // `system`.
        QTest::newRow("rate refused, on the open line")
            << with(of(K::BaudRateRefused, EINVAL), [](auto& e) { e.baud = 3000000; })
            << QStringLiteral("串口驱动不支持波特率 3000000（%1）").arg(qt_error_string(EINVAL));
        QTest::newRow("line unreadable") << comm::DeviceError::Of(K::SettingUnreadable, {}, EIO)
                                         << QStringLiteral("无法读回串口参数（%1）").arg(qt_error_string(EIO));
        QTest::newRow("line not taken") << comm::DeviceError::Of(K::SettingNotTaken)
                                        << QStringLiteral("串口驱动没有采用这些参数");
        QTest::newRow("not open") << comm::DeviceError::Of(K::NotOpen) << QStringLiteral("串口未打开");
        QTest::newRow("output full") << with(of(K::OutputFull), [](auto& e) { e.waiting = 1048576; })
                                     << QStringLiteral("已有 1048576 字节等待发送");
        QTest::newRow("write failed")
            << with(of(K::WriteFailed), [](auto& e) { e.system = QStringLiteral("Resource temporarily unavailable"); })
            << QStringLiteral("写入串口失败（Resource temporarily unavailable）");
        // Error number 0 with no library text stands for end of file and has its own words. The
        // next two rows show the reason taken from EIO and from `system`.
        QTest::newRow("unplugged: end of file") << of(K::Unplugged, 0) << QStringLiteral("设备已断开（读到文件末尾）");
        QTest::newRow("unplugged: read error") << of(K::Unplugged, EIO)
                                               << QStringLiteral("设备已断开（%1）").arg(qt_error_string(EIO));
        QTest::newRow("unplugged: the library's words")
            << with(of(K::Unplugged), [](auto& e) { e.system = QStringLiteral("Input/output error"); })
            << QStringLiteral("设备已断开（Input/output error）");
        // ENOTTY is passed in, yet the expected text has no reason in parentheses.
        QTest::newRow("not supported") << of(K::NotSupported, ENOTTY) << QStringLiteral("串口 /dev/ttyUSB0 不支持该操作");
        QTest::newRow("timed out") << of(K::TimedOut) << QStringLiteral("打开串口 /dev/ttyUSB0 超时");
    }
    void deviceErrorsInWords()
    {
        QFETCH(comm::DeviceError, error);
        QFETCH(QString, text);
        QCOMPARE(comm::DeviceMessage(error), text);
    }

    // Why recording stopped, in words, exactly as the box shows it.
    void captureErrorsInWords_data()
    {
        using K = comm::CaptureError::Kind;
        QTest::addColumn<comm::CaptureError>("error");
        QTest::addColumn<QString>("text");
        const QString log = QStringLiteral("/home/u/COM3.log");
        QTest::newRow("folder") << comm::CaptureError{K::FolderFailed, QStringLiteral("/dev/null/logs")}
                                << QStringLiteral("无法创建记录文件的文件夹 /dev/null/logs，记录已停止。");
        QTest::newRow("open") << comm::CaptureError{K::OpenFailed, log, ENXIO}
                              << QStringLiteral("无法打开记录文件 /home/u/COM3.log（%1），记录已停止。").arg(qt_error_string(ENXIO));
        QTest::newRow("stalled") << comm::CaptureError{K::Stalled, log}
                                 << QStringLiteral("记录文件 /home/u/COM3.log 写入停滞，记录已停止；尚未写入的数据已丢弃。");
        // The 0 is the error number, unused in this text, and 64 is the limit, printed as MiB
        // without conversion.
        QTest::newRow("too slow") << comm::CaptureError{K::TooSlow, log, 0, 64}
                                  << QStringLiteral("记录文件 /home/u/COM3.log 写得不够快（待写的数据超过 64 MiB），记录已停止；接收照常进行。");
        QTest::newRow("write") << comm::CaptureError{K::WriteFailed, log, ENOSPC}
                               << QStringLiteral("无法写入记录文件 /home/u/COM3.log（%1），记录已停止；接收照常进行。").arg(qt_error_string(ENOSPC));
    }
    void captureErrorsInWords()
    {
        QFETCH(comm::CaptureError, error);
        QFETCH(QString, text);
        QCOMPARE(comm::CaptureMessage(error), text);
    }

    // The checker itself: the faults it is there to catch.
    void checkerCatchesMixedLanguage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("holds");
        QTest::newRow("reason after a colon") << QStringLiteral("无法打开串口 /dev/ttyS0：No such file or directory") << false;
        QTest::newRow("English sentence") << QStringLiteral("4 data bits are not supported") << false;
        QTest::newRow("English inside Chinese") << QStringLiteral("无法以“19200,n,4,1”打开串口 /dev/ttyS0: 4 data bits are not supported") << false;
        QTest::newRow("reason in parentheses") << QStringLiteral("无法打开串口 /dev/ttyS0（No such file or directory）") << true;
        QTest::newRow("names and quotes") << QStringLiteral("端口 COM3 指定了两次：“COM3=/dev/a”和“COM3=/dev/b”") << true;
    }
    void checkerCatchesMixedLanguage()
    {
        QFETCH(QString, message);
        QFETCH(bool, holds);
        // `holds` is true for messages the checker must accept. The same English reason fails
        // after a colon and passes inside full-width parentheses, so both directions of the rule
        // are covered.
        QCOMPARE(onelanguage::Check(message).isEmpty(), holds);
    }
};

QTEST_MAIN(MessagesTest)
#include "comm_messages.moc"
