// The main dialog as the host of the window "线路与发送", on a real
// pseudo-terminal: a page's send goes the send button's way (counted,
// refused alike), a tap takes the received bytes off the receive area but
// not off the counter or the capture file, the send options a page sets
// are what the send button sends. And how the window and the system menu
// are found: the menu's entry and its key, the menu keys from whichever
// control has the focus, and the hint on a free spot.
#include "capturefile.h"
#include "dialogfixture.h"
#include "linesendwindow.h"
#include "sendpage.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

Q_DECLARE_METATYPE(LineEnd)

namespace {

const QString kWindowTitle = QStringLiteral("线路与发送");

// The shown windows titled "线路与发送".
// The page "发送", brought to the front of its window's tabs.
SendPage* ShownSendPage(QWidget* window)
{
    auto* page = window->findChild<SendPage*>();
    if (page)
        window->findChild<QTabWidget*>()->setCurrentWidget(page);
    return page;
}

QList<QWidget*> LineWindows()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == kWindowTitle)
            found << w;
    return found;
}

// What a menu key opened while it was up: the system menu's entries and
// where it stood. `inside` may act on it (choose, press keys); it is closed
// afterwards if still up.
struct MenuSeen {
    bool opened = false;
    bool otherPopup = false;  // a control's own menu as well, or instead
    QStringList texts;
    QRect at;
};
MenuSeen WhileMenuUp(const std::function<void()>& open, const std::function<void(QMenu*)>& inside = {})
{
    MenuSeen seen;
    QTimer look;  // goes with this call, whatever happened
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu || !menu->isVisible())
            return;
        look.stop();
        seen.opened = true;
        seen.at = menu->geometry();
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                seen.texts << a->text();
        if (inside)
            inside(menu);
        if (menu->isVisible())
            menu->close();
    });
    look.start();
    open();
    // A menu that failed to open would leave nothing to close; one that
    // opened has run its loop within open().
    QTest::qWait(50);
    if (QWidget* other = QApplication::activePopupWidget()) {
        seen.otherPopup = true;
        other->close();
    }
    return seen;
}

void CloseLineWindows()
{
    for (QWidget* w : LineWindows())
        w->close();
    QTRY_VERIFY(LineWindows().isEmpty());
}

} // namespace

class DialogLineSendTest : public QObject {
    Q_OBJECT
private slots:
    void sendNowGoesTheSendButtonsWay_data();
    void sendNowGoesTheSendButtonsWay();
    void sendNowOnAClosedPortIsRefusedAsTheButtonIs();
    void sendNowReportsAFullQueue();
    void tapTakesTheBytesOffTheReceiveArea();
    void sendOptionsOfTheHostAreWhatTheButtonSends();
    void sendPageInTheWindowSetsWhatTheButtonSends();
    void otherOptionsReleaseAHeldTimedSend();
    void sendAreaTextThroughTheHost();
    void settingsChangedAfterAChosenRate();
    void menuEntryBeforeTheAboutSeparator();
    void entryAndKeyOpenOneWindowThatBlocksNothing();
    void usableWhileTheMainWindowRunsModally();
    void menuKeysOpenTheSystemMenuFromEveryControl_data();
    void menuKeysOpenTheSystemMenuFromEveryControl();
    void aControlsOwnMenuStaysOnTheMouse();
    void keyboardChoosesInTheMenuAndEscClosesOnlyIt();
    void hintOnAFreeSpotOnly();
};

void DialogLineSendTest::sendNowGoesTheSendButtonsWay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("line");  // empty: refused
    QTest::newRow("text, crlf") << "AB" << false << LineEnd::CrLf << QByteArray("AB\r\n");
    QTest::newRow("text, none") << "x y" << false << LineEnd::None << QByteArray("x y");
    QTest::newRow("hex, lf") << "41 0x42" << true << LineEnd::Lf << QByteArray("AB\n");
    QTest::newRow("hex, every high byte") << "80 ff" << true << LineEnd::None << QByteArray("\x80\xff");
    QTest::newRow("hex refused") << "1 0g" << true << LineEnd::CrLf << QByteArray();
}

void DialogLineSendTest::sendNowGoesTheSendButtonsWay()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, line);
    const SendOptions how{hex, lineEnd};

    // What the send button does with the same text and options.
    DialogFixture button;
    button.Build();
    button.dlg->m_sendOptions = how;
    QVERIFY(button.dlg->Create());
    button.dlg->SetDlgItemText(IDC_EDIT_SEND, text);
    button.OpenPort();
    button.Click(IDC_BUTTON_SEND);
    const QByteArray byButton = button.pty.ReadExactly(int(line.size()));
    QCOMPARE(byButton, line);

    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("the area's own text"));
    f.OpenPort();
    QSignalSpy sent(&d.m_lineEvents, &LineSendEvents::sent);
    LineSendHost* host = &d;
    QCOMPARE(host->sendNow(text, how), !line.isEmpty());
    QCOMPARE(f.pty.ReadExactly(int(line.size())), line);
    QCOMPARE(d.m_nSendCount, int(line.size()));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(line.size()));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), button.Text(IDC_EDIT_SENDCOUNT));
    // The same message as the button's, or none.
    QCOMPARE(f.boxes.size(), button.boxes.size());
    if (!f.boxes.empty()) {
        QCOMPARE(f.boxes[0].text, button.boxes[0].text);
        QCOMPARE(f.boxes[0].caption, button.boxes[0].caption);
    }
    QCOMPARE(sent.size(), line.isEmpty() ? 0 : 1);
    if (!line.isEmpty()) {
        QCOMPARE(sent[0][0].toString(), text);
        const auto told = sent[0][1].value<SendOptions>();
        QCOMPARE(told.hex, hex);
        QCOMPARE(told.lineEnd, lineEnd);
    }
    // The send area and the send options are not touched.
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("the area's own text"));
    QVERIFY(!d.m_sendOptions.hex);
}

void DialogLineSendTest::sendNowOnAClosedPortIsRefusedAsTheButtonIs()
{
    DialogFixture f;
    f.Start();
    LineSendHost* host = f.dlg.get();
    f.Click(IDC_BUTTON_SEND);
    QVERIFY(!host->sendNow(QStringLiteral("x"), {}));
    QCOMPARE(f.boxes.size(), size_t(2));
    QCOMPARE(f.boxes[1].text, QStringLiteral("串口还未打开"));
    QCOMPARE(f.boxes[1].text, f.boxes[0].text);
    QCOMPARE(f.boxes[1].caption, f.boxes[0].caption);
    QCOMPARE(f.dlg->m_nSendCount, 0);
    QVERIFY(!f.dlg->IsEnded());
}

void DialogLineSendTest::sendNowReportsAFullQueue()
{
    // A page's send outside any handler of the dialog: the serial
    // component's refusal is told, not thrown past the page.
    DialogFixture f;
    f.Start();
    f.OpenPort();
    LineSendHost* host = f.dlg.get();
    // A peer that reads nothing: sends pile up until the queue is full.
    const QString piece(64 * 1024, QLatin1Char('x'));
    int accepted = 0;
    const int most = int(4 * comm::PortDevice::kOutputLimit / piece.size());
    while (accepted < most && host->sendNow(piece, {}))
        ++accepted;
    QVERIFY(accepted < most);
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY2(f.boxes[0].text.startsWith(QStringLiteral("发送缓冲区已满")), qPrintable(f.boxes[0].text));
    // Counted: what went, not what was refused.
    QCOMPARE(qint64(f.dlg->m_nSendCount), qint64(accepted) * piece.size());
    QVERIFY(!f.dlg->IsEnded());
}

void DialogLineSendTest::tapTakesTheBytesOffTheReceiveArea()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    const QString log = dir.filePath(QStringLiteral("line.log"));
    d.m_ctrlComm.SetCapturePath(log);
    f.OpenPort();
    LineSendHost* host = &d;

    f.pty.Write("before ");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 7; }));
    QByteArray tapped;
    host->setInputTap([&](const QByteArray& bytes) { tapped += bytes; });
    f.pty.Write(QByteArray("tapped\0\xff", 8));
    QVERIFY(DialogFixture::WaitFor([&] { return tapped.size() == 8; }));
    QCOMPARE(tapped, QByteArray("tapped\0\xff", 8));
    // Counted as ever, but not shown.
    QCOMPARE(d.m_nReceiveCount, 15);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("15"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("before "));

    // A tap that takes itself away while it runs: what follows is shown.
    host->setInputTap([&](const QByteArray& bytes) {
        tapped += bytes;
        host->setInputTap({});
    });
    f.pty.Write("once");
    QVERIFY(DialogFixture::WaitFor([&] { return tapped.endsWith("once"); }));
    f.pty.Write("after");
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QStringLiteral("before after"); }));
    QCOMPARE(d.m_nReceiveCount, 24);
    QCOMPARE(tapped, QByteArray("tapped\0\xff" "once", 12));

    // The capture file has every byte, tapped or shown.
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    d.m_ctrlComm.SetCapturePath(QString());
    QVERIFY(capturefile::Read(log).contains(QByteArray("before tapped\0\xff" "onceafter", 22)));
}

void DialogLineSendTest::sendOptionsOfTheHostAreWhatTheButtonSends()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    LineSendHost* host = &d;
    QSignalSpy changed(&d.m_lineEvents, &LineSendEvents::sendOptionsChanged);
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("41 42"));
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(5), QByteArray("41 42"));
    host->setSendOptions({true, LineEnd::Lf});
    QCOMPARE(changed.size(), 1);
    QVERIFY(host->sendOptions().hex);
    QCOMPARE(host->sendOptions().lineEnd, LineEnd::Lf);
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(3), QByteArray("AB\n"));
    QCOMPARE(d.m_nSendCount, 8);
}

void DialogLineSendTest::sendPageInTheWindowSetsWhatTheButtonSends()
{
    DialogFixture f;
    f.Build();
    f.dlg->m_sendOptions = {false, LineEnd::Cr};  // as --line-end cr gives it
    QVERIFY(f.dlg->Create());
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_LINESEND);
    QCOMPARE(LineWindows().size(), 1);
    auto* page = ShownSendPage(LineWindows()[0]);
    QVERIFY(page);
    // The page shows the options in force.
    QVERIFY(page->lineEndGroup()->button(int(LineEnd::Cr))->isChecked());
    QVERIFY(page->formatGroup()->button(0)->isChecked());

    QTest::mouseClick(page->formatGroup()->button(1), Qt::LeftButton);
    QTest::mouseClick(page->lineEndGroup()->button(int(LineEnd::CrLf)), Qt::LeftButton);
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("30 31"));
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(4), QByteArray("01\r\n"));
    // And back to text from the dialog's side: the page follows.
    f.dlg->setSendOptions({false, LineEnd::None});
    QVERIFY(page->formatGroup()->button(0)->isChecked());
    QVERIFY(page->lineEndGroup()->button(int(LineEnd::None))->isChecked());
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(5), QByteArray("30 31"));
    CloseLineWindows();
}

void DialogLineSendTest::otherOptionsReleaseAHeldTimedSend()
{
    // Timed hex sending stops at a text it cannot read; switched to text on
    // the page, the same text goes out at the period in force.
    DialogFixture f;
    f.Build();
    f.dlg->m_sendOptions = {true, LineEnd::None};
    QVERIFY(f.dlg->Create());
    CtavoDlg& d = *f.dlg;
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("hi"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    auto* period = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(period);
    period->selectAll();
    period->insert(QStringLiteral("20"));
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QCOMPARE(f.pty.ReadExactly(0), QByteArray());

    d.Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_LINESEND);
    QCOMPARE(LineWindows().size(), 1);
    auto* page = ShownSendPage(LineWindows()[0]);
    QTest::mouseClick(page->formatGroup()->button(0), Qt::LeftButton);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 20);
    const QByteArray sent = f.pty.Read(4);
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(sent.startsWith("hihi"));
    QCOMPARE(f.boxes.size(), size_t(1));
    CloseLineWindows();
}

void DialogLineSendTest::sendAreaTextThroughTheHost()
{
    DialogFixture f;
    f.Start();
    LineSendHost* host = f.dlg.get();
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    QTest::keyClicks(area, QStringLiteral("typed"));
    QCOMPARE(host->sendAreaText(), QStringLiteral("typed"));
    host->setSendAreaText(QStringLiteral("put\r\nback"));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("put\r\nback"));
    QCOMPARE(host->sendAreaText(), QStringLiteral("put\r\nback"));
    // The send button sends what was put back.
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(9), QByteArray("put\r\nback"));
}

void DialogLineSendTest::settingsChangedAfterAChosenRate()
{
    DialogFixture f;
    f.Start();
    LineSendHost* host = f.dlg.get();
    QSignalSpy changed(&f.dlg->m_lineEvents, &LineSendEvents::settingsChanged);
    QVERIFY(host->chooseBaudRate(57600));
    QCOMPARE(changed.size(), 1);
    QVERIFY(!host->chooseBaudRate(7));  // out of range: nothing changed
    QCOMPARE(changed.size(), 1);
    f.OpenPort();
    QCOMPARE(changed.size(), 1);
    // On the open line: told once, after the reconfiguration.
    QVERIFY(host->chooseBaudRate(115200));
    QCOMPARE(changed.size(), 2);
    QVERIFY(host->serialControl()->settings().startsWith(QStringLiteral("115200,")));
    QVERIFY(f.PortOpen());
    QCOMPARE(host->serialControl(), f.Serial());
    QCOMPARE(host->ownerWidget(), f.dlg->hostWidget());
}

void DialogLineSendTest::menuEntryBeforeTheAboutSeparator()
{
    DialogFixture f;
    f.Start();
    const auto& items = f.dlg->GetSystemMenu(false)->items();
    QStringList texts;
    for (const fw::Menu::Item& item : items)
        texts << ((item.flags & fw::MF_SEPARATOR) ? QStringLiteral("-") : item.text);
    QCOMPARE(texts, (QStringList{QStringLiteral("记录到文件..."), QStringLiteral("时间戳"), QStringLiteral("查找..."),
                                 QStringLiteral("到达时间"), QStringLiteral("复制（带时间戳）"),
                                 QStringLiteral("保存（带时间戳）..."), QStringLiteral("事件标记"),
                                 QStringLiteral("颜色转义"), QStringLiteral("实时曲线..."),
                                 QStringLiteral("线路与发送..."),
                                 QStringLiteral("自动重连"), QStringLiteral("-"),
                                 QStringLiteral("关于 tavo(&A)...")}));
    QCOMPARE(items[9].id, fw::UINT(CtavoDlg::IDM_LINESEND));
    QCOMPARE(fw::UINT(CtavoDlg::IDM_LINESEND), 0x0050u);
    // The menu shows the entry's key beside it.
    const MenuSeen seen = WhileMenuUp([&] { f.dlg->PopupSystemMenu(10, 10); });
    QVERIFY(seen.opened);
    QVERIFY2(seen.texts.contains(QStringLiteral("线路与发送...\tF9")), qPrintable(seen.texts.join(QLatin1Char('|'))));
    QCOMPARE(seen.texts.last(), QStringLiteral("关于 tavo(&A)..."));
}

void DialogLineSendTest::entryAndKeyOpenOneWindowThatBlocksNothing()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QWidget* host = d.hostWidget();
    f.OpenPort();

    // Chosen in the menu.
    WhileMenuUp([&] { d.PopupSystemMenu(10, 10); },
                [](QMenu* menu) {
                    for (QAction* a : menu->actions())
                        if (a->data().toUInt() == CtavoDlg::IDM_LINESEND)
                            a->trigger();
                });
    QTRY_COMPARE(LineWindows().size(), 1);
    QWidget* window = LineWindows()[0];
    QVERIFY(window->isWindow());
    QCOMPARE(window->parentWidget(), host);
    QVERIFY(!window->isModal());
    auto* tabs = window->findChild<QTabWidget*>();
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QVERIFY(titles.contains(QStringLiteral("发送")));

    // The main window goes on: it receives, its send button sends, Enter
    // in its send area is a new line there.
    f.pty.Write("still here");
    QVERIFY(DialogFixture::WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QStringLiteral("still here"); }));
    QWidget* area = f.Item(IDC_EDIT_SEND);
    host->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), host);
    area->setFocus();
    QTest::keyClicks(area, QStringLiteral("a"));
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, QStringLiteral("b"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(4), QByteArray("a\r\nb"));
    QVERIFY(f.boxes.empty());

    // F9 from the main window: the same window again, raised, not a second.
    QTest::keyClick(area, Qt::Key_F9);
    QCOMPARE(LineWindows().size(), 1);
    QCOMPARE(LineWindows()[0], window);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("a\r\nb"));  // the key typed nothing

    // Esc in the window closes it, not the main window.
    QPointer<QWidget> gone = window;
    QTest::keyClick(tabs, Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
    QVERIFY(!d.IsEnded());
    QVERIFY(host->isVisible());
    // F9 from a button opens a new one.
    host->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), host);
    f.Item(IDC_BUTTON_CLEARCOUNT)->setFocus();
    QTest::keyClick(f.Item(IDC_BUTTON_CLEARCOUNT), Qt::Key_F9);
    QCOMPARE(LineWindows().size(), 1);
    // The main dialog going takes the window with it.
    QPointer<QWidget> second = LineWindows()[0];
    f.dlg.reset();
    QVERIFY(second.isNull());
}

void DialogLineSendTest::usableWhileTheMainWindowRunsModally()
{
    // As the program runs it: the main dialog modal. Clicks go through the
    // window system, where a modal window blocks the others.
    DialogFixture f;
    f.Build();
    QWidget stranger;  // a top-level that is not the dialog's: blocked
    auto* strangerBox = new QCheckBox(QStringLiteral("x"), &stranger);
    bool hexChosen = false, strangerChecked = true, ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        // However this ends, the modal loop ends with it.
        struct End {
            DialogFixture& f;
            ~End()
            {
                for (QWidget* w : LineWindows())
                    w->close();
                f.dlg->EndDialog(fw::IDOK);
            }
        } end{f};
        QWidget* host = f.dlg->hostWidget();
        QTRY_VERIFY(host->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), host);
        f.Item(IDC_EDIT_SEND)->setFocus();
        QTest::keyClick(f.Item(IDC_EDIT_SEND), Qt::Key_F9);
        QTRY_COMPARE(LineWindows().size(), 1);
        QWidget* window = LineWindows()[0];
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* page = ShownSendPage(window);
        QAbstractButton* hex = page->formatGroup()->button(1);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, hex->mapTo(window, QPoint(4, hex->height() / 2)));
        hexChosen = f.dlg->m_sendOptions.hex;

        stranger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stranger));
        QTest::mouseClick(stranger.windowHandle(), Qt::LeftButton, {},
                          strangerBox->mapTo(&stranger, QPoint(4, strangerBox->height() / 2)));
        strangerChecked = strangerBox->isChecked();
        stranger.hide();
    });
    f.dlg->DoModal();
    QVERIFY(ran);
    QVERIFY(hexChosen);
    QVERIFY(!strangerChecked);
}

void DialogLineSendTest::menuKeysOpenTheSystemMenuFromEveryControl_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const struct {
        const char* name;
        int id;
    } controls[] = {{"send area", IDC_EDIT_SEND},     {"receive area", IDC_EDIT_RECEIVE},
                    {"baud box", IDC_COMBO_BAUD},     {"period box", IDC_EDIT_INTERVAL},
                    {"send button", IDC_BUTTON_SEND}, {"hex display box", IDC_CHECK_HEXDISPLAY}};
    const struct {
        const char* name;
        int key;
        int modifiers;
    } keys[] = {{"F10", Qt::Key_F10, 0},
                {"Shift+F10", Qt::Key_F10, int(Qt::ShiftModifier)},
                {"Menu", Qt::Key_Menu, 0},
                // What the Menu key is on X: a request for the control's own
                // menu, sent before the key.
                {"menu request", -1, 0}};
    for (const auto& c : controls)
        for (const auto& k : keys)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(k.name), QLatin1String(c.name))))
                << c.id << k.key << k.modifiers;
}

void DialogLineSendTest::menuKeysOpenTheSystemMenuFromEveryControl()
{
    QFETCH(int, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    DialogFixture f;
    f.Start();
    QWidget* w = f.Item(control);
    w->setEnabled(true);
    w->setFocus();
    QCOMPARE(QApplication::focusWidget(), w);
    const QString before = f.Text(control);
    const MenuSeen seen = WhileMenuUp([&] {
        if (key < 0) {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(w, &request);
        } else {
            QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
    });
    QVERIFY(seen.opened);
    QVERIFY(!seen.otherPopup);
    QCOMPARE(seen.texts.last(), QStringLiteral("关于 tavo(&A)..."));
    QVERIFY(seen.texts.contains(QStringLiteral("线路与发送...\tF9")));
    // Below the control, at its left edge, within the window (a tall area
    // reaches its bottom), where it fits on the screen.
    QWidget* host = f.dlg->hostWidget();
    QPoint below = w->mapTo(host, QPoint(0, w->height()));
    below.setY(std::min(below.y(), host->height() - 1));
    below = host->mapToGlobal(below);
    if (below.y() + seen.at.height() <= w->screen()->geometry().bottom())
        QCOMPARE(seen.at.topLeft(), below);
    else
        QCOMPARE(seen.at.bottom(), w->screen()->geometry().bottom());
    QCOMPARE(f.Text(control), before);
    QVERIFY(!f.dlg->IsEnded());
}

void DialogLineSendTest::aControlsOwnMenuStaysOnTheMouse()
{
    DialogFixture f;
    f.Start();
    // A right click lands on the area's viewport.
    auto* scroll = qobject_cast<QAbstractScrollArea*>(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(scroll);
    QWidget* area = scroll->viewport();
    const MenuSeen seen = WhileMenuUp([&] {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), area->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(area, &click);
    });
    QVERIFY(seen.opened);
    QVERIFY2(!seen.texts.contains(QStringLiteral("线路与发送...\tF9")), qPrintable(seen.texts.join(QLatin1Char('|'))));
}

void DialogLineSendTest::keyboardChoosesInTheMenuAndEscClosesOnlyIt()
{
    DialogFixture f;
    f.Start();
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    // Esc: the menu goes, the main window stays.
    bool closed = false;
    WhileMenuUp([&] { QTest::keyClick(area, Qt::Key_F10); },
                [&](QMenu* menu) {
                    QTest::keyClick(menu, Qt::Key_Escape);
                    closed = !menu->isVisible();
                });
    QVERIFY(closed);
    QVERIFY(!f.dlg->IsEnded());
    QVERIFY(f.dlg->hostWidget()->isVisible());
    QVERIFY(LineWindows().isEmpty());
    // Up from nothing chosen is About, then "自动重连", then the entry;
    // Enter chooses it.
    WhileMenuUp([&] { QTest::keyClick(area, Qt::Key_F10); },
                [&](QMenu* menu) {
                    for (int k = 0; k < 3; ++k)
                        QTest::keyClick(menu, Qt::Key_Up);
                    QCOMPARE(menu->activeAction()->data().toUInt(), fw::UINT(CtavoDlg::IDM_LINESEND));
                    QTest::keyClick(menu, Qt::Key_Return);
                });
    QTRY_COMPARE(LineWindows().size(), 1);
    QVERIFY(!f.dlg->IsEnded());
    CloseLineWindows();
}

void DialogLineSendTest::hintOnAFreeSpotOnly()
{
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    // A spot with no control: right of the send button's group, found by
    // looking, not by the layout's numbers.
    QPoint free(-1, -1);
    for (int y = 4; y < host->height() && free.x() < 0; y += 4)
        for (int x = 4; x < host->width() && free.x() < 0; x += 4)
            if (!host->childAt(x, y) && !host->childAt(x - 3, y - 3) && !host->childAt(x + 3, y + 3))
                free = QPoint(x, y);
    QVERIFY(free.x() >= 0);
    QToolTip::hideText();
    QTest::mouseMove(host, free);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("F10")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("线路与发送")));
    QVERIFY(QToolTip::text().contains(QStringLiteral("右键")));

    // Over a control that has no tip of its own (the event the toolkit
    // sends where the pointer rests): no hint.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    for (int id : {IDC_BUTTON_SEND, IDC_STATIC_BAUD, IDC_EDIT_RECEIVE}) {
        QWidget* control = f.Item(id);
        const QPoint mid(control->width() / 2, control->height() / 2);
        QHelpEvent rest(QEvent::ToolTip, mid, control->mapToGlobal(mid));
        QApplication::sendEvent(control, &rest);
        QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
    }
    // The same event over the free spot shows it.
    QHelpEvent rest(QEvent::ToolTip, free, host->mapToGlobal(free));
    QApplication::sendEvent(host, &rest);
    QVERIFY(QToolTip::isVisible());
}

QTEST_MAIN(DialogLineSendTest)
#include "dialog_linesend_test.moc"
