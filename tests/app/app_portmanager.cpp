// The port manager as a user meets it: "串口管理" in the real dialog opens
// it (also while the dialog runs modally), it lists the pty of COM15 with
// its state, follows a holder, the program's own open port and a device
// that appears, and receiving goes on while it is open. The probe refuses
// a port that another process reads ("此串口无效").
#include "dialogfixture.h"
#include "fakesysfs.h"
#include "holderchild.h"
#include "portmanager.h"
#include "serialwatcher.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

// The row of `path`, or -1.
int RowOf(QTableWidget* t, const QString& path)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0) && t->item(r, 0)->text() == path)
            return r;
    }
    return -1;
}

QString Cell(QTableWidget* t, const QString& path, const QString& header)
{
    const int row = RowOf(t, path);
    for (int c = 0; row >= 0 && c < t->columnCount(); ++c) {
        if (t->horizontalHeaderItem(c)->text() == header)
            return t->item(row, c)->text();
    }
    return {};
}

PortManagerWindow* OpenWindowOf(QWidget* w)
{
    return w->window()->findChild<PortManagerWindow*>();
}

// Cells whose text is wider than the room its column gives it, measured
// with the view's font as the view draws it: "row, column: text".
QStringList CutCells(QTableWidget* t)
{
    QStringList cut;
    const QFontMetrics fm(t->font());
    // The view's text margin on each side of a cell.
    const int margin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
    for (int c = 0; c < t->columnCount(); ++c) {
        const int room = t->columnWidth(c) - 2 * margin;
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString text = t->item(r, c) ? t->item(r, c)->text() : QString();
            if (fm.horizontalAdvance(text) > room)
                cut << QStringLiteral("%1, %2: %3").arg(r).arg(c).arg(text);
        }
        // The header's caption, with the header's own margins.
        if (t->horizontalHeader()->sectionSizeHint(c) > t->columnWidth(c))
            cut << QStringLiteral("header %1: %2").arg(c).arg(t->horizontalHeaderItem(c)->text());
    }
    return cut;
}

// A change shows within a poll or two; the bound is far beyond that, so
// that only a change that never shows runs it out on a loaded machine.
constexpr int kSettle = 15 * comm::SerialDeviceWatcher::kPollMs;

} // namespace

class TestPortManager : public QObject {
    Q_OBJECT
private slots:
    void init() { InstallPortManager(); }
    void cleanup() { fw::RegisterShellCommand(QStringLiteral("devmgmt.msc"), {}); }

    void buttonAsksTheShellForTheDeviceManager()
    {
        DialogFixture f;
        QStringList asked;
        fw::testing::SetShellHook([&](const QString& target) {
            asked << target;
            return true;
        });
        f.Start();
        f.Click(IDC_BUTTON_PORTMANAGER);
        fw::testing::SetShellHook({});
        QCOMPARE(asked, QStringList{QStringLiteral("devmgmt.msc")});
        QVERIFY(!OpenWindowOf(f.dlg->hostWidget()));
    }

    void listsThePortAndFollowsIt()
    {
        DialogFixture f;
        f.Start(15);
        f.Click(IDC_BUTTON_PORTMANAGER);
        PortManagerWindow* pm = OpenWindowOf(f.dlg->hostWidget());
        QVERIFY(pm);
        QVERIFY(pm->isVisible());
        QVERIFY(pm->isWindow());
        QCOMPARE(pm->windowModality(), Qt::NonModal);
        QCOMPARE(pm->windowTitle(), QStringLiteral("串口管理"));
        QTableWidget* t = pm->table();
        // The test's own descriptors of the pty are the program's: free.
        QCOMPARE(Cell(t, f.pty.path, QStringLiteral("端口")), QStringLiteral("COM15"));
        QCOMPARE(Cell(t, f.pty.path, QStringLiteral("驱动")), QStringLiteral("pty"));
        QCOMPARE(Cell(t, f.pty.path, QStringLiteral("状态")), QStringLiteral("空闲"));

        f.Click(IDC_BUTTON_PORTMANAGER);  // the same window again, not a second one
        QCOMPARE(f.dlg->hostWidget()->window()->findChildren<PortManagerWindow*>().size(), 1);

        {
            HolderChild child(f.pty.path, HoldBy::Open);
            QVERIFY(child.ok());
            const QString busy = QStringLiteral("被占用：holder-child (PID %1)").arg(child.pid());
            QVERIFY(f.WaitFor([&] { return Cell(t, f.pty.path, QStringLiteral("状态")) == busy; }, kSettle));
        }
        QVERIFY(f.WaitFor([&] { return Cell(t, f.pty.path, QStringLiteral("状态")) == QStringLiteral("空闲"); },
                          kSettle));

        // The program's own open port; bytes still arrive with the window open.
        f.OpenPort();
        QVERIFY(f.WaitFor(
            [&] { return Cell(t, f.pty.path, QStringLiteral("状态")) == QStringLiteral("本程序已打开"); },
            kSettle));
        f.pty.Write("while listing");
        QVERIFY(f.WaitFor([&] { return f.dlg->m_strReceive.str() == QStringLiteral("while listing"); }));

        // A device that appears: another pty given a COM number.
        Pty other;
        comm::SetPortPath(14, other.path);
        comm::SetPortLabel(14, QStringLiteral("演示板"));
        QVERIFY(f.WaitFor([&] { return RowOf(t, other.path) >= 0; }, kSettle));
        QCOMPARE(Cell(t, other.path, QStringLiteral("端口")), QStringLiteral("COM14"));
        QCOMPARE(Cell(t, other.path, QStringLiteral("标签")), QStringLiteral("演示板"));
    }

    // Long real entries (a pty's path, a by-id name, a long label, a busy
    // holder) show whole in their columns, also after the list changes.
    void columnsFitTheirContents()
    {
        FakeTree tree;
        Populate(tree);
        tree.AddUsb(QStringLiteral("ttyUSB7"), QStringLiteral("1-7"), QStringLiteral("ftdi_sio"), true,
                    {QStringLiteral("0403"), QStringLiteral("6015"), QStringLiteral("Future Technology Devices International, Ltd"),
                     QStringLiteral("FT231X USB UART with a long product name"), QStringLiteral("DN05KQ3WXYZ")});
        tree.AddById(QStringLiteral("usb-Future_Technology_Devices_International__Ltd_FT231X_USB_UART_DN05KQ3WXYZ-if00-port0"),
                     QStringLiteral("ttyUSB7"));
        // More rows than the view shows at once, as a PC's UARTs make.
        for (int i = 2; i < 32; ++i)
            tree.AddUart(QStringLiteral("ttyS%1").arg(i), i, i % 2 ? 0 : 4);
        Pty pty;
        comm::ResetPortPaths();
        comm::SetPortPath(15, pty.path);
        comm::SetPortLabel(15, QStringLiteral("实验室里左边第二块演示板"));
        QWidget owner;
        PortManagerWindow pm(&owner, tree.roots());
        pm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pm));
        QTableWidget* t = pm.table();
        QVERIFY(DialogFixture::WaitFor([&] { return RowOf(t, pty.path) >= 0; }, kSettle));
        QCOMPARE(CutCells(t).join(u'|'), QString());

        // A holder's name and PID make the state longer.
        {
            HolderChild child(pty.path, HoldBy::Open);
            QVERIFY(child.ok());
            QVERIFY(DialogFixture::WaitFor(
                [&] { return Cell(t, pty.path, QStringLiteral("状态")).contains(QString::number(child.pid())); },
                kSettle));
            QCOMPARE(CutCells(t).join(u'|'), QString());
        }

        // A window narrower than the table: it scrolls, no column gives way.
        pm.resize(480, pm.height());
        QVERIFY(DialogFixture::WaitFor([&] { return t->viewport()->width() < 480; }));
        QCOMPARE(CutCells(t).join(u'|'), QString());

        // The font in force changes while the window is open (the desktop's
        // setting, a screen of another resolution): measured anew.
        QFont larger = t->font();
        larger.setPointSize(larger.pointSize() + 4);
        t->setFont(larger);
        QCOMPARE(CutCells(t).join(u'|'), QString());
        comm::ResetPortPaths();
    }

    // Hot-plug in a sysfs tree, shown by the window.
    void showsAnAdapterThatIsPluggedIn()
    {
        FakeTree tree;
        Populate(tree);
        QWidget owner;
        PortManagerWindow pm(&owner, tree.roots());
        pm.show();
        QTableWidget* t = pm.table();
        const QString usb1 = tree.dev() + QStringLiteral("/ttyUSB1");
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(Cell(pm.table(), tree.dev() + QStringLiteral("/ttyUSB0"), QStringLiteral("制造商")),
                 QStringLiteral("FTDI"));
        tree.AddUsb(QStringLiteral("ttyUSB1"), QStringLiteral("1-3"), QStringLiteral("ch341"), true,
                    {QStringLiteral("1a86"), QStringLiteral("7523")});
        QVERIFY(DialogFixture::WaitFor([&] { return RowOf(t, usb1) >= 0; }, kSettle));
        QCOMPARE(Cell(t, usb1, QStringLiteral("USB 标识")), QStringLiteral("1a86:7523"));
        tree.Remove(QStringLiteral("ttyUSB1"));
        QVERIFY(DialogFixture::WaitFor([&] { return RowOf(t, usb1) < 0; }, kSettle));
    }

    // The main dialog runs modally; the port manager, its child window,
    // still takes the user's input.
    void usableWhileTheDialogIsModal()
    {
        DialogFixture f;
        f.Build();
        CtavoDlg& dlg = *f.dlg;
        bool reached = false;
        QTimer::singleShot(0, [&] {
            QWidget* host = dlg.hostWidget();
            QWidget* button = dlg.GetDlgItem(IDC_BUTTON_PORTMANAGER)->widget();
            QWidget* top = button->window();
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                              button->mapTo(top, button->rect().center()));
            PortManagerWindow* pm = OpenWindowOf(host);
            if (pm && QTest::qWaitForWindowExposed(pm)) {
                QTableWidget* t = pm->table();
                const int row = RowOf(t, f.pty.path);
                QWidget* vp = t->viewport();
                const QPoint at = vp->mapTo(pm, t->visualItemRect(t->item(row, 0)).center());
                QSignalSpy clicked(t, &QTableWidget::cellClicked);
                QTest::mouseClick(pm->windowHandle(), Qt::LeftButton, {}, at);
                reached = row >= 0 && clicked.size() == 1 && clicked[0][0].toInt() == row;
            }
            dlg.EndDialog(2);
        });
        dlg.DoModal();
        QVERIFY(reached);
    }

    // Another process holds the port open without a lock and reads it:
    // the probe refuses, and the user is told "此串口无效".
    void portReadByAnotherProcessIsRefused()
    {
        DialogFixture f;
        f.Start(15);
        HolderChild reader(f.pty.path, HoldBy::Open);
        QVERIFY(reader.ok());
        f.Click(IDC_BUTTON_OPENPORT);
        QVERIFY(!f.PortOpen());
        QCOMPARE(f.boxes.size(), size_t(1));
        QCOMPARE(f.boxes[0].text, QStringLiteral("此串口无效"));
        QCOMPARE(f.boxes[0].caption, QStringLiteral("提示"));
        reader.Stop();
        f.boxes.clear();
        f.OpenPort();
        QVERIFY(f.boxes.empty());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestPortManager t;
    return QTest::qExec(&t, argc, argv);
}

#include "app_portmanager.moc"
