// Network ports against a server of the test's own: what it says of the
// line and the modem lines, its refusal of the COM-PORT-OPTION, a broken
// subnegotiation, an IAC split between two reads, one that accepts and
// never negotiates (a message, the window answering meanwhile), none at
// all (the window's "此串口无效", the reason in the port manager), and
// the window's own line signals and reconfiguration on the connection.
#include "dialogfixture.h"
#include "devicemessage.h"
#include "fakeserver.h"
#include "netconnection.h"
#include "netlog.h"
#include "netportdialog.h"
#include "netstatus.h"
#include "portdevice.h"
#include "portmanager.h"
#include "telnetcodec.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace comm::net;
using namespace comm::net::telnet;

namespace {

// Wraps the payload as a COM-PORT subnegotiation. The bytes come as ints so that constants and
// or-ed masks can be listed without casts; each is cut to one byte here. Sub({107, kModemCts |
// kModemDcd}) carries two payload bytes.
QByteArray Sub(std::initializer_list<int> payload)
{
    QByteArray p;
    for (int b : payload)
        p.append(char(b));
    return TelnetSubnegotiation(kComPort, p);
}

// The state cell of `url`'s row in the port manager.
QString ManagerState(QWidget* owner, const QString& url)
{
    // Looks the row up by the URL in column 0 and reads column 9. A null string means that no row
    // matched, which mappedInThePortManager uses to wait for its row.
    PortManagerWindow* w = PortManagerWindow::Open(owner);
    QTableWidget* t = w->table();
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0) && t->item(r, 0)->text() == url)
            return t->item(r, 9)->text();
    }
    return {};
}

// What this process writes on its standard error meanwhile.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, so that output reaching it by any route is caught, not just
    // what goes through stdio. The flush first sends older buffered text to the old target, and
    // the duplicate in m_saved is what Restore puts back.
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file.setFileName(m_dir.filePath(QStringLiteral("stderr")));
        // If the file cannot be opened, descriptor 2 stays where it was and Text gives an empty
        // string.
        if (m_file.open(QIODevice::ReadWrite))
            ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { Restore(); }
    QString Text()
    {
        // Ends the capture for good: what is written after this call goes to the real standard
        // error, so call it once the output is expected to be complete.
        Restore();
        // The writes went through a duplicate of this file's descriptor, which shares its offset,
        // so reading has to go back to the start.
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void Restore()
    {
        // Makes a second call do nothing, as when Text has already restored and the destructor
        // follows.
        if (m_saved < 0)
            return;
        // Text still buffered belongs to the capture, so it has to leave before the descriptor is
        // switched back.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    // Declared before the file so that it is destroyed after it: the file is closed by the time
    // the directory is removed.
    QTemporaryDir m_dir;
    QFile m_file;
    int m_saved = -1;
};

} // namespace

class NetFakeServerTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row. Port paths outlive the dialog that used
    // them, so a mapping of port 15 would otherwise reach the next test.
    void cleanup() { comm::ResetPortPaths(); }
    void lineAndModemStateArrive();
    void refusedComPortOption();
    void brokenSubnegotiationIsALoss_data();
    void brokenSubnegotiationIsALoss();
    void iacSplitAcrossReads();
    void silentServerTimesOutWhileTheWindowAnswers();
    void noServerIsAnInvalidPort_data();
    void noServerIsAnInvalidPort();
    void ipv6Loopback();
    void windowsLineSignalsAndReconfiguration();
    void rawTcpKeepsTheLineHere();
    void mappedInThePortManager();
};

void NetFakeServerTest::lineAndModemStateArrive()
{
    FakeServer server;
    QVERIFY(server.Listen());
    comm::PortDevice d;
    QSignalSpy errors(&d, &comm::PortDevice::lineError);
    comm::DeviceError error;
    QVERIFY2(d.open(server.Url(), comm::LineSettings(), &error), qPrintable(comm::DeviceMessage(error)));
    server.Send(Sub({107, kModemCts | kModemDcd}));
    unsigned lines = 0;
    // The comma expression asks for the modem lines anew on each retry, and the extra parentheses
    // keep the macro from splitting it. The last value stays in lines for the two checks below.
    QTRY_VERIFY((d.modemLines(&lines), (lines & comm::LineCts) != 0));
    QVERIFY(lines & comm::LineDcd);
    QVERIFY(!(lines & comm::LineDsr));
    // Two messages carry three error bits, one in the first and two in the second, and one signal
    // is expected for each bit, hence 3. The order of the kinds is left open below.
    server.Send(Sub({106, kLineFraming}) + Sub({106, kLineParity | kLineBreak}));
    QTRY_COMPARE(errors.size(), 3);
    QList<comm::LineError> kinds;
    for (const auto& e : errors)
        kinds << e.at(0).value<comm::LineError>();
    QVERIFY(kinds.contains(comm::LineError::Frame));
    QVERIFY(kinds.contains(comm::LineError::Parity));
    QVERIFY(kinds.contains(comm::LineError::Break));
}

void NetFakeServerTest::refusedComPortOption()
{
    FakeServer server(FakeServer::Mode::RefusesComPort);
    QVERIFY(server.Listen());
    comm::PortDevice d;
    comm::DeviceError error;
    QVERIFY(!d.open(server.Url(), comm::LineSettings(), &error));
    QCOMPARE(error.kind, comm::DeviceError::Kind::OptionRefused);
    QVERIFY2(comm::DeviceMessage(error).contains(QStringLiteral("COM-PORT-OPTION")),
             qPrintable(comm::DeviceMessage(error)));
    // The status board is asked by URL, so the failure can still be read there after the open has
    // returned.
    QCOMPARE(comm::NetStatus().state(server.Url()).phase, comm::NetState::Phase::Failed);
}

void NetFakeServerTest::brokenSubnegotiationIsALoss_data()
{
    QTest::addColumn<QByteArray>("tail");
    // One byte more than the bound allows. The row then closes the subnegotiation properly, so its
    // length is the one thing wrong with it.
    QByteArray oversized = QByteArray(1, char(kIac)) + char(kSb) + char(kComPort);
    oversized += QByteArray(TelnetDecoder::kMaxSubnegotiation + 1, 'x');
    // The 4000 bytes have to stay above kMaxSubnegotiation, or this row would never reach the
    // bound and no loss would come.
    QTest::newRow("oversized") << (oversized + char(kIac) + char(kSe));
    // Unterminated: what follows is swallowed until the bound ends it.
    QTest::newRow("unterminated") << (QByteArray(1, char(kIac)) + char(kSb) + char(kComPort) + QByteArray(4000, 'y'));
}

void NetFakeServerTest::brokenSubnegotiationIsALoss()
{
    QFETCH(QByteArray, tail);
    FakeServer server;
    QVERIFY(server.Listen());
    comm::PortDevice d;
    // With reconnecting off, the phase can be checked as Lost below without a new attempt changing
    // it.
    d.setReconnects(false);
    QSignalSpy vanished(&d, &comm::PortDevice::vanished);
    comm::DeviceError error;
    QVERIFY(d.open(server.Url(), comm::LineSettings(), &error));
    // Good bytes and the fault go out in one write, so the decoder may meet both in a single read
    // and must keep the first part.
    server.Send("before" + tail);
    QTRY_COMPARE(vanished.size(), 1);
    // What came before the fault is still delivered, and nothing of it after.
    QCOMPARE(d.read(100), QByteArray("before"));
    QCOMPARE(comm::NetStatus().state(server.Url()).phase, comm::NetState::Phase::Lost);
    QCOMPARE(comm::NetStatus().state(server.Url()).error.kind, comm::DeviceError::Kind::ProtocolBroken);
    // After the vanished signal the device still let its remaining bytes be read; this call, made
    // after that read, is what brings it to Closed.
    d.finishLoss();
    QCOMPARE(d.state(), comm::PortDevice::State::Closed);
}

void NetFakeServerTest::iacSplitAcrossReads()
{
    FakeServer server;
    QVERIFY(server.Listen());
    comm::PortDevice d;
    comm::DeviceError error;
    QVERIFY(d.open(server.Url(), comm::LineSettings(), &error));
    // The cuts fall inside an escaped IAC, after SB, and between the closing IAC and SE. The
    // pieces read a FF | FF b IAC SB | COM-PORT 107 DSR IAC | SE c, so the data left over is a FF
    // b c, four bytes.
    server.Send(QByteArray("a") + char(kIac));
    server.Send(QByteArray(1, char(kIac)) + "b" + char(kIac) + char(kSb));
    server.Send(QByteArray(1, char(kComPort)) + char(107) + char(kModemDsr) + char(kIac));
    server.Send(QByteArray(1, char(kSe)) + "c");
    QByteArray got;
    // The bytes may come over several reads, so each retry adds what is there until four have
    // gathered.
    QTRY_VERIFY((got += d.read(100), got.size() >= 4));
    QCOMPARE(got.toHex(), (QByteArray("a") + char(0xFF) + "bc").toHex());
    // The DSR bit came in the subnegotiation spread over the last three pieces, so seeing it here
    // shows that the decoder kept its state between reads.
    unsigned lines = 0;
    QVERIFY(!d.modemLines(&lines).failed());
    QVERIFY(lines & comm::LineDsr);
}

// A server that accepts and never answers the negotiation: the open ends
// with a message within the bound, and meanwhile the window paints and
// its timers run; the button stays as it was and the port reads closed.
void NetFakeServerTest::silentServerTimesOutWhileTheWindowAnswers()
{
    FakeServer server(FakeServer::Mode::Silent);
    QVERIFY(server.Listen());
    DialogFixture f;
    f.Build(0);
    // Maps port number 15 to the server before the dialog is created; the button clicked below
    // opens that port.
    comm::SetPortPath(15, server.Url());
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
    const QString before = f.Text(IDC_BUTTON_OPENPORT);
    int ticks = 0;
    QStringList buttonMeanwhile;
    bool openMeanwhile = false;
    QTimer tick;
    tick.setInterval(100);
    // Runs from the event loop while Click is still waiting for the open to end. It samples the
    // button and the port, so a state that shows only for a moment in between can be noticed.
    connect(&tick, &QTimer::timeout, &tick, [&] {
        ++ticks;
        buttonMeanwhile << f.Text(IDC_BUTTON_OPENPORT);
        openMeanwhile = openMeanwhile || f.PortOpen();
    });
    tick.start();
    QElapsedTimer took;
    took.start();
    f.Click(IDC_BUTTON_OPENPORT);
    tick.stop();
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY2(f.boxes[0].text.contains(QStringLiteral("没有完成选项协商")), qPrintable(f.boxes[0].text));
    // The message must name the bound in whole seconds, computed from the constant so that the
    // test follows a change of it: 3000 ms gives "3".
    QVERIFY2(f.boxes[0].text.contains(QString::number(NetConnection::kNegotiateMs / 1000)), qPrintable(f.boxes[0].text));
    // Generous: a bound of 3 s ended it, not the test's own timeout.
    QVERIFY(took.elapsed() < 30000);
    // At one tick per 100 ms, a 3 s wait leaves room for about 30. Asking for 5 allows for a slow
    // machine but still fails if the event loop stood still.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(!openMeanwhile);
    for (const QString& text : std::as_const(buttonMeanwhile))
        QCOMPARE(text, before);
}

void NetFakeServerTest::noServerIsAnInvalidPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    // Listening on port 0 lets the system pick a free port. The server is gone when the lambda
    // returns, so the number is one where nobody listens.
    const quint16 nobody = [] {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(nobody) << QStringLiteral("无法连接");
    QTest::newRow("raw refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(nobody) << QStringLiteral("无法连接");
    // The reserved name never resolves.
    QTest::newRow("no such host") << QStringLiteral("rfc2217://no-such-host.invalid:2000") << QStringLiteral("连接");
}

void NetFakeServerTest::noServerIsAnInvalidPort()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    InstallNetworkLog();
    // Set up before the dialog exists, so that everything written during the open lands in the
    // file.
    StderrCapture err;
    DialogFixture f;
    f.Build(0);
    comm::SetPortPath(15, url);
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
    f.Click(IDC_BUTTON_OPENPORT);
    QCOMPARE(f.boxes.size(), size_t(1));
    // The box has one fixed text for each of these failures; the reason itself is looked for in
    // the manager's row and on standard error.
    QCOMPARE(f.boxes[0].text, QStringLiteral("此串口无效"));
    QVERIFY(!f.PortOpen());
    const QString state = ManagerState(f.dlg->hostWidget(), url);
    QVERIFY2(state.startsWith(QStringLiteral("连接失败")) && state.contains(reason), qPrintable(state));
    const QString said = err.Text();
    QVERIFY2(said.contains(QStringLiteral("lumeo: %1：连接失败").arg(url)) && said.contains(reason), qPrintable(said));
}

void NetFakeServerTest::ipv6Loopback()
{
    FakeServer server;
    if (!server.Listen(QHostAddress(QHostAddress::LocalHostIPv6)))
        QSKIP("this machine has no IPv6 loopback ([::1] cannot be listened on)");
    QVERIFY(server.Url().startsWith(QStringLiteral("rfc2217://[::1]:")));
    comm::PortDevice d;
    comm::DeviceError error;
    QVERIFY2(d.open(server.Url(), comm::LineSettings(), &error), qPrintable(comm::DeviceMessage(error)));
    QVERIFY(d.write("six", &error));
    // The client's negotiation bytes are in the same buffer, so the text is looked for at the end
    // and not compared as a whole.
    QTRY_VERIFY(server.received.endsWith("six"));
}

// DTR, RTS and break from the window's serial component, and a new rate
// chosen in the window, all on the one connection the open made.
void NetFakeServerTest::windowsLineSignalsAndReconfiguration()
{
    FakeServer server;
    QVERIFY(server.Listen());
    DialogFixture f;
    f.Build(0);
    comm::SetPortPath(15, server.Url());
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
    f.OpenPort();
    // Matches just the head of the command and not the rate that follows it. The buffer is never
    // cleared, so each later check looks for a command not sent before.
    QTRY_VERIFY(server.received.contains(QByteArray::fromHex("fffa2c01")));  // the rate at the open
    SerialControl* serial = f.Serial();
    serial->setDtrEnable(false);
    QTRY_VERIFY(server.received.contains(ComPortCommand(kSetControl, kControlDtrOff)));
    serial->setRtsEnable(false);
    QTRY_VERIFY(server.received.contains(ComPortCommand(kSetControl, kControlRtsOff)));
    // A timed break has to appear as two commands, on and then off.
    serial->sendBreak(20);
    QTRY_VERIFY(server.received.contains(ComPortCommand(kSetControl, kControlBreakOn)));
    QTRY_VERIFY(server.received.contains(ComPortCommand(kSetControl, kControlBreakOff)));

    auto* baud = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_BAUD));
    const int at = baud->findText(QStringLiteral("19200"));
    QVERIFY(at >= 0);
    ChooseFromPopup(f, IDC_COMBO_BAUD, at);
    QTRY_VERIFY(server.received.contains(ComPortBaud(19200)));
    QVERIFY(f.PortOpen());
    // Still the first connection: the new rate went over it and did not cause a reconnect.
    QCOMPARE(server.connections, 1);
    QVERIFY(f.boxes.empty());
}

// Raw TCP carries no line: the port manager says so, once the connection.
void NetFakeServerTest::rawTcpKeepsTheLineHere()
{
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(raw.serverPort());
    // Declared after the list the slot fills, so it is destroyed first and the connection ends
    // before the list is gone. Connecting ahead of the open records its changes too.
    QObject listening;
    QList<comm::NetState> told;
    connect(&comm::NetStatus(), &comm::NetStatusBoard::changed, &listening,
            [&](const QString& u, const comm::NetState& s) {
                if (u == url)
                    told << s;
            });
    DialogFixture f;
    f.Build(0);
    comm::SetPortPath(15, url);
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
    f.OpenPort();
    QTRY_VERIFY(raw.hasPendingConnections() || raw.nextPendingConnection());
    auto* baud = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_BAUD));
    ChooseFromPopup(f, IDC_COMBO_BAUD, baud->findText(QStringLiteral("19200")));
    QVERIFY(f.PortOpen());
    QVERIFY(f.boxes.empty());
    const QString state = ManagerState(f.dlg->hostWidget(), url);
    QVERIFY2(state.contains(QStringLiteral("不传送串口参数")), qPrintable(state));
    // Counts the changes from false to true, not the states that have the flag: false, true, true
    // gives 1, and true, false, true would give 2. The new rate chosen above must therefore not
    // raise the note again.
    int notes = 0;
    bool before = false;
    for (const comm::NetState& s : std::as_const(told)) {
        notes += s.settingsStayLocal && !before;
        before = s.settingsStayLocal;
    }
    QCOMPARE(notes, 1);
}

// The port manager maps a network port while the program runs: a bad URL
// is refused in a box that names the fault, a good one shows as its row
// and the window's next open of that number connects to it.
void NetFakeServerTest::mappedInThePortManager()
{
    FakeServer server;
    QVERIFY(server.Listen());
    DialogFixture f;
    f.Start(0);
    PortManagerWindow* manager = PortManagerWindow::Open(f.dlg->hostWidget());
    QString refusal;
    // The click on the map button runs a modal dialog and returns only when that closes. What
    // fills the dialog is therefore queued before the click and runs in the dialog's own event
    // loop.
    auto fill = [&](const QString& url, bool expectBox) {
        QTimer::singleShot(0, [&, url, expectBox] {
            auto* dialog = qobject_cast<NetPortDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->portBox()->setCurrentIndex(dialog->portBox()->findText(QStringLiteral("COM15")));
            dialog->urlEdit()->setText(url);
            if (expectBox) {
                // Queued before accept for the same reason: the refusal box blocks inside accept,
                // and this closes it after keeping its text.
                QTimer::singleShot(0, [&refusal] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    QVERIFY(box);
                    refusal = box->text();
                    box->accept();
                });
            }
            dialog->accept();
            if (expectBox)
                dialog->reject();  // still open after the refusal: given up
        });
        QTest::mouseClick(manager->mapNetworkButton(), Qt::LeftButton);
    };
    // 70000 is above the highest port number, 65535, so the box must name the range and the
    // mapping of port 15 must stay without this URL.
    fill(QStringLiteral("rfc2217://127.0.0.1:70000"), true);
    QVERIFY2(refusal.contains(QStringLiteral("1 到 65535")), qPrintable(refusal));
    QVERIFY(!comm::PortPath(15).startsWith(QStringLiteral("rfc2217")));

    fill(server.Url(), false);
    QCOMPARE(comm::PortPath(15), server.Url());
    // Waits for the row to exist; the mapping alone has not opened a connection, which the next
    // step does.
    QTRY_VERIFY(!ManagerState(f.dlg->hostWidget(), server.Url()).isNull());
    f.OpenPort();
    QTRY_COMPARE(server.connections, 1);
    QCOMPARE(ManagerState(f.dlg->hostWidget(), server.Url()), QStringLiteral("已连接"));
}

QTEST_MAIN(NetFakeServerTest)
#include "net_fakeserver.moc"
