// The main window over long runs: a device that vanishes is shown as a
// closed port and, when it returns, as an open one again; a peer that
// reads nothing is reported once and never counted as sent.
#include "dialogfixture.h"
#include "linkedport.h"

#include "capture.h"
#include "commevents.h"
#include "portdevice.h"
#include "templates.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <functional>

namespace {

QImage Bitmap(int id) { return fw::LoadBitmap(id).toImage(); }

QImage ShownPicture(const DialogFixture& f)
{
    return qobject_cast<QLabel*>(f.Item(IDC_PICTURE_PORTSTATE))->pixmap().toImage();
}

bool ShowsOpen(const DialogFixture& f)
{
    return f.Text(IDC_BUTTON_OPENPORT) == QStringLiteral("串口已打开") && ShownPicture(f) == Bitmap(IDB_PORT_OPEN);
}

bool ShowsClosed(const DialogFixture& f)
{
    return f.Text(IDC_BUTTON_OPENPORT) == QStringLiteral("串口已关闭") && ShownPicture(f) == Bitmap(IDB_PORT_CLOSED);
}

// Replaces the period box's text as one paste of the user's.
void SetPeriod(DialogFixture& f, const QString& text)
{
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(box && box->isEnabled());
    box->setFocus();
    box->selectAll();
    box->insert(text);
}

// Shows the system menu and runs `inside` on it while it is up; the menu
// is closed afterwards unless `inside` chose an entry.
void WithSystemMenu(DialogFixture& f, const std::function<void(QMenu*)>& inside)
{
    bool ran = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        ran = true;
        inside(menu);
        if (menu->isVisible())
            menu->close();
    });
    f.dlg->PopupSystemMenu(10, 10);
    QVERIFY(ran);
}

QAction* Entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class DialogUnattendedTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { comm::SetReconnectByDefault(true); }
    void unplugShowsClosedPort();
    void deviceReturnShowsOpenPort_data();
    void deviceReturnShowsOpenPort();
    void reconnectEntryOfTheSystemMenu();
    void captureEntriesOfTheSystemMenu();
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

    f.pty.HangUp();  // the adapter is pulled out
    QVERIFY(DialogFixture::WaitFor([&] { return ShowsClosed(f); }));
    QVERIFY(!f.PortOpen());
    QCOMPARE(f.dlg->m_strReceive.str(), QStringLiteral("before"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("6"));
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
    QTest::addColumn<bool>("byMenu");  // else off from the start, as --no-reconnect does
    QTest::newRow("reconnecting") << true << false;
    QTest::newRow("reconnecting off") << false << false;
    QTest::newRow("turned off from the system menu") << false << true;
}

void DialogUnattendedTest::deviceReturnShowsOpenPort()
{
    QFETCH(bool, reconnect);
    QFETCH(bool, byMenu);
    comm::SetReconnectByDefault(reconnect || byMenu);
    DialogFixture f;
    LinkedPort port(f.pty.path);
    f.Start(0);
    if (byMenu) {
        WithSystemMenu(f, [](QMenu* menu) {
            if (QAction* a = Entry(menu, QStringLiteral("自动重连")))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
    }
    f.OpenPort();
    f.pty.Write("one,");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_strReceive.GetLength() == 4; }));

    Pty board;  // made before the old one goes: pty numbers are reused
    f.pty.HangUp();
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
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("7"));
    f.Click(IDC_BUTTON_SEND);  // the send area's text goes to the returned board
    QVERIFY(f.boxes.empty());
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(f.dlg->m_strSend.GetLength()));
}

void DialogUnattendedTest::reconnectEntryOfTheSystemMenu()
{
    // Checked by default, a click toggles it, the About entry stays last
    // behind its separator; each run starts afresh.
    for (const bool defaultOn : {true, false}) {
        comm::SetReconnectByDefault(defaultOn);
        DialogFixture f;
        f.Start();
        for (const bool expected : {defaultOn, !defaultOn}) {
            WithSystemMenu(f, [&](QMenu* menu) {
                QAction* entry = Entry(menu, QStringLiteral("自动重连"));
                QVERIFY(entry);
                QCOMPARE(entry->isChecked(), expected);
                const QList<QAction*> all = menu->actions();
                QVERIFY(all.size() >= 3);
                QVERIFY(all[all.size() - 2]->isSeparator());
                QCOMPARE(all.indexOf(entry), all.size() - 3);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            });
            QCOMPARE(f.Serial()->autoReconnect(), !expected);
        }
    }
}

void DialogUnattendedTest::captureEntriesOfTheSystemMenu()
{
    // "记录到文件..." asks for a file (a cancel records nothing) and,
    // chosen again, stops without asking; "时间戳" toggles the stamping.
    comm::SetCapturePattern({});
    comm::SetCaptureTimestamps(false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.log"));
    QStringList answers = {QString(), file};
    int asked = 0;
    fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) {
        ++asked;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    DialogFixture f;
    f.Start();
    f.OpenPort();
    const auto choose = [&](const QString& text, bool checkedBefore) {
        WithSystemMenu(f, [&](QMenu* menu) {
            QAction* entry = Entry(menu, text);
            QVERIFY(entry);
            QCOMPARE(entry->isChecked(), checkedBefore);
            const QList<QAction*> all = menu->actions();
            QVERIFY(all.indexOf(entry) < all.indexOf(Entry(menu, QStringLiteral("自动重连"))));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        });
    };
    choose(QStringLiteral("记录到文件..."), false);  // cancelled
    QCOMPARE(asked, 1);
    QVERIFY(f.Serial()->capturePath().isEmpty());
    choose(QStringLiteral("记录到文件..."), false);
    QCOMPARE(asked, 2);
    QCOMPARE(f.Serial()->capturePath(), file);
    f.pty.Write("abc");
    QTRY_VERIFY(QFile(file).size() == 3);
    choose(QStringLiteral("记录到文件..."), true);
    QCOMPARE(asked, 2);
    QVERIFY(f.Serial()->capturePath().isEmpty());
    f.pty.Write("def");
    QTest::qWait(comm::Capture::kFlushMs * 2);
    QFile recorded(file);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(recorded.readAll(), QByteArray("abc"));

    choose(QStringLiteral("时间戳"), false);
    QVERIFY(f.Serial()->captureTimestamps());
    choose(QStringLiteral("时间戳"), true);
    QVERIFY(!f.Serial()->captureTimestamps());
    fw::testing::SetFileDialogHook({});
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
    f.Click(IDC_CHECK_TIMEDSEND);
    SetPeriod(f, QStringLiteral("10"));
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }, 10000));
    QTest::qWait(300);  // thirty more ticks against the full queue
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY2(f.boxes[0].text.startsWith(QStringLiteral("发送缓冲区已满")), qPrintable(f.boxes[0].text));
    f.Click(IDC_CHECK_TIMEDSEND);  // timed sending off

    // A click is the user's own action: it is told again.
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.boxes.size(), size_t(2));
    QVERIFY(f.boxes[1].text.startsWith(QStringLiteral("发送缓冲区已满")));

    const QByteArray got = f.pty.Read(INT_MAX, 3000);
    QVERIFY(got.size() >= comm::PortDevice::kOutputLimit);
    QCOMPARE(qint64(d.m_nSendCount), qint64(got.size()));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(got.size()));
    QVERIFY(got == QByteArray(got.size(), 'A'));
}

QTEST_MAIN(DialogUnattendedTest)
#include "dialog_unattended_test.moc"
