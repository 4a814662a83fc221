// Network ports through Debian's ser2net on the loopback to a pty: the
// bytes exact both ways (0xFF, which telnet escapes, included), a rate
// the window chooses reaching the pty, a 32 MiB flood received exact, and
// ser2net stopped and started again: the port is lost, then back.
#include "ci.h"
#include "dialogfixture.h"
#include "netstatus.h"
#include "portdevice.h"
#include "ptypair.h"
#include "masterflood.h"
#include "ser2netprocess.h"
#include "ttybaud.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <poll.h>
#include <thread>

namespace {

// Index and value agree, 0x00 first and 0xFF last. That last byte matters below: whatever is
// appended in the tests lengthens a run of 0xFF.
QByteArray AllBytes()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

// A flood in which every byte value comes, 0xFF in every run.
QByteArray Pattern(qsizetype n)
{
    // The buffer may start uninitialized because the loop writes every index.
    QByteArray out(n, Qt::Uninitialized);
    // 131 is odd, so any 256 bytes within a 4096-byte block hold each value once. The i / 4096
    // term moves each block on by one: index 0 gives 0, index 4096 gives 1, so a lost or doubled
    // block shows up. At 32 MiB the product reaches about 4.4e9, more than 32 bits hold, so the
    // index must stay a qsizetype.
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char((i * 131 + i / 4096) & 0xFF);
    return out;
}

// On a timeout this returns what has come so far instead of failing, so the caller's compare shows
// how much is missing.
QByteArray ReadFrom(comm::PortDevice& d, qsizetype count, int ms = 30000)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    while (got.size() < count && !deadline.hasExpired()) {
        // Asks just for the bytes still missing, so what belongs to a later read is not requested
        // here.
        got += d.read(count - got.size());
        if (got.size() < count)
            QTest::qWait(2);
    }
    return got;
}

} // namespace

class NetSer2netTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bytesBothWays_data();
    void bytesBothWays();
    void windowsRateReachesThePty();
    void floodReceivedExact();
    void stoppedThenStartedAgain();

private:
    // False means either not installed or not started. The tests ask Installed() first, so there
    // it means that Start() failed, and Output() goes into the message.
    bool startServer();

    std::unique_ptr<Pty> m_rfcPty;
    std::unique_ptr<Pty> m_rawPty;
    std::unique_ptr<Ser2net> m_server;
};

void NetSer2netTest::init()
{
    // Every test and every data row gets new ptys and a new Ser2net. Its ports are still 0, so
    // Start() picks free ones; nothing runs yet.
    m_rfcPty = std::make_unique<Pty>();
    m_rawPty = std::make_unique<Pty>();
    m_server = std::make_unique<Ser2net>();
}

void NetSer2netTest::cleanup()
{
    // The server goes first, since it works on the slaves of both ptys. Its destructor calls
    // Stop(), which waits for the process to end, with a kill after 5 seconds. Qt Test runs
    // cleanup() after a failed test too.
    m_server.reset();
    m_rfcPty.reset();
    m_rawPty.reset();
    comm::ResetPortPaths();
}

bool NetSer2netTest::startServer()
{
    if (!Ser2net::Installed())
        return false;
    return m_server->Start(m_rfcPty->path, m_rawPty->path);
}

void NetSer2netTest::bytesBothWays_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void NetSer2netTest::bytesBothWays()
{
    QFETCH(bool, rfc2217);
    if (!Ser2net::Installed())
        LUMEO_CANNOT_RUN("ser2net is not installed (./setup.sh test installs it)");
    QVERIFY2(startServer(), qPrintable(m_server->Output()));
    // The pty has to match the URL opened below: the configuration ties each connector to its own
    // device.
    Pty& pty = rfc2217 ? *m_rfcPty : *m_rawPty;
    comm::PortDevice d;
    comm::DeviceError error;
    QVERIFY2(d.open(rfc2217 ? m_server->RfcUrl() : m_server->RawUrl(), comm::LineSettings(), &error),
             qPrintable(error.system));
    QCOMPARE(d.state(), comm::PortDevice::State::Open);

    // To the board: every value, 0xFF twice in a row too.
    const QByteArray out = AllBytes() + QByteArray(2, char(0xFF)) + AllBytes();
    QVERIFY(d.write(out, &error));
    // 514 bytes in all. AllBytes() ends in 0xFF, so indexes 255 to 257 are 0xFF, followed by 0x00.
    // Hex keeps a mismatch readable.
    QCOMPARE(pty.ReadExactly(int(out.size())).toHex(), out.toHex());

    // From the board.
    const QByteArray in = AllBytes() + QByteArray(3, char(0xFF));
    QVERIFY(pty.Write(in));
    // These 259 bytes end in four 0xFF, so the last one has to come through with no byte after it
    // to push it out.
    QCOMPARE(ReadFrom(d, in.size()).toHex(), in.toHex());
    d.close();
}

// The user picks a rate in the window's list; ser2net sets it on the pty.
void NetSer2netTest::windowsRateReachesThePty()
{
    if (!Ser2net::Installed())
        LUMEO_CANNOT_RUN("ser2net is not installed (./setup.sh test installs it)");
    QVERIFY2(startServer(), qPrintable(m_server->Output()));
    DialogFixture f;
    f.Build(0);
    comm::SetPortPath(15, m_server->RfcUrl());
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
    f.OpenPort();
    // ser2net's configuration opens the device at 9600 as well, so this is just the starting
    // point; the change to 115200 is the proof. Both are polled because another process sets the
    // rate.
    QTRY_COMPARE_WITH_TIMEOUT(TtyOutputBaud(m_rfcPty->slave), 9600u, 10000);
    auto* baud = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_BAUD));
    QVERIFY(baud);
    const int at = baud->findText(QStringLiteral("115200"));
    // findText() gives -1 when the list lacks the rate.
    QVERIFY(at >= 0);
    ChooseFromPopup(f, IDC_COMBO_BAUD, at);
    QTRY_COMPARE_WITH_TIMEOUT(TtyOutputBaud(m_rfcPty->slave), 115200u, 10000);
    QVERIFY(f.PortOpen());
    // Still the same line: the board's bytes arrive in the box.
    QVERIFY(m_rfcPty->Write("after"));
    QTRY_VERIFY_WITH_TIMEOUT(f.Text(IDC_EDIT_RECEIVE).contains(QStringLiteral("after")), 10000);
    QVERIFY(f.boxes.empty());
}

void NetSer2netTest::floodReceivedExact()
{
    if (!Ser2net::Installed())
        LUMEO_CANNOT_RUN("ser2net is not installed (./setup.sh test installs it)");
    QVERIFY2(startServer(), qPrintable(m_server->Output()));
    comm::PortDevice d;
    comm::DeviceError error;
    QVERIFY(d.open(m_server->RfcUrl(), comm::LineSettings(), &error));
    const QByteArray flood = Pattern(32 * 1024 * 1024);
    const int master = m_rfcPty->master;
    const QByteArray got = FloodFromMaster(master, flood, d, 240000);
    // The sizes come first, so that a loss is reported as two numbers. The contents are then
    // compared as one bool, without 32 MiB going into a message.
    QCOMPARE(got.size(), flood.size());
    QVERIFY(got == flood);
}

void NetSer2netTest::stoppedThenStartedAgain()
{
    if (!Ser2net::Installed())
        LUMEO_CANNOT_RUN("ser2net is not installed (./setup.sh test installs it)");
    QVERIFY2(startServer(), qPrintable(m_server->Output()));
    comm::PortDevice d;
    d.setReconnects(true);
    // Both spies are in place before open(), so no signal of this connection is missed.
    QSignalSpy vanished(&d, &comm::PortDevice::vanished);
    QSignalSpy returned(&d, &comm::PortDevice::returned);
    // The loss is finished from within the signal; the Waiting state below is expected after that.
    connect(&d, &comm::PortDevice::vanished, &d, [&d] { d.finishLoss(); });
    comm::DeviceError error;
    const QString url = m_server->RfcUrl();
    QVERIFY(d.open(url, comm::LineSettings(), &error));

    // Stop() returns after waiting for the process, so the port is normally closed before the
    // polling starts.
    m_server->Stop();
    QTRY_COMPARE_WITH_TIMEOUT(vanished.size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(d.state(), comm::PortDevice::State::Waiting, 5000);
    // It tries, fails against nothing and says when it tries again.
    QTRY_COMPARE_WITH_TIMEOUT(comm::NetStatus().state(url).phase, comm::NetState::Phase::Retrying, 15000);
    QVERIFY(comm::NetStatus().state(url).pauseMs > 0);

    // Start() picks a port only where the number is still 0. The same object therefore listens on
    // the same ports again, and the url taken before the stop still holds.
    QVERIFY2(m_server->Start(m_rfcPty->path, m_rawPty->path), qPrintable(m_server->Output()));
    QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 30000);
    QCOMPARE(d.state(), comm::PortDevice::State::Open);
    QCOMPARE(comm::NetStatus().state(url).phase, comm::NetState::Phase::Open);
    // An Open state alone doesn't show that the new connection carries data, so four bytes must
    // reach the same pty.
    QVERIFY(d.write("back", &error));
    QCOMPARE(m_rfcPty->ReadExactly(4), QByteArray("back"));
    d.close();
}

QTEST_MAIN(NetSer2netTest)
#include "net_ser2net.moc"
