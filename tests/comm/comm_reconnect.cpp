// Reconnecting: a board behind a link vanishes (its pty hung up, as an
// unplugged adapter's tty) and comes back; the component reopens the same
// device by itself. Device trees of udev's shape live in a temporary
// folder, with real ptys behind their nodes.
#include "ci.h"
#include "commevents.h"
#include "deviceroots.h"
#include "fakesysfs.h"
#include "holderchild.h"
#include "mscomm.h"
#include "platform.h"
#include "portdevice.h"
#include "portmap.h"
#include "portprobe.h"
#include "ptypair.h"
#include "serialcontrol.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "ttybaud.h"

namespace {

constexpr int kPort = 5;

bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return true;
}

// The component held by the dialog's side, with an OnComm handler that
// reads CommEvent and then Input as the dialog does, and a device tree of
// udev's shape. The board is made first; the one that returns is made
// before the board goes, since pty numbers are reused.
class Rig {
public:
    explicit Rig(const QString& settings = QStringLiteral("9600,n,8,1"))
    {
        comm::SetIdentityRoots(tree.roots());
        comm.Attach(control.get(), 1002, nullptr);
        control->setEventSink([this](int id) { onEvent(id); });
        comm.SetCommPort(kPort);
        comm.SetInputMode(1);
        comm.SetRThreshold(1);
        comm.SetSettings(settings);
    }
    FakeTree tree;
    std::unique_ptr<Pty> board = std::make_unique<Pty>();
    Pty next;  // the board as it returns
    std::unique_ptr<SerialControl> control = std::make_unique<SerialControl>();
    CMscomm comm;
    QList<short> codes;
    QList<bool> openAt;  // PortOpen as each handler saw it
    QByteArray received;

    comm::PortDevice* device() const { return control->device(); }
    QString dev(const QString& name) const { return tree.dev() + QLatin1Char('/') + name; }

    // `name` below the tree's /dev names `pty`, as a node or a link would.
    void point(const QString& name, const QString& pty)
    {
        QDir().mkpath(QFileInfo(dev(name)).path());
        QFile::remove(dev(name));
        QVERIFY(QFile::link(pty, dev(name)));
    }
    // A udev link in serial/`folder` to the node `tty`, relative as udev makes it.
    QString link(const QString& folder, const QString& name, const QString& tty)
    {
        const QString path = dev(QStringLiteral("serial/") + folder + QLatin1Char('/') + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        if (!QFile::link(QStringLiteral("../../") + tty, path))
            return {};
        return path;
    }

    bool open(const QString& mapped)
    {
        comm::SetPortPath(kPort, mapped);
        comm.SetPortOpen(true);
        return comm.GetPortOpen();
    }
    // Hangs the board up; true once the loss is shown and the component waits.
    bool unplug()
    {
        board->HangUp();
        return WaitFor([this] { return codes.contains(short(comm::CommEvDeviceLost)); })
               && !comm.GetPortOpen() && control->waitingForDevice();
    }
    // Whether the component opened `pty` again and shows it open.
    bool reopened(const Pty& pty)
    {
        return WaitFor([this] { return codes.contains(short(comm::CommEvDeviceBack)); })
               && comm.GetPortOpen() && openAt.last() && control->devicePath() == pty.path
               && codes.count(short(comm::CommEvDeviceBack)) == 1;
    }
    // Bytes from `pty` reach Input, and output reaches it.
    bool talksTo(Pty& pty)
    {
        const QByteArray before = received;
        if (!pty.Write("hello") || !WaitFor([&] { return received == before + "hello"; }))
            return false;
        comm.SetOutput(QStringLiteral("ok"));
        return pty.Receive(2) == "ok";
    }
    // Nothing of `pty` is open here.
    bool leftAlone(const Pty& pty) const { return DeviceDescriptors(pty.path, pty.slave).isEmpty(); }

private:
    void onEvent(int id)
    {
        if (id != comm::kOnCommEvent)
            return;
        const short code = comm.GetCommEvent();
        codes << code;
        openAt << comm.GetPortOpen();
        if (code == comm::CommEvReceive)
            received += comm.GetInput().toByteArray();
    }
};

// An adapter of a kind that udev names "usb-QinHeng_USB_Serial[_serial]-if00-port0".
QString AddAdapter(Rig& rig, const QString& tty, int socket, const QString& serial, const Pty& pty)
{
    QStringList attributes = {QStringLiteral("1a86"), QStringLiteral("7523"), QStringLiteral("QinHeng"),
                              QStringLiteral("USB Serial")};
    if (!serial.isEmpty())
        attributes << serial;
    rig.tree.AddUsb(tty, QStringLiteral("1-%1").arg(socket), QStringLiteral("ch341"), true, attributes);
    rig.point(tty, pty.path);
    return QStringLiteral("usb-QinHeng_USB_Serial%1-if00-port0")
        .arg(serial.isEmpty() ? QString() : QLatin1Char('_') + serial);
}

QString SocketName(int socket) { return QStringLiteral("pci-0000:00:14.0-usb-0:%1:1.0-port0").arg(socket); }

// Bytes waiting to be read at the slave end: what the pty's owner still gets.
int Unread(const Pty& pty)
{
    int n = -1;
    ::ioctl(pty.slave, FIONREAD, &n);
    return n;
}

// Opens ptys until the kernel hands out `path` again (it gives the lowest
// free number); the others stay open meanwhile and go with `spares`.
std::unique_ptr<Pty> PtyNamed(const QString& path, std::vector<std::unique_ptr<Pty>>* spares)
{
    for (int i = 0; i < 256; ++i) {
        auto pty = std::make_unique<Pty>();
        if (pty->path.isEmpty())
            break;
        if (pty->path == path)
            return pty;
        spares->push_back(std::move(pty));
    }
    return nullptr;
}

// A test that cannot set up what it needs says so; in CI it fails.
#define REQUIRE_OR_SKIP(cond, why)                                                                   \
    do {                                                                                             \
        if (!(cond))                                                                                 \
            LUMEO_CANNOT_RUN(why);                                                                   \
    } while (false)

} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        comm::ResetPortPaths();
        comm::SetIdentityRoots({});
        comm::SetTtyMonitorFactory({});
    }

    void reconnectsTheSameDevice_data()
    {
        QTest::addColumn<bool>("byId");
        QTest::newRow("link mapped to the port") << false;
        QTest::newRow("by-id link, back under another name") << true;
    }
    void reconnectsTheSameDevice()
    {
        QFETCH(bool, byId);
        Rig rig(QStringLiteral("57600,n,8,2"));
        QString identity;
        if (byId) {
            // An adapter with its own serial number returns in another socket as ttyUSB1.
            const QString name = AddAdapter(rig, QStringLiteral("ttyUSB0"), 1, QStringLiteral("A1B2"), *rig.board);
            identity = rig.link(QStringLiteral("by-id"), name, QStringLiteral("ttyUSB0"));
            rig.link(QStringLiteral("by-path"), SocketName(1), QStringLiteral("ttyUSB0"));
            QVERIFY(rig.open(rig.dev(QStringLiteral("ttyUSB0"))));
            QCOMPARE(rig.device()->identity(), identity);
            QVERIFY(rig.unplug());
            QFile::remove(rig.dev(QStringLiteral("serial/by-path/") + SocketName(1)));
            QFile::remove(identity);
            rig.tree.Remove(QStringLiteral("ttyUSB0"));
            AddAdapter(rig, QStringLiteral("ttyUSB1"), 2, QStringLiteral("A1B2"), rig.next);
            rig.link(QStringLiteral("by-path"), SocketName(2), QStringLiteral("ttyUSB1"));
            QCOMPARE(rig.link(QStringLiteral("by-id"), name, QStringLiteral("ttyUSB1")), identity);
        } else {
            rig.point(QStringLiteral("COM15"), rig.board->path);
            identity = rig.dev(QStringLiteral("COM15"));
            QVERIFY(rig.open(identity));
            QCOMPARE(rig.device()->identity(), identity);
            QVERIFY(rig.unplug());
            rig.point(QStringLiteral("COM15"), rig.next.path);
        }
        QVERIFY(rig.reopened(rig.next));
        QCOMPARE(TtyOutputBaud(rig.next.master), 57600u);  // the line in force at the loss
        QVERIFY(LineOf(rig.next).c_cflag & CSTOPB);
        QVERIFY(rig.talksTo(rig.next));
        QCOMPARE(comm::LockFileOwner(rig.next.path), qint64(::getpid()));
    }

    void noReconnectWhenNotWanted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reconnecting off") << "off";
        QTest::newRow("PortOpen written FALSE while waiting") << "close";
        QTest::newRow("CommPort written while waiting") << "commport";
    }
    void noReconnectWhenNotWanted()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.point(QStringLiteral("COM15"), rig.board->path);
        if (how == QLatin1String("off"))
            rig.control->setAutoReconnect(false);
        QVERIFY(rig.open(rig.dev(QStringLiteral("COM15"))));
        rig.board->HangUp();
        QTRY_VERIFY(rig.codes.contains(short(comm::CommEvDeviceLost)));
        QCOMPARE(rig.control->waitingForDevice(), how != QLatin1String("off"));
        if (how == QLatin1String("close"))
            rig.comm.SetPortOpen(false);
        else if (how == QLatin1String("commport"))
            rig.comm.SetCommPort(kPort);
        QVERIFY(!rig.control->waitingForDevice());
        rig.point(QStringLiteral("COM15"), rig.next.path);
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QVERIFY(!rig.codes.contains(short(comm::CommEvDeviceBack)));
        QVERIFY(rig.leftAlone(rig.next));
        QVERIFY(rig.open(rig.dev(QStringLiteral("COM15"))));  // an open by hand still works
        QCOMPARE(rig.control->devicePath(), rig.dev(QStringLiteral("COM15")));
    }

    void busyReturnedDeviceIsTriedAgainQuietly()
    {
        Rig rig;
        rig.point(QStringLiteral("COM15"), rig.board->path);
        QVERIFY(rig.open(rig.dev(QStringLiteral("COM15"))));
        const int other = ::open(rig.next.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);  // another program has it for now
        QVERIFY(rig.unplug());
        rig.point(QStringLiteral("COM15"), rig.next.path);
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QVERIFY(rig.control->waitingForDevice());
        QCOMPARE(rig.codes, QList<short>{short(comm::CommEvDeviceLost)});  // nothing shown meanwhile
        ::close(other);
        QVERIFY(rig.reopened(rig.next));
    }

    // COMn mapped to a bare /dev/pts/N: once that pty is gone, the number
    // goes to the next pty of any program. The port closes for good at the
    // loss and a new pty with the old number is never opened, free or held
    // by its owner, who then gets every byte its board sends.
    void barePtyPathNeverReturns_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("new pty free") << false;
        QTest::newRow("new pty held by another process") << true;
    }
    void barePtyPathNeverReturns()
    {
        QFETCH(bool, held);
        Rig rig;
        const QString number = rig.board->path;
        QVERIFY(rig.open(number));
        rig.board->HangUp();
        QVERIFY(WaitFor([&] { return rig.codes.contains(short(comm::CommEvDeviceLost)); }));
        QVERIFY(!rig.comm.GetPortOpen());
        QVERIFY(!rig.control->waitingForDevice());  // nothing to wait for
        rig.board.reset();                           // the old pty is gone for good

        std::vector<std::unique_ptr<Pty>> spares;
        std::unique_ptr<Pty> stranger = PtyNamed(number, &spares);
        REQUIRE_OR_SKIP(stranger, "the kernel did not hand out the old pty number again");
        std::unique_ptr<HolderChild> owner;
        if (held) {
            owner = std::make_unique<HolderChild>(stranger->path, HoldBy::Open);
            QVERIFY(owner->ok());
        }
        const QByteArray bytes(1000, 'b');  // within what the tty holds unread
        QVERIFY(stranger->Write(bytes));
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QCOMPARE(rig.codes, QList<short>{short(comm::CommEvDeviceLost)});
        QVERIFY(rig.leftAlone(*stranger));
        QCOMPARE(Unread(*stranger), int(bytes.size()));
        QCOMPARE(rig.received, QByteArray());
    }

    // A link re-pointed to a pty that another process holds open (no lock
    // at all): the return waits until the holder lets it go, and takes
    // none of the holder's bytes meanwhile.
    void returnWaitsWhileAnotherProcessHoldsIt()
    {
        Rig rig;
        rig.point(QStringLiteral("COM15"), rig.board->path);
        QVERIFY(rig.open(rig.dev(QStringLiteral("COM15"))));
        QVERIFY(rig.unplug());
        auto holder = std::make_unique<HolderChild>(rig.next.path, HoldBy::Open);
        QVERIFY(holder->ok());
        rig.point(QStringLiteral("COM15"), rig.next.path);
        const QByteArray bytes(1000, 'h');
        QVERIFY(rig.next.Write(bytes));
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QVERIFY(rig.control->waitingForDevice());
        QCOMPARE(rig.codes, QList<short>{short(comm::CommEvDeviceLost)});
        QVERIFY(rig.leftAlone(rig.next));
        QCOMPARE(Unread(rig.next), int(bytes.size()));
        QCOMPARE(rig.received, QByteArray());

        ::tcflush(rig.next.slave, TCIFLUSH);  // the holder's bytes, taken by it
        holder.reset();
        QVERIFY(rig.reopened(rig.next));
        QVERIFY(rig.talksTo(rig.next));
    }

    // Where udev runs, its event brings the check at once: with the
    // periodic check an hour away, the port opens on the event alone. An
    // event while the node is busy, or before the device is back, opens
    // nothing and shows nothing.
    void udevEventBringsTheReturnAtOnce()
    {
        QPointer<comm::DeviceMonitor> monitor;
        int made = 0;
        comm::SetTtyMonitorFactory([&](QObject* parent) {
            ++made;
            monitor = new comm::DeviceMonitor(parent);
            return monitor.data();
        });
        Rig rig;
        rig.point(QStringLiteral("COM15"), rig.board->path);
        QVERIFY(rig.open(rig.dev(QStringLiteral("COM15"))));
        QCOMPARE(made, 0);  // only while waiting
        rig.device()->setWatchInterval(3600 * 1000);
        QVERIFY(rig.unplug());
        QVERIFY(monitor);
        QCOMPARE(rig.device()->ttyMonitor(), monitor.data());

        emit monitor->appeared();  // another tty: this one is not back yet
        const int other = ::open(rig.next.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        rig.point(QStringLiteral("COM15"), rig.next.path);
        emit monitor->appeared();  // back, but busy
        QTest::qWait(3 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QCOMPARE(rig.codes, QList<short>{short(comm::CommEvDeviceLost)});
        ::close(other);
        QTest::qWait(3 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());  // no check of its own meanwhile

        emit monitor->appeared();
        QVERIFY(rig.reopened(rig.next));
        QVERIFY(rig.talksTo(rig.next));
        QTRY_VERIFY(monitor.isNull());  // gone with the wait
        QCOMPARE(made, 1);
    }

    // At open: the by-id link when the name is the adapter's alone,
    // otherwise the by-path link, otherwise the path it was opened by.
    void identityAtOpen_data()
    {
        QTest::addColumn<QStringList>("serials");  // one per adapter; "" none
        QTest::addColumn<bool>("byPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("serial number of its own") << QStringList{"A1", "B2"} << true << "by-id";
        QTest::newRow("no serial number") << QStringList{""} << true << "by-path";
        QTest::newRow("identical adapters without serial numbers") << QStringList{"", ""} << true << "by-path";
        QTest::newRow("clones sharing a serial number") << QStringList{"0001", "0001"} << true << "by-path";
        QTest::newRow("no serial number, no by-path link") << QStringList{""} << false << "path";
    }
    void identityAtOpen()
    {
        QFETCH(QStringList, serials);
        QFETCH(bool, byPath);
        QFETCH(QString, expected);
        Rig rig;
        std::vector<std::unique_ptr<Pty>> boards;
        QString byIdLink, byPathLink;
        for (int i = 0; i < serials.size(); ++i) {
            boards.push_back(std::make_unique<Pty>());
            const QString tty = QStringLiteral("ttyUSB%1").arg(i);
            const QString name = AddAdapter(rig, tty, i + 1, serials[i], *boards.back());
            // A name asked for twice stays with the adapter opened.
            const QString l = i > 0 && byIdLink.endsWith(QLatin1Char('/') + name)
                                  ? QString()
                                  : rig.link(QStringLiteral("by-id"), name, tty);
            const QString p = byPath ? rig.link(QStringLiteral("by-path"), SocketName(i + 1), tty) : QString();
            if (i == 0) {
                byIdLink = l;
                byPathLink = p;
            }
        }
        QVERIFY(rig.open(rig.dev(QStringLiteral("ttyUSB0"))));
        const QString want = expected == QLatin1String("by-id")     ? byIdLink
                             : expected == QLatin1String("by-path") ? byPathLink
                                                                    : rig.dev(QStringLiteral("ttyUSB0"));
        QVERIFY(!want.isEmpty());
        QCOMPARE(rig.device()->identity(), want);
    }

    // Two identical adapters without serial numbers; the one in socket 2,
    // which has the shared by-id name, is unplugged and the other one takes
    // the name. The port stays closed until the board is back in socket 2,
    // then it opens that board, never the other adapter.
    void identicalAdaptersTheRightOneReturns()
    {
        Rig rig;
        Pty neighbour;
        AddAdapter(rig, QStringLiteral("ttyUSB0"), 1, {}, neighbour);
        const QString name = AddAdapter(rig, QStringLiteral("ttyUSB1"), 2, {}, *rig.board);
        const QString shared = rig.link(QStringLiteral("by-id"), name, QStringLiteral("ttyUSB1"));
        rig.link(QStringLiteral("by-path"), SocketName(1), QStringLiteral("ttyUSB0"));
        const QString socket = rig.link(QStringLiteral("by-path"), SocketName(2), QStringLiteral("ttyUSB1"));
        QVERIFY(rig.open(shared));  // mapped to the by-id name, as a user would
        QCOMPARE(rig.device()->identity(), socket);

        QVERIFY(rig.unplug());
        QFile::remove(socket);
        rig.tree.Remove(QStringLiteral("ttyUSB1"));
        rig.link(QStringLiteral("by-id"), name, QStringLiteral("ttyUSB0"));
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(!rig.comm.GetPortOpen());
        QVERIFY(rig.control->waitingForDevice());
        QVERIFY(rig.leftAlone(neighbour));

        AddAdapter(rig, QStringLiteral("ttyUSB2"), 2, {}, rig.next);
        rig.link(QStringLiteral("by-path"), SocketName(2), QStringLiteral("ttyUSB2"));
        QVERIFY(rig.reopened(rig.next));
        QVERIFY(rig.talksTo(rig.next));
        QVERIFY(rig.leftAlone(neighbour));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ReconnectTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "comm_reconnect.moc"
