// The main window over long runs: a device that vanishes is shown as a
// closed port and, when it returns, as an open one again; a peer that
// reads nothing is reported once and never counted as sent.
#include "dialogfixture.h"

#include "commevents.h"
#include "portdevice.h"
#include "templates.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <climits>

namespace {

QImage Bitmap(int id) { return fw::LoadBitmap(id).toImage(); }

QImage ShownPicture(const DialogFixture& f)
{
    return qobject_cast<QLabel*>(f.Item(1028))->pixmap().toImage();
}

bool ShowsOpen(const DialogFixture& f)
{
    return f.Text(1003) == QStringLiteral("串口已打开") && ShownPicture(f) == Bitmap(IDB_PORT_OPEN);
}

bool ShowsClosed(const DialogFixture& f)
{
    return f.Text(1003) == QStringLiteral("串口已关闭") && ShownPicture(f) == Bitmap(IDB_PORT_CLOSED);
}

// Replaces the period box's text as one paste of the user's.
void SetPeriod(DialogFixture& f, const QString& text)
{
    auto* box = qobject_cast<QLineEdit*>(f.Item(1021));
    QVERIFY(box && box->isEnabled());
    box->setFocus();
    box->selectAll();
    box->insert(text);
}

// COM15 as a link to the fixture's pty, the way a device name that outlives
// the device (a udev link) is.
struct LinkedPort {
    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("board"));
    explicit LinkedPort(const QString& target)
    {
        QFile::link(target, link);
        comm::SetPortPath(15, link);
    }
    bool pointAt(const QString& target)
    {
        QFile::remove(link);
        return QFile::link(target, link);
    }
};

} // namespace

class DialogUnattendedTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { comm::SetReconnectByDefault(true); }
    void unplugShowsClosedPort();
    void deviceReturnShowsOpenPort_data();
    void deviceReturnShowsOpenPort();
    void fullSendQueueFromTicksReportedOnce();
};

void DialogUnattendedTest::unplugShowsClosedPort()
{
    DialogFixture f;
    f.Start();
    f.OpenPort();
    QVERIFY(ShowsOpen(f));
    f.pty.Write("before");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.str() == QStringLiteral("before"); }));

    f.pty.Close();  // the adapter is pulled out
    QVERIFY(DialogFixture::WaitFor([&] { return ShowsClosed(f); }));
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.dlg->m_strReceive.str(), QStringLiteral("before"));
    QCOMPARE(f.Text(1025), QStringLiteral("6"));
    QVERIFY(f.boxes.empty());

    // The button acts on the closed port: a click opens a device again.
    Pty other;
    comm::SetPortPath(15, other.path);
    f.OpenPort();
    QVERIFY(ShowsOpen(f));
    other.Write("after");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.str() == QStringLiteral("beforeafter"); }));
}

void DialogUnattendedTest::deviceReturnShowsOpenPort_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("reconnecting") << true;
    QTest::newRow("reconnecting off") << false;
}

void DialogUnattendedTest::deviceReturnShowsOpenPort()
{
    QFETCH(bool, reconnect);
    comm::SetReconnectByDefault(reconnect);
    DialogFixture f;
    LinkedPort port(f.pty.path);
    f.Start(0);
    f.OpenPort();
    f.pty.Write("one,");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.GetLength() == 4; }));

    Pty board;  // made before the old one goes: pty numbers are reused
    f.pty.Close();
    QVERIFY(DialogFixture::WaitFor([&] { return ShowsClosed(f); }));
    QVERIFY(port.pointAt(board.path));

    if (!reconnect) {
        QTest::qWait(4 * comm::PortDevice::kWatchMs);
        QVERIFY(ShowsClosed(f));
        QVERIFY(!f.PortOpen());
        return;
    }
    QVERIFY(DialogFixture::WaitFor([&] { return ShowsOpen(f); }, 10000));
    QVERIFY(f.PortOpen());
    board.Write("two");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.str() == QStringLiteral("one,two"); }));
    QCOMPARE(f.Text(1025), QStringLiteral("7"));
    f.Click(1005);  // the send area's text goes to the returned board
    QVERIFY(f.boxes.empty());
    QCOMPARE(f.Text(1024), QString::number(f.dlg->m_strSend.GetLength()));
}

void DialogUnattendedTest::fullSendQueueFromTicksReportedOnce()
{
    // A peer that reads nothing, a big send area and a short period: one
    // report, no pile of boxes, and the counter holds only what went.
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    d.m_strSend = QString(64 * 1024, QLatin1Char('A'));
    d.UpdateData(false);
    f.OpenPort();
    f.Click(1020);
    SetPeriod(f, QStringLiteral("10"));
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }, 10000));
    QTest::qWait(300);  // thirty more ticks against the full queue
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY2(f.boxes[0].text.startsWith(QStringLiteral("发送缓冲区已满")), qPrintable(f.boxes[0].text));
    f.Click(1020);  // timed sending off

    // A click is the user's own action: it is told again.
    f.Click(1005);
    QCOMPARE(f.boxes.size(), size_t(2));
    QVERIFY(f.boxes[1].text.startsWith(QStringLiteral("发送缓冲区已满")));

    const QByteArray got = f.pty.Read(INT_MAX, 3000);
    QVERIFY(got.size() >= comm::PortDevice::kOutputLimit);
    QCOMPARE(qint64(d.m_nSendCount), qint64(got.size()));
    QCOMPARE(f.Text(1024), QString::number(got.size()));
    QVERIFY(got == QByteArray(got.size(), 'A'));
}

QTEST_MAIN(DialogUnattendedTest)
#include "dialog_unattended_test.moc"
