// The real main window under Wine with COM15 a pseudo-terminal of the pty
// host, whose master end plays the board: the window's starting state,
// open and close, a new line while open as the board's end sees it, a
// send, a 32 MiB flood received exact through the window's receive path,
// a COM name Windows lacks, and a board unplugged mid-flood, told and
// recovered from as on Linux.
#include "ci.h"
#include "modalscript.h"
#include "ptyhost.h"
#include "templates.h"
#include "windialog.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

namespace {

constexpr int kPort = 15;
constexpr int kMissingPort = 16;  // never mapped

// The flood as the receive area shows it: each byte one Latin-1
// character, zero bytes adding nothing.
QString FloodText(qint64 from, qint64 to)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(to - from));
    for (qint64 i = from; i < to; ++i) {
        const char c = FloodByte(i);
        if (c != 0)
            bytes += c;
    }
    return QString::fromLatin1(bytes);
}

bool ShowsClosed(const WinDialog& f)
{
    return f.Text(IDC_BUTTON_OPENPORT) == QStringLiteral("串口已关闭")
           && qobject_cast<QLabel*>(f.Item(IDC_PICTURE_PORTSTATE))->pixmap().toImage()
                  == fw::LoadBitmap(IDB_PORT_CLOSED).toImage();
}

} // namespace

class WinWindowTest : public QObject {
    Q_OBJECT

    PtyHost host;
    bool hosted = false;

private slots:
    void initTestCase()
    {
        QString why;
        hosted = host.connect(&why);
        if (!hosted)
            LUMEO_CANNOT_RUN(why.toUtf8());
    }
    // A pty pair of its own for every case: nothing of one meets the next.
    void init() { QVERIFY(host.map(kPort)); }

    void startingState()
    {
        WinDialog f;
        CHECKED(f.Start());
        CtavoDlg& d = *f.dlg;
        QCOMPARE(d.m_comboPort.GetCount(), 15);
        QString s;
        for (int i = 0; i < 15; ++i) {
            d.m_comboPort.GetLBText(i, s);
            QCOMPARE(s, QStringLiteral("COM%1").arg(i + 1));
        }
        QCOMPARE(d.m_comboPort.GetCurSel(), 14);
        QVERIFY2(f.Item(IDC_COMBO_PORT)->toolTip().contains(QStringLiteral("\\\\.\\COM15")),
                 qPrintable(f.Item(IDC_COMBO_PORT)->toolTip()));
        QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
        QCOMPARE(f.Text(IDC_COMBO_BAUD), QStringLiteral("19200"));
        QCOMPARE(f.Text(IDC_COMBO_DATABITS), QStringLiteral("8"));
        QCOMPARE(f.Text(IDC_COMBO_STOPBITS), QStringLiteral("1"));
        QCOMPARE(f.Text(IDC_COMBO_PARITY), QStringLiteral("不校验"));
        QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("0"));
        QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
        QVERIFY(!f.PortOpen());
        QVERIFY(f.boxes.empty());
    }

    void openReconfigureSendClose()
    {
        WinDialog f;
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
        PtyLine line = host.line(kPort);
        QVERIFY(line.ok);
        QCOMPARE(line.baud, 19200);
        QCOMPARE(line.dataBits, 8);
        QCOMPARE(line.parity, 'N');
        QCOMPARE(line.stopBits, 1);

        // New settings while open, chosen as a user chooses them; each
        // reopens the port. A pty keeps the rate and the stop bits; it has
        // no physical line and stays at 8 data bits without parity.
        auto lastBox = [&] { return f.boxes.empty() ? QString() : f.boxes.back().text; };
        CHECKED(ChooseFromPopup(f, IDC_COMBO_BAUD, 9));
        QVERIFY2(f.PortOpen(), qPrintable(lastBox()));
        CHECKED(ChooseFromPopup(f, IDC_COMBO_STOPBITS, 1));
        QVERIFY2(f.PortOpen(), qPrintable(lastBox()));
        QVERIFY(f.boxes.empty());
        QCOMPARE(f.dlg->m_strSettings, QStringLiteral("115200,n,8,2"));
        line = host.line(kPort);
        QCOMPARE(line.baud, 115200);
        QCOMPARE(line.stopBits, 2);

        f.Type(IDC_EDIT_SEND, QStringLiteral("AT+GMR"));
        f.Click(IDC_BUTTON_SEND);
        QCOMPARE(host.readAtLeast(kPort, 6, 10000), QByteArray("AT+GMR"));
        QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("6"));

        QVERIFY(host.write(kPort, "OK\r\n"));
        QVERIFY(WinDialog::WaitFor([&] { return f.Received() == QStringLiteral("OK\r\n"); }));

        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());
        QVERIFY(ShowsClosed(f));
        QVERIFY(f.boxes.empty());
    }

    void floodArrivesExact()
    {
        constexpr qint64 kFlood = 32 * 1024 * 1024;
        WinDialog f;
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QElapsedTimer t;
        t.start();
        QVERIFY(host.flood(kPort, kFlood));
        QVERIFY2(WinDialog::WaitFor([&] { return f.dlg->m_nReceiveCount >= kFlood; }, 240000),
                 qPrintable(QString::number(f.dlg->m_nReceiveCount)));
        qInfo("32 MiB through the window in %lld ms", qlonglong(t.elapsed()));
        QCOMPARE(host.flooded(kPort), kFlood);
        QCOMPARE(qint64(f.dlg->m_nReceiveCount), kFlood);
        QVERIFY(f.Received() == FloodText(0, kFlood));
        QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QString::number(kFlood));
        QVERIFY(f.boxes.empty());
    }

    // As on Linux: no box, the port shows closed with what came before the
    // loss kept, and the button opens the device when it is back.
    void unplugMidFlood()
    {
        WinDialog f;
        CHECKED(f.Start());
        CHECKED(f.OpenPort());
        QVERIFY(host.flood(kPort, 32 * 1024 * 1024));
        QVERIFY(WinDialog::WaitFor([&] { return f.dlg->m_nReceiveCount > 1024 * 1024; }, 60000));
        QVERIFY(host.unplug(kPort));
        QVERIFY(WinDialog::WaitFor([&] { return ShowsClosed(f); }, 20000));
        QVERIFY(!f.PortOpen());
        QVERIFY(f.boxes.empty());
        const qint64 got = f.dlg->m_nReceiveCount;
        QVERIFY(got < 32 * 1024 * 1024);
        QVERIFY(f.Received() == FloodText(0, got));

        QVERIFY(host.map(kPort));
        CHECKED(f.OpenPort());
        QVERIFY(host.write(kPort, "after"));
        QVERIFY(WinDialog::WaitFor([&] { return f.Received().endsWith(QStringLiteral("after")); }));
        QVERIFY(f.boxes.empty());
    }

    // The box a user meets, shown for real and answered with Enter.
    void comNameWindowsLacks()
    {
        WinDialog f(false);
        comm::SetPortPath(kPort, QStringLiteral("\\\\.\\COM%1").arg(kMissingPort));
        CHECKED(f.Start());
        QString text, caption;
        ModalScript script({[&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            text = box->text();
            caption = box->windowTitle();
            KeyToWindow(w, Qt::Key_Return);
        }});
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(WinDialog::WaitFor([&] { return script.Finished(); }));
        QVERIFY(!script.RejectedAny());
        QCOMPARE(text, QStringLiteral("此串口无效"));
        QCOMPARE(caption, QStringLiteral("提示"));
        QVERIFY(!f.PortOpen());
        QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("打开串口"));
    }
};

QTEST_MAIN(WinWindowTest)
#include "win_window_test.moc"
