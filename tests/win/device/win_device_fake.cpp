// The Windows backend over a Win32 seam of the test's own, for what Wine
// cannot show: a port another program holds, modem lines, WM_DEVICECHANGE
// (the monitor's real window, the message sent by the test), SetupAPI's
// instance paths and the return of a device by them, a driver that fails
// a read. The state machine (portdevice.h) and the device list run
// unchanged over it.
#include "capture.h"
#include "dcb.h"
#include "devicemessage.h"
#include "fakewinapi.h"
#include "holders.h"
#include "monitor.h"
#include "platform.h"
#include "portdevice.h"
#include "portmap.h"
#include "portprobe.h"
#include "serialdevices.h"

#include <QSignalSpy>
#include <QtTest>

#include <dbt.h>
#include <initguid.h>
#include <winioctl.h>

#include <thread>

using comm::DeviceError;
using comm::LineSettings;
using Kind = comm::DeviceError::Kind;

// Lets LineSettings be a data column, which addColumn and QFETCH look up through Qt's meta-type
// system. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(comm::LineSettings)

namespace {

// The last part of the path is the adapter's serial number. Several tests give this same path to
// different COM numbers to say that it is the same device.
const QString kFtdi = QStringLiteral("USB\\VID_0403&PID_6001\\A50285BI");

// Opens through the platform, below PortDevice, for tests of the port itself without the state
// machine. The result is null when the open fails; `error`, if given, is set either way.
std::unique_ptr<comm::PlatformPort> OpenPort(const QString& path, DeviceError* error = nullptr)
{
    DeviceError why;
    bool claimed = false;
    auto port = comm::CurrentPlatform().open(path, LineSettings(), QDeadlineTimer(5000), &why, &claimed);
    if (error)
        *error = why;
    return port;
}

// What reaches the monitor's window when a device comes or goes.
void SendDeviceChange(HWND window, WPARAM event, DWORD type, const GUID& cls = GUID_DEVINTERFACE_COMPORT)
{
    // The structure begins with the size, type and reserved fields common to the broadcast
    // headers, so it also serves for the port and volume rows, where the type alone matters to the
    // test.
    DEV_BROADCAST_DEVICEINTERFACE_W b = {};
    b.dbcc_size = sizeof b;
    b.dbcc_devicetype = type;
    b.dbcc_classguid = cls;
    // DBT_DEVNODES_CHANGED carries no data, hence the null. SendMessageW returns after the window
    // has handled the message, so pointing it at a local is fine.
    SendMessageW(window, WM_DEVICECHANGE, event, event == DBT_DEVNODES_CHANGED ? 0 : reinterpret_cast<LPARAM>(&b));
}

} // namespace

// Most tests follow one pattern: make a FakeWinApi, add ports to it, open one through the platform
// or a PortDevice, disturb it through the fake, then check both what the backend reports and which
// Win32 calls the fake recorded. Events that pass between threads are awaited with QTRY macros
// rather than fixed sleeps.
class TestWinDeviceFake : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. The map from COM numbers to paths is
    // process-wide, so a mapping made by one test would otherwise show up in the device list of
    // the next.
    void init() { comm::ResetPortPaths(); }

    // ---- claims and refusals

    void openRefusalsSayWhatTheSystemMeant_data()
    {
        // `code` is what CreateFileW fails with. `kind` is needed beside `message` because a
        // missing port and a driver failure share their text and differ in kind only.
        QTest::addColumn<DWORD>("code");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such port") << DWORD(ERROR_FILE_NOT_FOUND) << Kind::NotFound << QStringLiteral("无法打开串口");
        QTest::newRow("held by another program")
            << DWORD(ERROR_ACCESS_DENIED) << Kind::Busy << QStringLiteral("正被其他程序使用（Windows 不告知是哪一个）");
        QTest::newRow("shared refused") << DWORD(ERROR_SHARING_VIOLATION) << Kind::Busy
                                        << QStringLiteral("正被其他程序使用（Windows 不告知是哪一个）");
        QTest::newRow("driver failure") << DWORD(ERROR_GEN_FAILURE) << Kind::OpenFailed
                                        << QStringLiteral("无法打开串口");
    }
    void openRefusalsSayWhatTheSystemMeant()
    {
        QFETCH(DWORD, code);
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        FakeWinApi api;
        // The port is present, so the fake gets as far as `openError` and fails the open with
        // exactly this code. The probe and the later PortDevice open must both turn it into the
        // same kind.
        api.add(QStringLiteral("COM35")).openError = code;
        const QString path = QStringLiteral("\\\\.\\COM35");
        DeviceError probe;
        QVERIFY(!comm::ProbePath(path, &probe));
        QCOMPARE(probe.kind, kind);
        QVERIFY2(comm::DeviceMessage(probe).contains(message), qPrintable(comm::DeviceMessage(probe)));
        if (kind == Kind::Busy) {
            // Busy comes with one holder entry even though nobody can be named: pid 0 stands for a
            // holder that is not known, and the entry is what makes busy() true.
            QCOMPARE(probe.holders.size(), 1);
            QCOMPARE(probe.holders[0].pid, 0);
            QVERIFY(probe.busy());
        } else if (kind == Kind::OpenFailed) {
            QVERIFY(!probe.system.isEmpty());  // the system's own words
        }
        // The exclusive, overlapped open in the \\?\ form.
        QCOMPARE(api.opened().value(0), QStringLiteral("\\\\?\\COM35"));

        comm::PortDevice dev;
        DeviceError open;
        QVERIFY(!dev.open(path, LineSettings(), &open));
        QCOMPARE(open.kind, kind);
    }

    // Windows names no holder: a port held elsewhere is busy with one that
    // is not known, this program's own port is its own, and the list says
    // which.
    void aSecondOpenIsRefusedAsBusy()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM3"), kFtdi);
        const QString cp210x = QStringLiteral("USB\\VID_10C4&PID_EA60\\0001");
        // COM4 is refused with ERROR_ACCESS_DENIED as long as this flag is set, while COM3 is free
        // until this test opens it itself.
        api.add(QStringLiteral("COM4"), cp210x).heldElsewhere = true;
        const QString own = QStringLiteral("\\\\.\\COM3");
        const QString other = QStringLiteral("\\\\.\\COM4");

        comm::PortDevice first;
        DeviceError error;
        QVERIFY(first.open(own, LineSettings(), &error));
        // The refusal is the same Busy as for a foreign program; what differs is the holder, which
        // here is this process's own pid instead of 0.
        comm::PortDevice second;
        QVERIFY(!second.open(own, LineSettings(), &error));
        QCOMPARE(error.kind, Kind::Busy);
        QCOMPARE(error.holders.value(0).pid, qint64(GetCurrentProcessId()));  // ourselves
        QVERIFY(comm::FindDeviceUse(own).own);
        QVERIFY(!comm::FindDeviceUse(own).busy());

        // The look opens nothing (an open may reset a board): a port
        // nobody here tried is not known to be held.
        QVERIFY(!comm::FindDeviceUse(other).busy());
        for (const comm::SerialDevice& d : comm::ListSerialDevices()) {
            if (d.path == other) {
                QCOMPARE(comm::StateText(d), QStringLiteral("未打开"));
                QVERIFY(comm::StateHint(d).contains(QStringLiteral("只在打开端口时")));
            }
        }
        // The fake notes refused opens as well, so the absence of COM4 proves that neither
        // FindDeviceUse() nor the listing tried it. The open that follows is the first attempt.
        QVERIFY(!api.opened().contains(QStringLiteral("\\\\?\\COM4")));
        comm::PortDevice third;
        QVERIFY(!third.open(other, LineSettings(), &error));
        QCOMPARE(error.kind, Kind::Busy);

        // After the failed open the port counts as busy without another look: the refusal itself
        // is the only source of this knowledge, so it has to be remembered.
        const comm::DeviceUse use = comm::FindDeviceUse(other);
        QVERIFY(use.busy());
        QVERIFY(!use.own);
        QCOMPARE(use.others.value(0).pid, 0);
        QVERIFY(use.others.value(0).name.isEmpty());

        const QList<comm::SerialDevice> list = comm::ListSerialDevices();
        QCOMPARE(list.size(), 2);
        for (const comm::SerialDevice& d : list) {
            if (d.path == own) {
                QCOMPARE(d.state, comm::PortState::Own);
                QCOMPARE(comm::StateText(d), QStringLiteral("本程序已打开"));
            } else {
                QCOMPARE(d.path, other);
                QCOMPARE(d.state, comm::PortState::Busy);
                QCOMPARE(comm::StateText(d), QStringLiteral("被其他程序占用（Windows 不告知是哪一个）"));
            }
        }

        // Closing must free the port on both levels: the probe's exclusive open succeeds again,
        // and the port is no longer reported as this program's own.
        first.close();
        QVERIFY(comm::ProbePath(own));
        QVERIFY(!comm::FindDeviceUse(own).own);

        // Let go by the other program: the next open tells, and the list
        // says so without opening it again.
        api.add(QStringLiteral("COM4"), cp210x).heldElsewhere = false;
        QVERIFY(comm::ProbePath(other));
        // Counted after the successful probe. The same count after FindDeviceUse() shows that the
        // busy mark was dropped by that probe and not by one more open.
        const int opens = api.opened().size();
        QVERIFY(!comm::FindDeviceUse(other).busy());
        QCOMPARE(api.opened().size(), opens);
    }

    void lockFilesAreNoThingOnWindows()
    {
        // Lock files are the Unix way of claiming a serial port. Here there is no candidate path
        // to look at, and owner 0 means nobody.
        QVERIFY(comm::LockFileCandidates(QStringLiteral("\\\\.\\COM3")).isEmpty());
        QCOMPARE(comm::LockFileOwner(QStringLiteral("\\\\.\\COM3")), 0);
    }

    // ---- the device list

    void theListTellsWhatTheDeviceManagerKnows()
    {
        FakeWinApi api;
        FakeWinApi::Device& ftdi = api.add(QStringLiteral("COM3"), kFtdi);
        // The fields are filled in before the next add(), which may move the entry this reference
        // points to.
        ftdi.friendlyName = QStringLiteral("USB Serial Port (COM3)");
        ftdi.manufacturer = QStringLiteral("FTDI");
        ftdi.service = QStringLiteral("FTDIBUS");
        // The form used by FTDI's own bus driver: the parts are joined with '+' instead of '&',
        // and the serial number stands in the middle section, before \0000.
        api.add(QStringLiteral("COM4"), QStringLiteral("FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000"));
        api.add(QStringLiteral("COM5"), QStringLiteral("USB\\VID_2341&PID_0043&MI_00\\6&2F3B1E&0&0000"));
        api.add(QStringLiteral("COM1"), QStringLiteral("ACPI\\PNP0501\\1")).service = QStringLiteral("Serial");
        // The last section holds '&', the mark of an ID that Windows made up for a device without
        // a serial number. It must not be shown as one.
        api.add(QStringLiteral("COM6"), QStringLiteral("USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&2"));
        api.add(QStringLiteral("COM7"), QStringLiteral("USB\\VID_10C4&PID_EA60\\0001")).present = false;

        // Looked up by path, because the fake lists its ports in hash order.
        QHash<QString, comm::SerialDevice> byPath;
        for (const comm::SerialDevice& d : comm::ListSerialDevices())
            byPath.insert(d.path, d);
        QCOMPARE(byPath.size(), 5);  // COM7 is not present

        const comm::SerialDevice com3 = byPath.value(QStringLiteral("\\\\.\\COM3"));
        QCOMPARE(com3.usbId, QStringLiteral("0403:6001"));
        QCOMPARE(com3.serialNumber, QStringLiteral("A50285BI"));
        QCOMPARE(com3.product, QStringLiteral("USB Serial Port (COM3)"));
        QCOMPARE(com3.manufacturer, QStringLiteral("FTDI"));
        QCOMPARE(com3.driver, QStringLiteral("FTDIBUS"));
        // With the port map reset, COM3 is reached through number 3, its own.
        QCOMPARE(com3.ports, QList<int>{3});
        QCOMPARE(com3.state, comm::PortState::Free);
        QVERIFY(com3.permitted);

        const comm::SerialDevice com4 = byPath.value(QStringLiteral("\\\\.\\COM4"));
        QCOMPARE(com4.usbId, QStringLiteral("0403:6015"));
        QCOMPARE(com4.serialNumber, QStringLiteral("DN01ABCDA"));
        const comm::SerialDevice com5 = byPath.value(QStringLiteral("\\\\.\\COM5"));
        QCOMPARE(com5.usbId, QStringLiteral("2341:0043"));
        QVERIFY(com5.serialNumber.isEmpty());  // an interface: its parent has the number
        const comm::SerialDevice com6 = byPath.value(QStringLiteral("\\\\.\\COM6"));
        // The path spells the vendor 1A86; the ID is expected in lower case.
        QCOMPARE(com6.usbId, QStringLiteral("1a86:7523"));
        QVERIFY(com6.serialNumber.isEmpty());  // made up by the system
        const comm::SerialDevice com1 = byPath.value(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(com1.usbId.isEmpty());
        QCOMPARE(com1.driver, QStringLiteral("Serial"));
    }

    // A port the device manager does not list (a pty Wine maps, a
    // virtual port) is there through the COM number that maps it.
    void anUnlistedMappedPortIsListedThroughItsNumber()
    {
        FakeWinApi api;
        // Without an instance ID, PresentComPorts() leaves COM32 out, so the mapping from number 5
        // is the one way to find it. COM33 is mapped too but was not added to the fake, so the
        // list must hold one entry, not two.
        api.add(QStringLiteral("COM32"));
        QVERIFY(comm::SetPortPath(5, QStringLiteral("\\\\.\\COM32")));
        QVERIFY(comm::SetPortPath(6, QStringLiteral("\\\\.\\COM33")));  // nothing there
        const QList<comm::SerialDevice> list = comm::ListSerialDevices();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].path, QStringLiteral("\\\\.\\COM32"));
        QCOMPARE(list[0].ports, QList<int>{5});
    }

    // ---- the line

    void theDcbIsMadeFromTheLine_data()
    {
        // One column for the line asked for, the others for the DCB fields it must turn into. The
        // enum values are widened to int so that a mismatch prints as a number.
        QTest::addColumn<LineSettings>("line");
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<int>("rtsControl");
        QTest::addColumn<bool>("xonXoff");
        auto line = [](qint32 baud, LineSettings::Parity p, int bits, LineSettings::Stop s, LineSettings::Flow f) {
            LineSettings l;
            l.baud = baud;
            l.parity = p;
            l.dataBits = bits;
            l.stop = s;
            l.flow = f;
            return l;
        };
        using P = LineSettings::Parity;
        using S = LineSettings::Stop;
        using F = LineSettings::Flow;
        QTest::newRow("9600 8N1") << line(9600, P::None, 8, S::One, F::None) << 8 << int(NOPARITY)
                                  << int(ONESTOPBIT) << false << int(RTS_CONTROL_ENABLE) << false;
        // A rate outside the usual table: it has to reach the DCB as the plain number 123457 and
        // not be rounded to a neighbour.
        QTest::newRow("any rate 7O1") << line(123457, P::Odd, 7, S::One, F::None) << 7 << int(ODDPARITY)
                                      << int(ONESTOPBIT) << false << int(RTS_CONTROL_ENABLE) << false;
        QTest::newRow("250000 7E2") << line(250000, P::Even, 7, S::Two, F::None) << 7 << int(EVENPARITY)
                                    << int(TWOSTOPBITS) << false << int(RTS_CONTROL_ENABLE) << false;
        QTest::newRow("mark 6") << line(2400, P::Mark, 6, S::One, F::None) << 6 << int(MARKPARITY)
                                << int(ONESTOPBIT) << false << int(RTS_CONTROL_ENABLE) << false;
        QTest::newRow("space 8") << line(921600, P::Space, 8, S::One, F::None) << 8 << int(SPACEPARITY)
                                 << int(ONESTOPBIT) << false << int(RTS_CONTROL_ENABLE) << false;
        QTest::newRow("5 bits 1.5 stop") << line(110, P::None, 5, S::OneAndHalf, F::None) << 5 << int(NOPARITY)
                                         << int(ONE5STOPBITS) << false << int(RTS_CONTROL_ENABLE) << false;
        // Hardware flow control shows in two fields: fOutxCtsFlow holds the output back, and RTS
        // changes from plain enable to handshake, which hands the line to the driver.
        QTest::newRow("RTS/CTS") << line(115200, P::None, 8, S::One, F::RtsCts) << 8 << int(NOPARITY)
                                 << int(ONESTOPBIT) << true << int(RTS_CONTROL_HANDSHAKE) << false;
        QTest::newRow("XON/XOFF") << line(19200, P::None, 8, S::One, F::XonXoff) << 8 << int(NOPARITY)
                                  << int(ONESTOPBIT) << false << int(RTS_CONTROL_ENABLE) << true;
    }
    void theDcbIsMadeFromTheLine()
    {
        QFETCH(LineSettings, line);
        QFETCH(int, byteSize);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(bool, cts);
        QFETCH(int, rtsControl);
        QFETCH(bool, xonXoff);
        FakeWinApi api;
        api.add(QStringLiteral("COM36"));
        auto port = OpenPort(QStringLiteral("\\\\.\\COM36"));
        QVERIFY(port);
        QCOMPARE(port->setLine(line).kind, Kind::None);
        // The last DCB is the one from setLine(); the open has set a line of its own before it. It
        // is copied out under the lock.
        const DCB d = api.with(QStringLiteral("COM36"), [](FakeWinApi::Device& dev) { return dev.dcbs.last(); });
        QCOMPARE(qint32(d.BaudRate), line.baud);
        QCOMPARE(int(d.ByteSize), byteSize);
        QCOMPARE(int(d.Parity), parity);
        // fParity is a flag of its own beside the parity kind, and the two have to agree: off for
        // NOPARITY, on for the other four kinds.
        QCOMPARE(bool(d.fParity), parity != NOPARITY);
        QCOMPARE(int(d.StopBits), stopBits);
        QCOMPARE(bool(d.fOutxCtsFlow), cts);
        QCOMPARE(int(d.fRtsControl), rtsControl);
        QCOMPARE(bool(d.fOutX), xonXoff);
        QCOMPARE(bool(d.fInX), xonXoff);
        if (xonXoff) {
            // DC1 and DC3, the usual XON and XOFF characters. They are checked only when software
            // flow control is on, since they have no effect otherwise.
            QCOMPARE(int(d.XonChar), 0x11);
            QCOMPARE(int(d.XoffChar), 0x13);
        }
        // Bytes as they came: binary, nothing replaced or dropped, no
        // abort on a line error, no DSR gate.
        QVERIFY(d.fBinary);
        QVERIFY(!d.fErrorChar && !d.fNull && !d.fAbortOnError);
        QVERIFY(!d.fOutxDsrFlow && !d.fDsrSensitivity);
        QCOMPARE(port->actualBaudRate(), line.baud);
        port->close(false);
    }

    void aLineTheUartCannotRunIsRefusedUntouched()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM36"));
        LineSettings four;
        four.dataBits = 4;
        DeviceError error;
        // Starts as true, so that the check below proves that open() itself set it to false. Four
        // data bits are below what the backend accepts, and it has to notice before it calls
        // CreateFileW.
        bool claimed = true;
        QVERIFY(!comm::CurrentPlatform().open(QStringLiteral("\\\\.\\COM36"), four, QDeadlineTimer(5000), &error,
                                              &claimed));
        QCOMPARE(error.kind, Kind::DataBitsUnsupported);
        QVERIFY(!claimed);
        QVERIFY(api.opened().isEmpty());  // never touched
    }

    void aRefusedLineIsToldAndTheOldOneKept()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM36"));
        // Three kinds of driver behaviour at once: 1234567 baud is refused, mark parity is
        // refused, and 250000 is taken but held as 250627. Other rates are held as asked.
        api.refuseRate = [](DWORD baud) { return baud == 1234567; };
        api.refuseDcb = [](const DCB& d) { return d.Parity == MARKPARITY; };
        api.roundRate = [](DWORD baud) { return baud == 250000 ? DWORD(250627) : baud; };
        auto port = OpenPort(QStringLiteral("\\\\.\\COM36"));
        QVERIFY(port);
        LineSettings line;
        line.baud = 250000;
        QCOMPARE(port->setLine(line).kind, Kind::None);
        QCOMPARE(port->actualBaudRate(), 250627);  // what the driver holds

        LineSettings fast = line;
        fast.baud = 1234567;
        // The fake answers both refusals with ERROR_INVALID_PARAMETER, so the backend has to work
        // out for itself whether the rate or another setting was at fault.
        const DeviceError rate = port->setLine(fast);
        QCOMPARE(rate.kind, Kind::BaudRateRefused);
        QCOMPARE(rate.baud, 1234567);
        QVERIFY(!rate.system.isEmpty());
        LineSettings mark = line;
        mark.parity = LineSettings::Parity::Mark;
        QCOMPARE(port->setLine(mark).kind, Kind::SettingRefused);
        // Read from what the driver holds, not from the list of requests: after two refusals it is
        // still the line of the first setLine(), with the rounded rate and no parity.
        const DCB held = api.with(QStringLiteral("COM36"), [](FakeWinApi::Device& d) { return d.dcb; });
        QCOMPARE(held.BaudRate, DWORD(250627));
        QCOMPARE(int(held.Parity), int(NOPARITY));

        qint32 actual = 0;
        QCOMPARE(port->setBaudRate(57600, &actual).kind, Kind::None);
        QCOMPARE(actual, 57600);
        // The fake would accept a rate of 0, since none of its hooks refuses it, so this refusal
        // has to come from the backend itself.
        QCOMPARE(port->setBaudRate(0, &actual).kind, Kind::SettingRefused);
        port->close(false);
    }

    // DTR and RTS that are to stay low are lowered before the line is
    // set, and no DCB raises them again.
    void linesThatAreToStayLowAreNeverRaised_data()
    {
        // `raised` is the set of lines to be high at open; `escapes` is the exact list of calls
        // expected for the others, DTR first. With both raised there is nothing to lower, so the
        // list is empty.
        QTest::addColumn<unsigned>("raised");
        QTest::addColumn<QStringList>("escapes");
        QTest::newRow("both low") << 0u << QStringList{QStringLiteral("CLRDTR"), QStringLiteral("CLRRTS")};
        QTest::newRow("DTR low") << unsigned(comm::LineRts) << QStringList{QStringLiteral("CLRDTR")};
        QTest::newRow("both raised") << unsigned(comm::LineDtr | comm::LineRts) << QStringList{};
    }
    void linesThatAreToStayLowAreNeverRaised()
    {
        QFETCH(unsigned, raised);
        QFETCH(QStringList, escapes);
        FakeWinApi api;
        api.add(QStringLiteral("COM37"));
        comm::PortDevice dev;
        // Has to be set before open(): the fake's ports start with DTR and RTS enabled in their
        // DCB, as a driver's default may have them.
        dev.setModemLinesAtOpen(raised);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM37"), LineSettings(), &error));
        // Both lists are copied under one lock, so they show the same moment.
        const auto [calls, dcbs] = api.with(QStringLiteral("COM37"), [](FakeWinApi::Device& d) {
            return std::make_pair(d.calls, d.dcbs);
        });
        QCOMPARE(calls, escapes);
        QVERIFY(!dcbs.isEmpty());
        // Each DCB is checked and not just the last one, because a single DCB with the line
        // enabled would raise it for a moment even if a later one lowered it again.
        for (const DCB& d : dcbs) {
            QCOMPARE(d.fDtrControl == DTR_CONTROL_ENABLE, bool(raised & comm::LineDtr));
            QCOMPARE(d.fRtsControl == RTS_CONTROL_ENABLE, bool(raised & comm::LineRts));
        }
        unsigned lines = 0;
        QCOMPARE(dev.modemLines(&lines).kind, Kind::None);
        // GetCommModemStatus() reports inputs only, so DTR and RTS have to be added from another
        // source than that call.
        QCOMPARE(lines & (comm::LineDtr | comm::LineRts), raised);

        // Raised later by hand, and kept through the next line.
        QCOMPARE(dev.setModemLines(comm::LineDtr | comm::LineRts, comm::LineDtr | comm::LineRts).kind, Kind::None);
        // A line that differs from the current one, so that another DCB is sent. It must carry the
        // lines as they were raised by hand and not as they were asked for at open.
        LineSettings other;
        other.baud = 38400;
        QVERIFY(dev.setLine(other, &error));
        const DCB last = api.with(QStringLiteral("COM37"), [](FakeWinApi::Device& d) { return d.dcbs.last(); });
        QCOMPARE(int(last.fDtrControl), int(DTR_CONTROL_ENABLE));
        QCOMPARE(int(last.fRtsControl), int(RTS_CONTROL_ENABLE));
    }

    void breakIsSetAndCleared()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM37"));
        auto port = OpenPort(QStringLiteral("\\\\.\\COM37"));
        QVERIFY(port);
        QCOMPARE(port->setBreak(true).kind, Kind::None);
        QCOMPARE(port->setBreak(false).kind, Kind::None);
        const QStringList calls = api.with(QStringLiteral("COM37"), [](FakeWinApi::Device& d) { return d.calls; });
        // The whole list is compared, so an open with the default lines must not have left any
        // call of its own in it.
        QCOMPARE(calls, (QStringList{QStringLiteral("SetCommBreak"), QStringLiteral("ClearCommBreak")}));
        port->close(false);
    }

    // ---- modem lines

    void modemStatusBitsAreTheModemLines_data()
    {
        // Each input is tested alone, so a swapped pair would show, and then all four together, so
        // a bit that hides another would show as well.
        QTest::addColumn<DWORD>("status");
        QTest::addColumn<unsigned>("lines");
        QTest::newRow("none") << DWORD(0) << 0u;
        QTest::newRow("CTS") << DWORD(MS_CTS_ON) << unsigned(comm::LineCts);
        QTest::newRow("DSR") << DWORD(MS_DSR_ON) << unsigned(comm::LineDsr);
        QTest::newRow("RING") << DWORD(MS_RING_ON) << unsigned(comm::LineRi);
        QTest::newRow("RLSD is DCD") << DWORD(MS_RLSD_ON) << unsigned(comm::LineDcd);
        QTest::newRow("all") << DWORD(MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON)
                             << unsigned(comm::LineCts | comm::LineDsr | comm::LineRi | comm::LineDcd);
    }
    void modemStatusBitsAreTheModemLines()
    {
        QFETCH(DWORD, status);
        QFETCH(unsigned, lines);
        FakeWinApi api;
        api.add(QStringLiteral("COM38")).modemStatus = status;
        auto port = OpenPort(QStringLiteral("\\\\.\\COM38"));
        QVERIFY(port);
        unsigned got = 0;
        QCOMPARE(port->modemLines(&got).kind, Kind::None);
        // modemLines() reports the outputs too. They are masked out here because the expected
        // value names the inputs alone.
        QCOMPARE(got & ~unsigned(comm::LineDtr | comm::LineRts), lines);
        port->close(false);
    }

    void waitForModemChangeEndsOnAChangeOrTheDeadline()
    {
        FakeWinApi api;
        const QString com = QStringLiteral("COM38");
        api.add(com);
        auto port = OpenPort(QStringLiteral("\\\\.\\COM38"));
        QVERIFY(port);

        // The other end raises CTS while the call waits.
        std::thread mover([&] {
            // The fake completes only a wait that is already registered. A change made sooner
            // would go unseen, and the call would run into its 10 second deadline.
            while (!api.waitPending(com))
                Sleep(1);
            api.setModemStatus(com, MS_CTS_ON);
        });
        const DeviceError changed = port->waitForModemChange(comm::LineCts | comm::LineDsr, QDeadlineTimer(10000));
        mover.join();
        QCOMPARE(changed.kind, Kind::None);
        unsigned lines = 0;
        QCOMPARE(port->modemLines(&lines).kind, Kind::None);
        QVERIFY(lines & comm::LineCts);
        // Only the lines asked for are waited on, and the mask is cleared
        // afterwards.
        QCOMPARE(api.with(com, [](FakeWinApi::Device& d) { return d.commMask; }), DWORD(0));

        // A change of a line not asked for does not end the wait: it runs
        // to its deadline, and the pending wait is cancelled.
        std::thread other([&] {
            while (!api.waitPending(com))
                Sleep(1);
            // CTS stays on from the first part, so RING is the only line that changes. The wait
            // covers DSR alone, so the fake finds no event for it and leaves it pending.
            api.setModemStatus(com, MS_CTS_ON | MS_RING_ON);
        });
        // Short, because this call is meant to run to its end. The pending wait must then be gone:
        // it points at an event word and an OVERLAPPED owned by the call that has just returned.
        const DeviceError timedOut = port->waitForModemChange(comm::LineDsr, QDeadlineTimer(300));
        other.join();
        QCOMPARE(timedOut.kind, Kind::TimedOut);
        QVERIFY(!api.waitPending(com));

        // Outputs alone are nothing to wait for.
        QCOMPARE(port->waitForModemChange(comm::LineDtr, QDeadlineTimer(10)).kind, Kind::NotSupported);
        port->close(false);
    }

    // ---- the monitor

    void deviceChangeMessagesRaiseTheMonitorsSignals_data()
    {
        // `changed` and `appeared` are how often each signal is expected for the one message of
        // the row; the extra message sent by the test is counted separately.
        QTest::addColumn<WPARAM>("event");
        QTest::addColumn<DWORD>("type");
        QTest::addColumn<bool>("comPort");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("appeared");
        QTest::newRow("a COM port came") << WPARAM(DBT_DEVICEARRIVAL) << DWORD(DBT_DEVTYP_DEVICEINTERFACE) << true
                                         << 1 << 1;
        QTest::newRow("a COM port went") << WPARAM(DBT_DEVICEREMOVECOMPLETE) << DWORD(DBT_DEVTYP_DEVICEINTERFACE)
                                         << true << 1 << 0;
        QTest::newRow("a port came") << WPARAM(DBT_DEVICEARRIVAL) << DWORD(DBT_DEVTYP_PORT) << true << 1 << 1;
        QTest::newRow("another interface came")
            << WPARAM(DBT_DEVICEARRIVAL) << DWORD(DBT_DEVTYP_DEVICEINTERFACE) << false << 0 << 0;
        QTest::newRow("a volume came") << WPARAM(DBT_DEVICEARRIVAL) << DWORD(DBT_DEVTYP_VOLUME) << true << 0 << 0;
        // This message does not say what happened, so it has to count both as a change and as a
        // possible arrival. Missing an arrival would leave a returned device unnoticed.
        QTest::newRow("device nodes changed") << WPARAM(DBT_DEVNODES_CHANGED) << DWORD(0) << true << 1 << 1;
        // A request for permission to remove: the device is still there, so it is no news.
        QTest::newRow("removal asked") << WPARAM(DBT_DEVICEQUERYREMOVE) << DWORD(DBT_DEVTYP_DEVICEINTERFACE) << true
                                       << 0 << 0;
    }
    void deviceChangeMessagesRaiseTheMonitorsSignals()
    {
        QFETCH(WPARAM, event);
        QFETCH(DWORD, type);
        QFETCH(bool, comPort);
        QFETCH(int, changed);
        QFETCH(int, appeared);
        std::unique_ptr<comm::DeviceMonitor> monitor(comm::CurrentPlatform().makeMonitor(nullptr));
        // The platform hands out the general monitor type; the cast gives access to the window
        // that the messages are sent to.
        auto* com = qobject_cast<comm::win::ComMonitor*>(monitor.get());
        QVERIFY(com);
        QVERIFY(com->window());
        QSignalSpy changes(com, &comm::DeviceMonitor::changed);
        QSignalSpy appears(com, &comm::DeviceMonitor::appeared);
        // A GUID that is not the COM port interface's.
        const GUID other = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
        SendDeviceChange(com->window(), event, type, comPort ? GUID_DEVINTERFACE_COMPORT : other);
        // A second message that always tells, so that "nothing" is known
        // to have been waited for long enough.
        SendDeviceChange(com->window(), DBT_DEVNODES_CHANGED, 0);
        // Expected count plus one for the closing message, which raises both signals. For "a COM
        // port went" that makes 2 changes and 1 arrival. A row that expects nothing ends at 1 and
        // 1.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), changed + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(appears.size(), appeared + 1, 10000);
    }

    // ---- identity, node and the return of a device

    void identityIsTheInstancePathAndNodeFollowsPresence()
    {
        FakeWinApi api;
        FakeWinApi::Device& d = api.add(QStringLiteral("COM33"), kFtdi);
        api.add(QStringLiteral("COM31"));  // not listed: a pty Wine maps
        comm::Platform& p = comm::CurrentPlatform();
        // A listed port is identified by its instance path, which outlives a change of COM number.
        // A port without one falls back to its own path.
        QCOMPARE(p.identity(QStringLiteral("\\\\.\\COM33")), kFtdi);
        QCOMPARE(p.identity(QStringLiteral("\\\\.\\COM31")), QStringLiteral("\\\\.\\COM31"));
        const comm::DeviceNode there = p.node(kFtdi);
        QVERIFY(there.valid);
        QVERIFY(p.node(QStringLiteral("\\\\.\\COM31")).valid);
        QVERIFY(p.accessible(kFtdi));
        QVERIFY(!p.node(QStringLiteral("\\\\.\\COM39")).valid);

        // The entry and its instance path stay in the fake, but an absent device is not listed, so
        // the identity leads nowhere until COM34 turns up with the same path.
        api.with(QStringLiteral("COM33"), [](FakeWinApi::Device& dev) { dev.present = false; });
        QVERIFY(!p.node(kFtdi).valid);
        // Back under another COM number: another node of the same device.
        api.add(QStringLiteral("COM34"), kFtdi);
        const comm::DeviceNode back = p.node(kFtdi);
        QVERIFY(back.valid);
        // The identity is the same, the node is not: `there` was taken at COM33 and `back` at
        // COM34. A comparison like this tells that a device was away and has returned.
        QVERIFY(!(back == there));
        Q_UNUSED(d);
    }

    void aReturningDeviceIsReopenedByItsInstancePath()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM33"), kFtdi);
        comm::PortDevice dev;
        // One hour, far beyond the run of the test, so a periodic look cannot find the device and
        // hide a monitor that does not work.
        dev.setWatchInterval(3600 * 1000);  // only the monitor's news
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        QSignalSpy returned(&dev, &comm::PortDevice::returned);
        DeviceError error;
        LineSettings line;
        // Not the default of the line settings the other tests use, so that the DCB seen after the
        // return proves that this line was carried over.
        line.baud = 115200;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM33"), line, &error));
        QCOMPARE(dev.identity(), kFtdi);

        api.send(QStringLiteral("COM33"), "before");
        // The 6 bytes have to be in the device's buffer before the unplug, because the fake lets
        // an error go before bytes it still holds and those would be lost.
        QTRY_COMPARE_WITH_TIMEOUT(dev.bytesAvailable(), qint64(6), 10000);
        api.unplug(QStringLiteral("COM33"), ERROR_BAD_COMMAND);
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 10000);
        // The loss has two steps. While draining, the bytes received before it can still be read;
        // finishLoss() then ends that phase and starts the wait for the device.
        QCOMPARE(dev.state(), comm::PortDevice::State::Draining);
        QCOMPARE(dev.read(100), QByteArray("before"));  // what came before the loss
        dev.finishLoss();
        QCOMPARE(dev.state(), comm::PortDevice::State::Waiting);
        auto* monitor = qobject_cast<comm::win::ComMonitor*>(dev.ttyMonitor());
        QVERIFY(monitor);

        // It comes back with another COM number, as a device moved to
        // another USB socket may.
        api.add(QStringLiteral("COM34"), kFtdi);
        SendDeviceChange(monitor->window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 10000);
        QCOMPARE(dev.state(), comm::PortDevice::State::Open);
        QCOMPARE(api.opened().last(), QStringLiteral("\\\\?\\COM34"));
        // Opened once: a look before the open would be a second reset.
        QCOMPARE(api.opened().count(QStringLiteral("\\\\?\\COM34")), 1);
        const DCB d = api.with(QStringLiteral("COM34"), [](FakeWinApi::Device& dv) { return dv.dcbs.last(); });
        QCOMPARE(d.BaudRate, DWORD(115200));  // the line it had
        api.send(QStringLiteral("COM34"), "after");
        QTRY_COMPARE_WITH_TIMEOUT(dev.bytesAvailable(), qint64(5), 10000);
        QCOMPARE(dev.read(100), QByteArray("after"));
    }

    // ---- reading, loss and writing

    void lossDuringReadingIsUnplugged_data()
    {
        // Codes with which a driver may fail a read once its device is gone. Each of them must
        // lead to the same Unplugged loss.
        QTest::addColumn<DWORD>("code");
        QTest::newRow("bad command") << DWORD(ERROR_BAD_COMMAND);
        QTest::newRow("access denied") << DWORD(ERROR_ACCESS_DENIED);
        QTest::newRow("device removed") << DWORD(ERROR_DEVICE_REMOVED);
        QTest::newRow("general failure") << DWORD(ERROR_GEN_FAILURE);
        // The backend's own close ends its read with this very code, so the code alone does not
        // decide: it is a loss here because nobody asked for the cancel. ourOwnCloseIsNoLoss()
        // covers the other side.
        QTest::newRow("aborted, not by us") << DWORD(ERROR_OPERATION_ABORTED);
        QTest::newRow("the other end closed (Wine's pty)") << DWORD(ERROR_BROKEN_PIPE);
    }
    void lossDuringReadingIsUnplugged()
    {
        QFETCH(DWORD, code);
        FakeWinApi api;
        api.add(QStringLiteral("COM39"));
        comm::PortDevice dev;
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        api.unplug(QStringLiteral("COM39"), code);
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 10000);
        QCOMPARE(dev.lossError().kind, Kind::Unplugged);
        // The raw Windows code is kept beside the kind, so the message can still tell one cause
        // from another.
        QCOMPARE(dev.lossError().sysErrno, int(code));
        const QString message = comm::DeviceMessage(dev.lossError());
        QVERIFY2(message.startsWith(QStringLiteral("设备已断开（")) && !message.contains(QStringLiteral("文件末尾")),
                 qPrintable(message));
    }

    void aPassingReadFailureIsNoLoss()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM39"));
        comm::PortDevice dev;
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        // Fails exactly one read, with a code that is not among those of a lost device. The
        // backend has to issue another read, and that one takes the bytes sent next, whichever of
        // the two comes first.
        api.failNextRead(QStringLiteral("COM39"), ERROR_INVALID_PARAMETER);
        api.send(QStringLiteral("COM39"), "still here");
        QTRY_COMPARE_WITH_TIMEOUT(dev.bytesAvailable(), qint64(10), 10000);
        QCOMPARE(dev.read(100), QByteArray("still here"));
        QCOMPARE(vanished.size(), 0);
        QCOMPARE(dev.state(), comm::PortDevice::State::Open);
    }

    // Our own close cancels the pending read: no loss, and the port is
    // free at once.
    void ourOwnCloseIsNoLoss()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM39"));
        comm::PortDevice dev;
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        dev.close();
        // Gives a wrongly queued signal the time to be delivered; without it the count of 0 would
        // prove nothing.
        QTest::qWait(50);
        QCOMPARE(vanished.size(), 0);
        QCOMPARE(dev.state(), comm::PortDevice::State::Closed);
        const QStringList calls = api.with(QStringLiteral("COM39"), [](FakeWinApi::Device& d) { return d.calls; });
        // The last two calls on the port: pending data is purged while the handle is still valid,
        // and the handle is closed after that.
        QCOMPARE(calls.mid(calls.size() - 2), (QStringList{QStringLiteral("PurgeComm"), QStringLiteral("CloseHandle")}));
        QVERIFY(comm::ProbePath(QStringLiteral("\\\\.\\COM39")));
    }

    void bytesArriveInOrderAcrossManyReads()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM39"));
        comm::PortDevice dev;
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        // The fake records the timeouts but does not act on them, so they are checked as values
        // here; the bytes below arrive as fast as they are sent.
        const COMMTIMEOUTS t = api.with(QStringLiteral("COM39"), [](FakeWinApi::Device& d) { return d.timeouts; });
        // A read returns at a pause of the line, and within a short while
        // on a line that streams without one.
        QVERIFY(t.ReadIntervalTimeout > 0 && t.ReadIntervalTimeout < 20);
        QCOMPARE(t.ReadTotalTimeoutMultiplier, DWORD(0));
        QVERIFY(t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant <= 50);
        QByteArray sent;
        for (int i = 0; i < 400; ++i) {
            // Sizes run from 1 up to 2998 and wrap: piece 0 has 1 byte, piece 1 has 38, piece 81
            // has 2998 and piece 82 has 35. So small and large pieces follow each other closely.
            QByteArray piece(1 + (i * 37) % 3000, Qt::Uninitialized);
            // The value depends on the position in the whole stream and on the one in the piece,
            // so bytes that are swapped or repeated show up in the comparison.
            for (int j = 0; j < piece.size(); ++j)
                piece[j] = char((sent.size() + j) * 7 + j / 251);
            sent += piece;
            api.send(QStringLiteral("COM39"), piece);
        }
        QByteArray got;
        // The comma expression collects what has arrived and then tests the total, so each retry
        // of the macro reads a further part.
        QTRY_VERIFY_WITH_TIMEOUT((got += dev.read(1 << 20), got.size() >= sent.size()), 20000);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    void lineErrorsAreCountedAsReported()
    {
        FakeWinApi api;
        api.add(QStringLiteral("COM39"));
        comm::PortDevice dev;
        QSignalSpy errors(&dev, &comm::PortDevice::lineError);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        // The flags are set before the byte is sent, so they are already there when the read
        // completes. Two flags reported by one ClearCommError() must give two signals.
        api.with(QStringLiteral("COM39"), [](FakeWinApi::Device& d) { d.errors = CE_FRAME | CE_RXPARITY; });
        api.send(QStringLiteral("COM39"), "x");
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 10000);
        QList<comm::LineError> seen;
        for (const QList<QVariant>& e : std::as_const(errors))
            seen << e.at(0).value<comm::LineError>();
        QCOMPARE(seen, (QList<comm::LineError>{comm::LineError::Frame, comm::LineError::Parity}));

        // The first two flags were cleared when they were read, so this round adds exactly two
        // signals, 4 in all. If they were reported again, the total would be wrong.
        api.with(QStringLiteral("COM39"), [](FakeWinApi::Device& d) { d.errors = CE_BREAK | CE_RXOVER; });
        api.send(QStringLiteral("COM39"), "y");
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 4, 10000);
        QCOMPARE(errors.at(2).at(0).value<comm::LineError>(), comm::LineError::Break);
        QCOMPARE(errors.at(3).at(0).value<comm::LineError>(), comm::LineError::Overrun);
    }

    void writesAreQueuedAndCountedUntilTheDriverTookThem()
    {
        FakeWinApi api;
        const QString com = QStringLiteral("COM39");
        api.add(com);
        comm::PortDevice dev;
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        QVERIFY(dev.write("hello", &error));
        QTRY_COMPARE_WITH_TIMEOUT(api.with(com, [](FakeWinApi::Device& d) { return d.written; }),
                                  QByteArray("hello"), 10000);

        // Set only after "hello" has gone through; otherwise that write might be held as well and
        // the counts below would be off.
        api.with(com, [](FakeWinApi::Device& d) { d.holdWrites = true; });
        const QByteArray block(3000, 'b');
        QVERIFY(dev.write(block, &error));
        QVERIFY(dev.write(block, &error));
        QCOMPARE(dev.bytesToWrite(), qint64(6000));  // queued or with WriteFile
        // 7 bytes that the driver has taken but not yet sent. They count as still to be written,
        // so the total falls from 6000 to 7 and not to 0.
        api.with(com, [](FakeWinApi::Device& d) { d.outQueue = 7; });
        // The writer may have handed the second block to a write of its own.
        QTRY_VERIFY_WITH_TIMEOUT((api.releaseWrites(com), dev.bytesToWrite() == 7), 10000);
        // 5 bytes of "hello" and two blocks of 3000: nothing lost and nothing written twice.
        QCOMPARE(api.with(com, [](FakeWinApi::Device& d) { return d.written.size(); }), qsizetype(6005));
        // Beyond the bound nothing more is taken.
        QVERIFY(!dev.fits(comm::PortDevice::kOutputLimit));
    }

    void aWriteThatFindsTheDeviceGoneIsALoss()
    {
        FakeWinApi api;
        const QString com = QStringLiteral("COM39");
        api.add(com);
        comm::PortDevice dev;
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        // Set directly instead of through unplug(), which would also fail the pending read. Here
        // the read stays pending, so the write is the one that finds out.
        api.with(com, [](FakeWinApi::Device& d) { d.present = false; });
        // Succeeds although the device is gone, because the bytes are only queued here. The
        // failure comes later from WriteFile() and arrives as the loss.
        QVERIFY(dev.write("x", &error));
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 10000);
        QCOMPARE(dev.lossError().sysErrno, int(ERROR_DEVICE_REMOVED));
    }

    void aModemCallThatFindsTheDeviceGoneIsALoss()
    {
        FakeWinApi api;
        const QString com = QStringLiteral("COM39");
        api.add(com);
        comm::PortDevice dev;
        QSignalSpy vanished(&dev, &comm::PortDevice::vanished);
        DeviceError error;
        QVERIFY(dev.open(QStringLiteral("\\\\.\\COM39"), LineSettings(), &error));
        // As in the test before, the pending read is left alone, so the modem call is the first to
        // meet the absent device.
        api.with(com, [](FakeWinApi::Device& d) { d.present = false; });
        unsigned lines = 0;
        // Unlike a write, this call talks to the driver directly: the caller gets the error at
        // once, and the device reports its loss through the signal as well.
        QVERIFY(dev.modemLines(&lines).failed());
        QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 10000);
        QCOMPARE(dev.lossError().sysErrno, int(ERROR_BAD_COMMAND));
    }
};

// Runs with a QCoreApplication: the tests need an event loop for the signals and the monitor's
// window, but no widgets.
QTEST_GUILESS_MAIN(TestWinDeviceFake)
#include "win_device_fake.moc"
