// The port manager and the device manager on Windows, in the real window
// under Wine: "串口管理" asks the shell for the system's device manager
// and opens no window of ours; the system menu's "端口列表..." (before
// "自动重连" and the About separator) opens the port manager, one window
// however often it is chosen. The shell's own open of a target it cannot
// find fails quietly, without a box to wait on.
#include "portmanager.h"
#include "windialog.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest>

namespace {

PortManagerWindow* PortManagerOf(const WinDialog& f)
{
    return f.dlg->hostWidget()->window()->findChild<PortManagerWindow*>();
}

// Pops the system menu up, as a right click does, and chooses the entry
// with `id` in it.
bool ChooseFromSystemMenu(WinDialog& f, fw::UINT id)
{
    bool chosen = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (!chosen && a->data().toUInt() == id) {
                chosen = true;
                a->trigger();
            }
        }
        if (menu->isVisible())
            menu->close();
    });
    f.dlg->PopupSystemMenu(10, 10);
    return chosen;
}

} // namespace

class WinPortListTest : public QObject {
    Q_OBJECT
private slots:
    void init() { InstallPortManager(); }
    void cleanup()
    {
        fw::RegisterShellCommand(QString::fromLatin1(CtavoDlg::kPortListTarget), {});
        fw::testing::SetShellHook({});
    }

    void entryBeforeReconnectAndTheAboutSeparator()
    {
        WinDialog f;
        CHECKED(f.Start());
        QStringList texts;
        fw::UINT id = 0;
        for (const fw::Menu::Item& item : f.dlg->GetSystemMenu(false)->items()) {
            texts << ((item.flags & fw::MF_SEPARATOR) ? QStringLiteral("-") : item.text);
            if (item.text == QStringLiteral("端口列表..."))
                id = item.id;
        }
        QCOMPARE(texts.mid(texts.indexOf(QStringLiteral("线路与发送..."))),
                 (QStringList{QStringLiteral("线路与发送..."), QStringLiteral("端口列表..."), QStringLiteral("自动重连"),
                              QStringLiteral("-"), QStringLiteral("关于 tavo(&A)...")}));
        QCOMPARE(id, 0x00C0u);
    }

    void deviceManagerButtonAsksTheShell()
    {
        WinDialog f;
        QStringList asked;
        fw::testing::SetShellHook([&](const QString& target) {
            asked << target;
            return true;
        });
        CHECKED(f.Start());
        f.Click(IDC_BUTTON_PORTMANAGER);
        QCOMPARE(asked, QStringList{QStringLiteral("devmgmt.msc")});
        QVERIFY(!PortManagerOf(f));
    }

    void portListEntryOpensOneWindow()
    {
        WinDialog f;
        CHECKED(f.Start());
        QVERIFY(ChooseFromSystemMenu(f, CtavoDlg::IDM_PORTLIST));
        PortManagerWindow* pm = PortManagerOf(f);
        QVERIFY(pm);
        QTRY_VERIFY(pm->isVisible());
        QVERIFY(pm->isWindow());
        QCOMPARE(pm->windowModality(), Qt::NonModal);
        QCOMPARE(pm->windowTitle(), QStringLiteral("串口管理"));
        QVERIFY(ChooseFromSystemMenu(f, CtavoDlg::IDM_PORTLIST));
        QCOMPARE(f.dlg->hostWidget()->window()->findChildren<PortManagerWindow*>().size(), 1);
        QVERIFY(f.boxes.empty());
    }

    // The real shell: what it cannot find is a failure told to the caller,
    // and no box of the shell's waits for a user.
    void shellOpenOfAMissingTargetFails()
    {
        QVERIFY(!fw::ShellOpen(nullptr, QStringLiteral("C:\\nowhere\\nothing-here.msc")));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(WinPortListTest)
#include "win_portlist_test.moc"
