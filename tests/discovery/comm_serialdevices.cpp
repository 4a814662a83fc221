// The list of serial devices: a fake sysfs and /dev tree in a temporary
// folder (USB adapters, a UART behind the serial-base bus, a phantom UART,
// a virtual terminal), hot-plug by polling, pseudo-terminals through the
// COM map with their holders and this program's own port, what a user who
// is not root is told, and the table for scripts.
#include "ci.h"
#include "fakesysfs.h"
#include "holderchild.h"
#include "platform.h"
#include "portmap.h"
#include "porttable.h"
#include "serialcontrol.h"
#include "serialdevices.h"
#include "serialwatcher.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The match is on the exact path, so a stable name finds nothing. The result points into the
// caller's list and holds only while that list lives unchanged; it is null when no entry matches.
const comm::SerialDevice* Find(const QList<comm::SerialDevice>& list, const QString& path)
{
    for (const comm::SerialDevice& d : list) {
        if (d.path == path)
            return &d;
    }
    return nullptr;
}

// Gives bare file names in list order. The tree sits in a temporary folder whose path differs from
// run to run, so names alone can be compared with constants, and one comparison checks both the
// content and the sorting.
QStringList Paths(const QList<comm::SerialDevice>& list)
{
    QStringList out;
    for (const comm::SerialDevice& d : list)
        out << QFileInfo(d.path).fileName();
    return out;
}

// The system's platform, with a monitor the test raises by hand.
class HandMonitorPlatform : public comm::Platform {
public:
    // Construction installs the object for the whole process and destruction takes it out again,
    // so it has to be declared before any watcher that should use it and outlive that watcher.
    HandMonitorPlatform() { comm::SetPlatform(this); }
    ~HandMonitorPlatform() override { comm::SetPlatform(nullptr); }

    // Everything but the monitor is passed on to the system's platform, so real ptys are still
    // opened, identified and checked for holders as usual.
    std::unique_ptr<comm::PlatformPort> open(const QString& path, const comm::LineSettings& line,
                                             QDeadlineTimer deadline, comm::DeviceError* error,
                                             bool* claimed) override
    {
        return comm::SystemPlatform().open(path, line, deadline, error, claimed);
    }
    QString identity(const QString& path) override { return comm::SystemPlatform().identity(path); }
    comm::DeviceNode node(const QString& path) override { return comm::SystemPlatform().node(path); }
    bool accessible(const QString& path) override { return comm::SystemPlatform().accessible(path); }
    comm::DeviceUse holders(const QString& path) override { return comm::SystemPlatform().holders(path); }
    // Hands out a plain monitor that the test keeps a pointer to, so that the test itself can emit
    // its signal. The parent owns the object.
    comm::DeviceMonitor* makeMonitor(QObject* parent) override
    {
        ++made;
        monitor = new comm::DeviceMonitor(parent);
        return monitor;
    }

    // Counts the requests, which lets a test tell a watcher that asked for no monitor from one
    // that asked for its own.
    int made = 0;
    // A QPointer, because the monitor is deleted with its parent: it turns null then instead of
    // dangling.
    QPointer<comm::DeviceMonitor> monitor;
};

// The fields of one line of the script table, by column name.
QHash<QString, QString> TableRow(const QString& table, const QString& device)
{
    // Skipping empty parts drops the piece after the final newline. The fields below are split
    // without that flag, since an empty field has to keep its place or later values would slide
    // under the wrong column name.
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = lines.value(0).split(QLatin1Char('\t'));
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.value(0) != device)
            continue;
        QHash<QString, QString> row;
        // value() yields an empty string where a line is shorter than the header, so a missing
        // column fails the caller's comparison rather than reading out of range.
        for (int i = 0; i < header.size(); ++i)
            row.insert(header[i], f.value(i));
        return row;
    }
    // With no line for the device, each lookup in the empty hash gives an empty string, and the
    // caller's check fails with that value shown.
    return {};
}

} // namespace

// Each test builds its own tree or ptys. What could leak from one test to the next is
// process-wide: the COM map, reset in cleanup(), and the platform, restored by
// HandMonitorPlatform's destructor.
class TestSerialDevices : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // COM number mapped in one test cannot add a device or a port number to the next.
    void cleanup() { comm::ResetPortPaths(); }

    void fakeTree_data()
    {
        QTest::addColumn<QString>("tty");
        QTest::addColumn<QString>("stable");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("usb");
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("serial");
        // The COM numbers expected without any SetPortPath() call: ttyS0 is COM1, ttyUSB0 is COM5
        // and ttyACM0 is COM10.
        QTest::addColumn<QList<int>>("ports");
        QTest::newRow("usb-serial adapter")
            << "ttyUSB0" << "usb-FTDI_FT232R_USB_UART_A10KZP45-if00-port0" << "ftdi_sio"
            << "0403:6001" << "FTDI" << "FT232R USB UART" << "A10KZP45" << QList<int>{5};
        // Strings the device lacks are expected as empty here. The "-" that stands for them
        // belongs to the script table only.
        QTest::newRow("CDC-ACM board without strings")
            << "ttyACM0" << "" << "cdc_acm" << "2e8a:000a" << "" << "" << "" << QList<int>{10};
        QTest::newRow("UART behind serial-base")
            << "ttyS0" << "" << "serial8250" << "" << "" << "" << "" << QList<int>{1};
    }
    void fakeTree()
    {
        QFETCH(QString, tty);
        QFETCH(QString, stable);
        QFETCH(QString, driver);
        QFETCH(QString, usb);
        QFETCH(QString, maker);
        QFETCH(QString, product);
        QFETCH(QString, serial);
        QFETCH(QList<int>, ports);
        FakeTree t;
        Populate(t);
        const QList<comm::SerialDevice> list = comm::ListSerialDevices(t.roots());
        // No phantom UART, no virtual terminal; sorted.
        QCOMPARE(Paths(list), QStringList({"ttyACM0", "ttyS0", "ttyUSB0"}));
        const comm::SerialDevice* d = Find(list, t.dev() + QLatin1Char('/') + tty);
        QVERIFY(d);
        // An empty stable name has an empty file name too, so the rows without a by-id link pass
        // through the same comparison.
        QCOMPARE(QFileInfo(d->stableName).fileName(), stable);
        QCOMPARE(d->driver, driver);
        QCOMPARE(d->usbId, usb);
        QCOMPARE(d->manufacturer, maker);
        QCOMPARE(d->product, product);
        QCOMPARE(d->serialNumber, serial);
        QCOMPARE(d->ports, ports);
        QCOMPARE(d->state, comm::PortState::Free);
    }

    // A COM number pointed at a device by its stable name names that device.
    void comNumberThroughStableName()
    {
        FakeTree t;
        Populate(t);
        comm::SetPortPath(3, t.dev() + QStringLiteral("/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP45-if00-port0"));
        const QList<comm::SerialDevice> list = comm::ListSerialDevices(t.roots());
        // Still three entries: the link resolves to ttyUSB0, already in the list, and adds no
        // fourth device.
        QCOMPARE(list.size(), 3);
        // The mapping adds to the number the device has by default: COM3 from the link joins COM5,
        // in ascending order.
        QCOMPARE(Find(list, t.dev() + QStringLiteral("/ttyUSB0"))->ports, QList<int>({3, 5}));
    }

    void hotPlugByPolling()
    {
        FakeTree t;
        Populate(t);
        comm::SerialDeviceWatcher watcher(t.roots());
        QVERIFY(!watcher.followsUdev());
        // The list is filled by the constructor, before any change is signalled.
        QCOMPARE(watcher.devices().size(), 3);
        QSignalSpy spy(&watcher, &comm::SerialDeviceWatcher::changed);

        t.AddUsb(QStringLiteral("ttyUSB1"), QStringLiteral("1-3"), QStringLiteral("ch341"), true,
                 {QStringLiteral("1a86"), QStringLiteral("7523")});
        // wait() runs the event loop and returns as soon as the signal comes; three poll periods
        // are the upper limit, not the usual delay.
        QVERIFY(spy.wait(3 * comm::SerialDeviceWatcher::kPollMs));
        QCOMPARE(Paths(watcher.devices()), QStringList({"ttyACM0", "ttyS0", "ttyUSB0", "ttyUSB1"}));
        QCOMPARE(Find(watcher.devices(), t.dev() + QStringLiteral("/ttyUSB1"))->driver,
                 QStringLiteral("ch341"));

        t.Remove(QStringLiteral("ttyUSB0"));
        QVERIFY(spy.wait(3 * comm::SerialDeviceWatcher::kPollMs));
        QCOMPARE(Paths(watcher.devices()), QStringList({"ttyACM0", "ttyS0", "ttyUSB1"}));
    }

    // The system's devices follow the platform's monitor: a device gone or
    // changed (changed() alone, as for a removal) reads the list again at
    // once, before any poll could. A tree of the test's own takes no
    // monitor, since the system's hears the system's devices only.
    void hotPlugByTheMonitor()
    {
        HandMonitorPlatform platform;
        {
            // This watcher has its own roots and lives in its own scope, so the count of monitors
            // is still 0 when the next watcher is made.
            FakeTree t;
            comm::SerialDeviceWatcher own(t.roots());
            QCOMPARE(platform.made, 0);
            QVERIFY(!own.followsUdev());
        }
        comm::SerialDeviceWatcher watcher;
        QCOMPARE(platform.made, 1);
        QVERIFY(watcher.followsUdev());
        QVERIFY(platform.monitor);
        QCOMPARE(platform.monitor->parent(), &watcher);
        QSignalSpy spy(&watcher, &comm::SerialDeviceWatcher::changed);

        Pty pty(Pty::OpenToAll);
        // Mapping the pty after the watcher has read its list makes the next reading differ from
        // the first: the pty is in it only if the list was really read again.
        comm::SetPortPath(12, pty.path);
        emit platform.monitor->changed();
        // No event loop has run since the emit, so a timer cannot have caused this signal: the
        // watcher reacted within the emit itself.
        QCOMPARE(spy.size(), 1);
        QVERIFY(Find(watcher.devices(), pty.path));
    }

    // Pseudo-terminals only through the COM map; a holder is named, and
    // this program's own open port says so.
    void pseudoTerminalThroughComMap()
    {
        // The tree is left unpopulated, so whatever the list holds can only have come through the
        // COM map.
        FakeTree t;
        Pty mapped(Pty::OpenToAll), unmapped(Pty::OpenToAll);
        comm::SetPortPath(12, mapped.path);
        comm::SetPortLabel(12, QStringLiteral("演示板"));
        QList<comm::SerialDevice> list = comm::ListSerialDevices(t.roots());
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].label, QStringLiteral("演示板"));
        QCOMPARE(list[0].path, mapped.path);
        QCOMPARE(list[0].ports, QList<int>{12});
        QCOMPARE(list[0].driver, QStringLiteral("pty"));
        QCOMPARE(list[0].state, comm::PortState::Free);
        QCOMPARE(comm::StateText(list[0]), QStringLiteral("空闲"));
        QVERIFY(!Find(list, unmapped.path));

        {
            // The scope destroys the child object before this program opens the same pty below.
            HolderChild child(mapped.path, HoldBy::Open);
            QVERIFY(child.ok());
            list = comm::ListSerialDevices(t.roots());
            QCOMPARE(list[0].state, comm::PortState::Busy);
            // The same holder is written in two ways: "holder-child (PID n)" in the text for the
            // user, "holder-child(n)" without a space in the script table.
            const QString who = QStringLiteral("holder-child (PID %1)").arg(child.pid());
            QCOMPARE(comm::StateText(list[0]), QStringLiteral("被占用：") + who);
            const auto row = TableRow(comm::FormatPortTable(list), mapped.path);
            QCOMPARE(row.value(QStringLiteral("COM")), QStringLiteral("COM12"));
            QCOMPARE(row.value(QStringLiteral("LABEL")), QStringLiteral("演示板"));
            QCOMPARE(row.value(QStringLiteral("STATE")), QStringLiteral("busy"));
            QCOMPARE(row.value(QStringLiteral("HOLDERS")), QStringLiteral("holder-child(%1)").arg(child.pid()));
        }

        SerialControl port;
        port.setCommPort(12);
        port.setPortOpen(true);
        QVERIFY(port.portOpen());
        list = comm::ListSerialDevices(t.roots());
        // This process now holds the device, yet the state is Own and not Busy: the program's own
        // port is told apart from other holders.
        QCOMPARE(list[0].state, comm::PortState::Own);
        QCOMPARE(comm::StateText(list[0]), QStringLiteral("本程序已打开"));
        QCOMPARE(TableRow(comm::FormatPortTable(list), mapped.path).value(QStringLiteral("STATE")),
                 QStringLiteral("own"));
    }

    // As "nobody": a device of group dialout is "not permitted" with the
    // hint to join that group; one that only root may open gets no such
    // hint; root's open pty is "possibly busy", never free.
    void unprivilegedUser()
    {
        if (::getuid() != 0)
            LUMEO_CANNOT_RUN("needs root, to become nobody");
        FakeTree t;
        Populate(t);
        // Mode 0660 gives the group access, so joining it would help, and the note says how. With
        // 0600 on ttyS0 no group membership helps.
        t.Chmod(QStringLiteral("ttyACM0"), 0660, 20);  // dialout
        t.Chmod(QStringLiteral("ttyS0"), 0600, 0);
        Pty pty(Pty::OpenToAll);
        HolderChild child(pty.path, HoldBy::Open);
        QVERIFY(child.ok());
        // Starts at -1 so that a helper that never reports an exit code cannot pass for a success.
        int code = -1;
        // The table has to come from the helper, since this process stays root and would be denied
        // nothing. The COM mapping travels as an argument because SetPortPath() is not called
        // here.
        const QString table = QString::fromUtf8(nobody::Run(
            {QStringLiteral("list"), t.sys(), t.dev(), QStringLiteral("COM12=") + pty.path}, &code));
        QCOMPARE(code, 0);
        const auto acm = TableRow(table, t.dev() + QStringLiteral("/ttyACM0"));
        QCOMPARE(acm.value(QStringLiteral("STATE")), QStringLiteral("denied"));
        QVERIFY2(acm.value(QStringLiteral("NOTE")).contains(QStringLiteral("sudo usermod -aG dialout $USER")),
                 qPrintable(table));
        const auto uart = TableRow(table, t.dev() + QStringLiteral("/ttyS0"));
        QCOMPARE(uart.value(QStringLiteral("STATE")), QStringLiteral("denied"));
        QVERIFY(!uart.value(QStringLiteral("NOTE")).contains(QStringLiteral("usermod")));
        const auto held = TableRow(table, pty.path);
        // An ordinary user cannot look into the open descriptors of root's processes on Linux. The
        // holder therefore stays unnamed, and the state admits the doubt.
        QCOMPARE(held.value(QStringLiteral("STATE")), QStringLiteral("maybe-busy"));
        QCOMPARE(held.value(QStringLiteral("HOLDERS")), QStringLiteral("-"));
    }

    // Fixed columns: every line has the header's twelve fields, none empty,
    // whatever a device's strings hold.
    void tableForScripts()
    {
        comm::SerialDevice odd;
        odd.path = QStringLiteral("/dev/ttyUSB7");
        // A raw tab or newline would split the row. The inner tab becomes a space and the trailing
        // newline goes, which leaves "Acme Co"; the blank product below becomes "-".
        odd.manufacturer = QStringLiteral("Acme\tCo\n");
        odd.product = QStringLiteral("  ");
        odd.ports = {4, 9};
        odd.state = comm::PortState::Busy;
        // Process 12 appears twice, once for its open descriptor and once for its lock, but is
        // printed once: "minicom(12),cat(40)".
        odd.holders = {{12, QStringLiteral("minicom"), comm::HoldKind::OpenDescriptor, {}},
                       {12, QStringLiteral("minicom"), comm::HoldKind::Flock, {}},
                       {40, QStringLiteral("cat"), comm::HoldKind::OpenDescriptor, {}}};
        // Only the path is set, so this row checks the defaults: state free, and a placeholder in
        // each column without a value.
        comm::SerialDevice plain;
        plain.path = QStringLiteral("/dev/ttyS0");
        const QString table = comm::FormatPortTable({odd, plain});
        const QStringList lines = table.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);  // header, two devices, the final newline
        QVERIFY(lines.last().isEmpty());
        for (const QString& line : lines.mid(0, 3)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 12);
            for (const QString& field : f)
                QVERIFY2(!field.isEmpty() && field.trimmed() == field, qPrintable(line));
        }
        const auto row = TableRow(table, odd.path);
        QCOMPARE(row.value(QStringLiteral("MANUFACTURER")), QStringLiteral("Acme Co"));
        QCOMPARE(row.value(QStringLiteral("PRODUCT")), QStringLiteral("-"));
        QCOMPARE(row.value(QStringLiteral("COM")), QStringLiteral("COM4,COM9"));
        QCOMPARE(row.value(QStringLiteral("HOLDERS")), QStringLiteral("minicom(12),cat(40)"));
        QCOMPARE(TableRow(table, plain.path).value(QStringLiteral("STATE")), QStringLiteral("free"));
    }
};

int main(int argc, char** argv)
{
    // Has to come first: a process started as the helper does its own job and returns here, and
    // would otherwise run the whole test suite.
    if (nobody::DropIfHelper(argc, argv))
        return nobody::HelperMain(argc, argv);
    QApplication app(argc, argv);  // the serial component is a widget
    TestSerialDevices t;
    return QTest::qExec(&t, argc, argv);
}

#include "comm_serialdevices.moc"
