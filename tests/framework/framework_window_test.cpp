// How the window layer's dialogs behave for a user at the keyboard, with
// the mouse and through an accessibility client: modality, the system menu
// and its keys, Esc and Tab from every kind of control, and what assistive
// technology reads and does. Input goes through the windows (QTest's
// QWindow overloads), where modality and shortcuts apply as for a user.
#include "dialogfixture.h"

#include "aboutdlg.h"
#include "dialog.h"
#include "periodictimer.h"
#include "templates.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kAboutTitle = QStringLiteral("关于Lumeo");
const QString kNotOpen = QStringLiteral("串口还未打开");

QWidget* VisibleWindowTitled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

QMessageBox* VisibleMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

int VisibleMessageBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return n;
}

// A click or key where a user's would land: on the control's window.
void ClickThroughWindow(QWidget* control)
{
    QWidget* top = control->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(top, control->rect().center()));
}
void KeyThroughWindow(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(anyInWindow->window()->windowHandle(), key, mods);
}

int IdOf(const QWidget* w)
{
    if (!w || !w->objectName().startsWith(QLatin1String("ctl")))
        return 0;
    return w->objectName().mid(3).toInt();
}

// Runs `open` (which shows a modal window and returns when it ends). Once
// `find` sees the window, `body` runs inside its loop and must end it;
// one still open two seconds later is ended by force. Returns whether the
// window was seen.
bool WhileModal(const std::function<void()>& open, const std::function<QWidget*()>& find,
                const std::function<void(QWidget*)>& body)
{
    bool seen = false;
    QElapsedTimer since;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = find();
        if (!w)
            return;
        if (!seen) {
            since.start();
            seen = QTest::qWaitForWindowExposed(w);
            body(w);
        } else if (since.elapsed() > 2000) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->done(0);
        }
    });
    poll.start(10);
    open();
    poll.stop();
    return seen;
}

// The entries of the system menu that Alt+Space opens on `window`, as
// (text, enabled); an entry whose command is `choose` is chosen.
struct MenuSeen {
    bool opened = false;
    QStringList texts;
    QList<bool> enabled;
};
MenuSeen AltSpace(QWidget* window, fw::UINT choose = 0)
{
    MenuSeen seen;
    QTimer look;  // goes with this call, whatever happened
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (QWidget* other = QApplication::activePopupWidget())
                other->close();  // what the control opened instead
            return;
        }
        seen.opened = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            seen.texts << a->text();
            seen.enabled << a->isEnabled();
            if (choose && a->data().toUInt() == choose)
                chosen = a;
        }
        if (chosen)
            chosen->trigger();
        menu->close();
    });
    look.start(30);
    KeyThroughWindow(window, Qt::Key_Space, Qt::AltModifier);
    QTest::qWait(60);
    return seen;
}

// A dialog on the main template that counts the clicks of check box 1023.
class ClickCounter : public fw::Dialog {
public:
    ClickCounter() : fw::Dialog(IDD_MAIN_DIALOG) {}
    int clicks = 0;
    void OnCounter() { ++clicks; }
    const fw::MessageMap* GetMessageMap() const override
    {
        static const fw::MessageMap map{{fw::OnClicked(IDC_CHECK_BYTECOUNTER, &ClickCounter::OnCounter)}};
        return &map;
    }
};

QAccessibleInterface* Accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void modalWindowRefusesInputToItsOwner_data();
    void modalWindowRefusesInputToItsOwner();
    void mainDialogIsModalAndKeepsItsEventsUnderTheAboutBox();
    void altSpaceOpensTheSystemMenuFromEveryControl_data();
    void altSpaceOpensTheSystemMenuFromEveryControl();
    void escEndsTheDialogFromEveryControl_data();
    void escEndsTheDialogFromEveryControl();
    void tabVisitsTabStopsOnly();
    void systemMenuOffersWhatTheTemplateAllows();
    void aboutBoxKeepsItsSize();
    void keyboardMoveAndSize();
    void accessibleNamesFollowCaptions();
    void accessibleActionsClick();
    void timerTicksWhenTheKernelGivesNoDescriptor();
};

// ---- modality ---------------------------------------------------------------

void WindowTest::modalWindowRefusesInputToItsOwner_data()
{
    QTest::addColumn<bool>("aboutBox");  // else a message box
    QTest::newRow("About box") << true;
    QTest::newRow("message box") << false;
}

void WindowTest::modalWindowRefusesInputToItsOwner()
{
    QFETCH(bool, aboutBox);
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    QWidget* send = f.Item(IDC_BUTTON_SEND);
    if (!aboutBox)
        fw::testing::SetMessageBoxHook({});  // the real box, run modally

    int boxesWhileOpen = -1;
    bool endedWhileOpen = true;
    QString typed = QStringLiteral("unset");
    const bool seen = WhileModal(
        [&] {
            if (aboutBox)
                f.dlg->Dispatch(fw::WM_SYSCOMMAND, IDM_ABOUTBOX);
            else
                ClickThroughWindow(send);  // "串口还未打开"
        },
        [&]() -> QWidget* {
            return aboutBox ? VisibleWindowTitled(kAboutTitle) : VisibleMessageBox();
        },
        [&](QWidget* box) {
            // A click on "发送", Esc, and typing in the send area all go
            // to the main window, which must refuse them.
            f.Item(IDC_EDIT_SEND)->setFocus();
            ClickThroughWindow(send);
            KeyThroughWindow(main, Qt::Key_Escape);
            KeyThroughWindow(main, Qt::Key_A);
            QTest::qWait(20);
            boxesWhileOpen = aboutBox ? int(f.boxes.size()) : VisibleMessageBoxes() - 1;
            endedWhileOpen = f.dlg->IsEnded();
            typed = f.Text(IDC_EDIT_SEND);
            // The box itself takes input.
            KeyThroughWindow(box, aboutBox ? Qt::Key_Escape : Qt::Key_Return);
        });
    fw::testing::SetMessageBoxHook({});
    QVERIFY(seen);
    QCOMPARE(boxesWhileOpen, 0);
    QVERIFY(!endedWhileOpen);
    QCOMPARE(typed, QString());
    QTRY_VERIFY(!VisibleWindowTitled(kAboutTitle) && !VisibleMessageBox());
    QVERIFY(!f.dlg->IsEnded());

    // Once it is closed, the same click reaches the button again.
    f.boxes.clear();
    bool reached = false;
    fw::testing::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
        reached = r.text == kNotOpen;
        return int(fw::IDOK);
    });
    ClickThroughWindow(send);
    fw::testing::SetMessageBoxHook({});
    QVERIFY(reached);
}

void WindowTest::mainDialogIsModalAndKeepsItsEventsUnderTheAboutBox()
{
    // The program's own path: the main dialog runs modally, the About box
    // opens from its system menu.
    DialogFixture f;
    f.Build();
    CtavoDlg& d = *f.dlg;

    bool ownedWindowTakesClicks = false, looseWindowBlocked = false;
    QByteArray sentUnderBox;
    QString receivedUnderBox;
    bool aboutSeen = false, mainEndedUnderBox = true;
    QTimer script;
    script.setSingleShot(true);
    QObject::connect(&script, &QTimer::timeout, [&] {
        QWidget* main = d.hostWidget();
        if (!QTest::qWaitForWindowExposed(main))
            return;
        // A window of the program with the main window as its Qt parent
        // takes input while the main dialog runs; one without is blocked.
        for (bool owned : {true, false}) {
            QWidget window(owned ? main : nullptr, Qt::Window);
            auto* button = new QPushButton(QStringLiteral("x"), &window);
            button->resize(80, 30);
            int clicks = 0;
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
            window.show();
            if (QTest::qWaitForWindowExposed(&window))
                ClickThroughWindow(button);
            (owned ? ownedWindowTakesClicks : looseWindowBlocked) = owned ? clicks == 1 : clicks == 0;
        }

        // Timed sending and receiving, with the port open.
        ClickThroughWindow(f.Item(IDC_BUTTON_OPENPORT));
        d.SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("T"));
        ClickThroughWindow(f.Item(IDC_CHECK_TIMEDSEND));
        d.SetDlgItemText(IDC_EDIT_INTERVAL, QStringLiteral("50"));
        f.pty.Read(1, 200);  // what went out before the box opened
        aboutSeen = WhileModal([&] { d.Dispatch(fw::WM_SYSCOMMAND, IDM_ABOUTBOX); },
                               [] { return VisibleWindowTitled(kAboutTitle); },
                               [&](QWidget* box) {
                                   KeyThroughWindow(main, Qt::Key_Escape);
                                   f.pty.Write("hello");
                                   sentUnderBox = f.pty.Read(3, 3000);
                                   DialogFixture::WaitFor(
                                       [&] { return f.Text(IDC_EDIT_RECEIVE).contains(QLatin1String("hello")); });
                                   receivedUnderBox = f.Text(IDC_EDIT_RECEIVE);
                                   mainEndedUnderBox = d.IsEnded();
                                   KeyThroughWindow(box, Qt::Key_Escape);
                               });
        // The box gone, Esc on the main window ends the main dialog.
        main->activateWindow();
        if (QTest::qWaitForWindowActive(main))
            KeyThroughWindow(main, Qt::Key_Escape);
    });
    QTimer never;  // hang: ends the main dialog, and goes with this test
    never.setSingleShot(true);
    QObject::connect(&never, &QTimer::timeout, [&] { d.EndDialog(-2); });
    never.start(10000);
    script.start(50);
    QCOMPARE(d.DoModal(), int(fw::IDCANCEL));
    QVERIFY(ownedWindowTakesClicks);
    QVERIFY(looseWindowBlocked);
    QVERIFY(aboutSeen);
    QVERIFY(!mainEndedUnderBox);
    QVERIFY2(sentUnderBox.count('T') >= 3, sentUnderBox.constData());
    QVERIFY(receivedUnderBox.contains(QLatin1String("hello")));
}

// ---- keys -------------------------------------------------------------------

void WindowTest::altSpaceOpensTheSystemMenuFromEveryControl_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("port list") << int(IDC_COMBO_PORT);
    QTest::newRow("open port button") << int(IDC_BUTTON_OPENPORT);
    QTest::newRow("send button") << int(IDC_BUTTON_SEND);
    QTest::newRow("counter check box") << int(IDC_CHECK_BYTECOUNTER);
    QTest::newRow("timed send check box") << int(IDC_CHECK_TIMEDSEND);
    QTest::newRow("send area") << int(IDC_EDIT_SEND);
    QTest::newRow("receive area") << int(IDC_EDIT_RECEIVE);
    QTest::newRow("period box") << int(IDC_EDIT_INTERVAL);
    QTest::newRow("counter display") << int(IDC_EDIT_SENDCOUNT);
}

void WindowTest::altSpaceOpensTheSystemMenuFromEveryControl()
{
    QFETCH(int, id);
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    QVERIFY(QTest::qWaitForWindowActive(main));
    f.dlg->GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(true);
    f.Item(id)->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.Item(id));
    f.boxes.clear();

    const MenuSeen menu = AltSpace(main);
    QVERIFY(menu.opened);
    QVERIFY(menu.texts.contains(QStringLiteral("关闭(&C)\tAlt+F4")));
    // The key never reached the control.
    QVERIFY(!qobject_cast<QComboBox*>(f.Item(IDC_COMBO_PORT))->view()->isVisible());
    QVERIFY(!f.PortOpen());
    QVERIFY(f.boxes.empty());
    QVERIFY(f.Checked(IDC_CHECK_BYTECOUNTER));
    QVERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QString());
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("1000"));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
    QVERIFY(!f.dlg->IsEnded());
    QCOMPARE(QApplication::focusWidget(), f.Item(id));
}

void WindowTest::escEndsTheDialogFromEveryControl_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("port list") << int(IDC_COMBO_PORT);
    QTest::newRow("parity list") << int(IDC_COMBO_PARITY);
    QTest::newRow("send area") << int(IDC_EDIT_SEND);
    QTest::newRow("receive area") << int(IDC_EDIT_RECEIVE);
    QTest::newRow("send button") << int(IDC_BUTTON_SEND);
    QTest::newRow("check box") << int(IDC_CHECK_TIMEDSEND);
    QTest::newRow("period box") << int(IDC_EDIT_INTERVAL);
    QTest::newRow("counter display") << int(IDC_EDIT_SENDCOUNT);
}

void WindowTest::escEndsTheDialogFromEveryControl()
{
    QFETCH(int, id);
    DialogFixture f;
    f.Start();
    f.dlg->GetDlgItem(IDC_EDIT_INTERVAL)->EnableWindow(true);
    f.dlg->GetDlgItem(IDC_EDIT_RECEIVE)->SetWindowText(QStringLiteral("received"));
    f.Item(id)->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.Item(id));
    f.boxes.clear();
    KeyThroughWindow(f.Item(id), Qt::Key_Escape);
    QVERIFY(f.dlg->IsEnded());
    QCOMPARE(f.dlg->Result(), int(fw::IDCANCEL));
    QVERIFY(f.boxes.empty());  // nothing was read
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("received"));
}

void WindowTest::tabVisitsTabStopsOnly()
{
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // The TABSTOP rows in template order; IDC_EDIT_INTERVAL is disabled at
    // start and the hosted control IDC_SERIALCONTROL is never seen.
    const QList<int> cycle = {
        IDC_COMBO_PORT, IDC_COMBO_BAUD, IDC_COMBO_DATABITS, IDC_COMBO_STOPBITS, IDC_COMBO_PARITY,
        IDC_EDIT_SEND, IDC_BUTTON_SEND, IDC_BUTTON_CLEARSEND, IDC_CHECK_TIMEDSEND,
        IDC_BUTTON_CLEARRECEIVE, IDC_CHECK_HEXDISPLAY, IDC_EDIT_SENDCOUNT, IDC_EDIT_RECEIVECOUNT,
        IDC_BUTTON_CLEARCOUNT, IDC_BUTTON_OPENPORT, IDC_BUTTON_PORTMANAGER, IDC_CHECK_BYTECOUNTER,
        IDC_BUTTON_SAVEFILE, IDC_BUTTON_COPYALL};
    QCOMPARE(IdOf(QApplication::focusWidget()), IDC_COMBO_PORT);
    QList<int> forward;
    for (int i = 0; i < cycle.size(); ++i) {
        KeyThroughWindow(main, Qt::Key_Tab);
        forward << IdOf(QApplication::focusWidget());
    }
    QCOMPARE(forward, cycle.mid(1) + QList<int>{IDC_COMBO_PORT});

    QList<int> backward;
    for (int i = 0; i < cycle.size(); ++i) {
        KeyThroughWindow(main, Qt::Key_Backtab, Qt::ShiftModifier);
        backward << IdOf(QApplication::focusWidget());
    }
    QList<int> reversed(cycle.rbegin(), cycle.rend());
    QCOMPARE(backward, reversed);
    QVERIFY(f.boxes.empty());

    // Not a Tab stop, the receive area still takes the focus on a click;
    // a static text does not.
    ClickThroughWindow(f.Item(IDC_EDIT_RECEIVE));
    QCOMPARE(IdOf(QApplication::focusWidget()), IDC_EDIT_RECEIVE);
    ClickThroughWindow(f.Item(IDC_STATIC_PORT));
    QCOMPARE(IdOf(QApplication::focusWidget()), IDC_EDIT_RECEIVE);
    KeyThroughWindow(main, Qt::Key_Tab);
    QVERIFY(cycle.contains(IdOf(QApplication::focusWidget())));
}

// ---- system menu, size and position -----------------------------------------

void WindowTest::systemMenuOffersWhatTheTemplateAllows()
{
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    QVERIFY(QTest::qWaitForWindowActive(main));
    // The standard entries, then the program's own, About last.
    const MenuSeen mainMenu = AltSpace(main);
    QCOMPARE(mainMenu.texts.mid(0, 6),
             QStringList({QStringLiteral("还原(&R)"), QStringLiteral("移动(&M)"),
                          QStringLiteral("大小(&S)"), QStringLiteral("最小化(&N)"),
                          QStringLiteral("最大化(&X)"), QStringLiteral("关闭(&C)\tAlt+F4")}));
    QCOMPARE(mainMenu.texts.last(), QStringLiteral("关于 tavo(&A)..."));
    QCOMPARE(mainMenu.enabled.mid(0, 6), QList<bool>({false, true, true, true, true, true}));

    // Maximised: restore comes alive; move, size and maximise do not.
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, fw::SC_MAXIMIZE);
    QTRY_VERIFY(main->isMaximized());
    QCOMPARE(AltSpace(main).enabled.mid(0, 6), QList<bool>({true, false, false, true, false, true}));
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, fw::SC_RESTORE);
    QTRY_VERIFY(!main->isMaximized());

    // The About box: no minimise or maximise box, a fixed size.
    MenuSeen aboutMenu;
    QVERIFY(WhileModal([&] { f.dlg->Dispatch(fw::WM_SYSCOMMAND, IDM_ABOUTBOX); },
                       [] { return VisibleWindowTitled(kAboutTitle); },
                       [&](QWidget* box) {
                           box->activateWindow();
                           if (QTest::qWaitForWindowActive(box))
                               aboutMenu = AltSpace(box);
                           KeyThroughWindow(box, Qt::Key_Escape);
                       }));
    QCOMPARE(aboutMenu.texts,
             QStringList({QStringLiteral("移动(&M)"), QStringLiteral("关闭(&C)\tAlt+F4")}));
    QCOMPARE(aboutMenu.enabled, QList<bool>({true, true}));
}

void WindowTest::aboutBoxKeepsItsSize()
{
    DialogFixture f;
    f.Start();
    QSize before, afterMaximise, afterResize;
    bool maximised = true;
    QVERIFY(WhileModal([&] { f.dlg->Dispatch(fw::WM_SYSCOMMAND, IDM_ABOUTBOX); },
                       [] { return VisibleWindowTitled(kAboutTitle); },
                       [&](QWidget* box) {
                           before = box->size();
                           // What a window manager's maximise would do.
                           box->showMaximized();
                           QTest::qWait(50);
                           maximised = box->isMaximized();
                           afterMaximise = box->size();
                           box->resize(before * 2);
                           QTest::qWait(20);
                           afterResize = box->size();
                           KeyThroughWindow(box, Qt::Key_Escape);
                       }));
    QVERIFY(!maximised);
    QCOMPARE(afterMaximise, before);
    QCOMPARE(afterResize, before);
    // The main window, which has a maximise box, grows.
    QWidget* main = f.dlg->hostWidget();
    const QSize start = main->size();
    main->resize(start + QSize(40, 30));
    QTRY_COMPARE(main->size(), start + QSize(40, 30));
}

void WindowTest::keyboardMoveAndSize()
{
    DialogFixture f;
    f.Start();
    QWidget* main = f.dlg->hostWidget();
    QVERIFY(QTest::qWaitForWindowActive(main));
    auto* portList = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_PORT));
    QCOMPARE(QApplication::focusWidget(), portList);
    const QPoint start = main->pos();
    const QSize size = main->size();
    const int receiveWidth = f.Item(IDC_EDIT_RECEIVE)->width();

    // Move, chosen from the menu: the arrow keys move the window and do not
    // reach the focused list; Enter keeps the place.
    AltSpace(main, fw::SC_MOVE);
    for (Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down})
        KeyThroughWindow(main, k);
    QTRY_VERIFY(main->pos().x() > start.x() && main->pos().y() > start.y());
    const QPoint moved = main->pos();
    QCOMPARE(moved - start, QPoint(2 * (moved.y() - start.y()), moved.y() - start.y()));
    QCOMPARE(portList->currentIndex(), 14);
    KeyThroughWindow(main, Qt::Key_Return);
    QVERIFY(!f.dlg->IsEnded());
    // Tracking is over: the keys are the list's again.
    KeyThroughWindow(main, Qt::Key_Up);
    QCOMPARE(portList->currentIndex(), 13);
    QCOMPARE(main->pos(), moved);

    // Esc puts the window back, and is no Esc of the dialog.
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, fw::SC_MOVE);
    KeyThroughWindow(main, Qt::Key_Left);
    QTRY_VERIFY(main->pos() != moved);
    KeyThroughWindow(main, Qt::Key_Escape);
    QTRY_COMPARE(main->pos(), moved);
    QVERIFY(!f.dlg->IsEnded());

    // Size: the lower right corner follows the keys, the text areas with it.
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, fw::SC_SIZE);
    KeyThroughWindow(main, Qt::Key_Right);
    KeyThroughWindow(main, Qt::Key_Down);
    QTRY_VERIFY(main->width() > size.width() && main->height() > size.height());
    const QSize grown = main->size();
    QCOMPARE(f.Item(IDC_EDIT_RECEIVE)->width(), receiveWidth + grown.width() - size.width());
    // Never below the template's size.
    for (int i = 0; i < 4; ++i)
        KeyThroughWindow(main, Qt::Key_Left);
    QTRY_COMPARE(main->width(), size.width());
    KeyThroughWindow(main, Qt::Key_Return);
    QCOMPARE(main->pos(), moved);
    QVERIFY(!f.dlg->IsEnded());

    // A window without a maximise box cannot be sized.
    CAboutDlg about;
    QVERIFY(about.Create());
    QWidget* box = about.hostWidget();
    const QSize boxSize = box->size();
    about.Dispatch(fw::WM_SYSCOMMAND, fw::SC_SIZE);
    KeyThroughWindow(box, Qt::Key_Right);
    QTest::qWait(20);
    QCOMPARE(box->size(), boxSize);
    // Its Esc ends it: no tracking took the key.
    KeyThroughWindow(box, Qt::Key_Escape);
    QVERIFY(about.IsEnded());
}

// ---- accessibility ----------------------------------------------------------

void WindowTest::accessibleNamesFollowCaptions()
{
    DialogFixture f;
    f.Start();
    // The open port button's own caption change.
    QCOMPARE(Accessible(f.Item(IDC_BUTTON_OPENPORT))->text(QAccessible::Name), QStringLiteral("打开串口"));
    f.OpenPort();
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    QCOMPARE(Accessible(f.Item(IDC_BUTTON_OPENPORT))->text(QAccessible::Name), QStringLiteral("串口已打开"));

    struct Case {
        int id;
        const char16_t* text;
        const char16_t* name;  // what a client reads afterwards
    };
    const Case cases[] = {
        {IDC_BUTTON_SEND, u"发送!", u"发送!"},            // push button
        {IDC_CHECK_TIMEDSEND, u"每秒发送", u"每秒发送"},      // check box
        {IDC_STATIC_PORT, u"端口", u"端口"},              // static text
        {IDC_BUTTON_CLEARSEND, u"清&空", u"清空"},             // a mnemonic is no part of a name
        {IDC_EDIT_INTERVAL, u"250", u"ms"},                 // edits keep their label's name
        {IDC_EDIT_SEND, u"abc", u"发送区"},
        {IDC_EDIT_RECEIVE, u"xyz", u"接收区"},
        {IDC_EDIT_SENDCOUNT, u"7", u"发送字节"},
    };
    for (const Case& c : cases) {
        f.dlg->SetDlgItemText(c.id, QString::fromUtf16(c.text));
        QCOMPARE(Accessible(f.Item(c.id))->text(QAccessible::Name), QString::fromUtf16(c.name));
    }
    // A list is named by the item it shows (the toolkit's way here); its
    // label stays its description whatever is picked.
    f.dlg->m_comboPort.SetCurSel(2);
    QCOMPARE(Accessible(f.Item(IDC_COMBO_PORT))->text(QAccessible::Description), QStringLiteral("串口号"));
}

void WindowTest::accessibleActionsClick()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    auto act = [&](int id) { return Accessible(f.Item(id))->actionInterface(); };

    // Timed sending through the toggle action: the dialog hears a click,
    // at the next turn of the loop, after the call has returned.
    QAccessibleActionInterface* timed = act(IDC_CHECK_TIMEDSEND);
    QVERIFY(timed);
    QVERIFY(timed->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    timed->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    QTRY_VERIFY(f.Checked(IDC_CHECK_TIMEDSEND));
    QVERIFY(f.Item(IDC_EDIT_INTERVAL)->isEnabled());
    QVERIFY(!f.Item(IDC_BUTTON_SEND)->isEnabled());
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 1000);
    QVERIFY(Accessible(f.Item(IDC_CHECK_TIMEDSEND))->state().checked);
    timed->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_VERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    QVERIFY(!f.Item(IDC_EDIT_INTERVAL)->isEnabled());
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));

    // A push button's press action is its click: the message box it opens
    // comes after the call has returned, once.
    QAccessibleActionInterface* send = act(IDC_BUTTON_SEND);
    QVERIFY(send->actionNames().contains(QAccessibleActionInterface::pressAction()));
    f.boxes.clear();
    send->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(f.boxes.empty());
    QTRY_COMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, kNotOpen);
    QTest::qWait(50);
    QCOMPARE(f.boxes.size(), size_t(1));
    // A disabled control does nothing, also when it is disabled between
    // the call and the click.
    d.GetDlgItem(IDC_BUTTON_SEND)->EnableWindow(false);
    f.boxes.clear();
    send->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(50);
    QVERIFY(f.boxes.empty());
    d.GetDlgItem(IDC_BUTTON_SEND)->EnableWindow(true);
    send->doAction(QAccessibleActionInterface::pressAction());
    d.GetDlgItem(IDC_BUTTON_SEND)->EnableWindow(false);
    QTest::qWait(50);
    QVERIFY(f.boxes.empty());

    // A state set by the program is no click; the toggle action is one.
    ClickCounter c;
    QVERIFY(c.Create());
    fw::Window* counter = c.GetDlgItem(IDC_CHECK_BYTECOUNTER);
    counter->SendMessage(fw::BM_SETCHECK, fw::BST_UNCHECKED);
    counter->SendMessage(fw::BM_SETCHECK, fw::BST_CHECKED);
    QCOMPARE(c.clicks, 0);
    Accessible(counter->widget())->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    QCOMPARE(c.clicks, 0);
    QTRY_COMPARE(c.clicks, 1);
    QCOMPARE(counter->SendMessage(fw::BM_GETCHECK), fw::LRESULT(fw::BST_UNCHECKED));
}

// ---- timers -----------------------------------------------------------------

// A process out of descriptors gets no kernel timer; timed sending must
// still tick (on the loop's own timer), once per tick, never silently not.
void WindowTest::timerTicksWhenTheKernelGivesNoDescriptor()
{
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);  // quick to exhaust
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    int ticks = 0;
    auto make = [&] { return std::make_unique<fw::PeriodicTimer>([&] { ++ticks; }); };
    std::unique_ptr<fw::PeriodicTimer> starved;
    if (errno == EMFILE)
        starved = make();
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    QVERIFY2(starved, "the descriptors did not run out");
    QVERIFY(!starved->onGrid());
    starved->start(5);
    QVERIFY(starved->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    starved->stop();
    const int stopped = ticks;
    QTest::qWait(50);
    QCOMPARE(ticks, stopped);
    QVERIFY(make()->onGrid());
}

QTEST_MAIN(WindowTest)
#include "framework_window_test.moc"
