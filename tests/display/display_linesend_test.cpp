// How the system menu and the window "线路与发送" are found on a real X
// server, bare and under a window manager that takes Alt+Space for its own
// menu: F10 pressed by another client opens the program's menu, the arrow
// keys and Enter choose the entry, and the window opens as a top-level of
// its own that blocks nothing (a real click in the main window sends, bytes
// keep arriving; Esc there closes only it). Where the pointer rests on a
// free spot of the main window the hint shows, on the screen. Ctrl+F opens
// the find window the same way, as a window of its own that keys reach.
#include "displaysession.h"
#include "dialogfixture.h"
#include "textcontrol.h"

#include <QClipboard>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>

namespace {

const QString kWindowTitle = QStringLiteral("线路与发送");

// Where the server has `w`'s top-level window (the toolkit's own idea of
// it may lag behind).
QPoint ServerOrigin(QWidget* w)
{
    const QString out = QString::fromUtf8(TheDisplay().Run(
        {QStringLiteral("xwininfo"), QStringLiteral("-id"), QString::number(w->window()->winId())}));
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(out);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(out);
    return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1, -1);
}

bool Viewable(WId id)
{
    const QString out = QString::fromUtf8(
        TheDisplay().Run({QStringLiteral("xwininfo"), QStringLiteral("-id"), QString::number(id)}));
    return out.contains(QStringLiteral("IsViewable"));
}

// A top-level window the server shows with exactly `r`, or 0.
WId ServerWindowAt(const QRect& r)
{
    const QString tree = QString::fromUtf8(
        TheDisplay().Run({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-children")}));
    const QString geometry = QStringLiteral(" %1x%2+%3+%4 ").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        if (!line.contains(geometry))
            continue;
        const WId id = line.trimmed().section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
        if (id && Viewable(id))
            return id;
    }
    return 0;
}

// A point of `w` on the server's screen.
QPoint OnScreen(QWidget* w, const QPoint& p)
{
    return ServerOrigin(w) + w->mapTo(w->window(), p);
}

void Xdotool(const QStringList& args)
{
    int status = -1;
    TheDisplay().Run(QStringList{QStringLiteral("xdotool")} + args, &status);
    QCOMPARE(status, 0);
}

void MoveAndClick(const QPoint& at)
{
    Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}


bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    return DialogFixture::WaitFor(done, ms);
}

// Gives the main window the keyboard as a user's click on it would.
void Focus(QWidget* window)
{
    window->activateWindow();
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())});
    QVERIFY(WaitFor([&] { return QApplication::activeWindow() == window; }));
}

// Presses `keys` through the server and, once the program's menu is up,
// `inMenu` (also through the server); the menu's entries as it showed them.
QStringList KeysToMenu(const QStringList& keys, const QStringList& inMenu)
{
    QStringList seen;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || !Viewable(menu->winId()))
            return;
        look.stop();
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                seen << a->text();
        if (!inMenu.isEmpty())
            Xdotool(QStringList{QStringLiteral("key")} + inMenu);
    });
    look.start();
    Xdotool(QStringList{QStringLiteral("key")} + keys);
    WaitFor([&] { return !seen.isEmpty(); });
    look.stop();
    return seen;
}

} // namespace

class LineSendDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void f10ChoosesTheWindowWhichBlocksNothing();
    void menuKeysFromTheReceiveArea_data();
    void menuKeysFromTheReceiveArea();
    void altSpaceWhereNoWindowManagerTakesIt();
    void hintOverAFreeSpot();
    void ctrlFFindsInAWindowOfItsOwn();
};

void LineSendDisplayTest::initTestCase()
{
    LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xdotool"), QStringLiteral("version")}),
                          QStringLiteral("no xdotool (package xdotool)"));
    LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xwininfo"), QStringLiteral("-root")}),
                          QStringLiteral("no xwininfo (package x11-utils)"));
}

void LineSendDisplayTest::f10ChoosesTheWindowWhichBlocksNothing()
{
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    f.OpenPort();
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("ping"));
    Focus(host);
    f.Item(IDC_EDIT_SEND)->setFocus();

    // Up from nothing chosen: About, "自动重连", then the entry.
    const QStringList seen = KeysToMenu({QStringLiteral("F10")},
                                        {QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                                         QStringLiteral("Return")});
    QVERIFY2(seen.contains(QStringLiteral("线路与发送...\tF9")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY(WaitFor([] { return !WindowsTitled(kWindowTitle).isEmpty(); }));
    const QStringList ids = WindowsTitled(kWindowTitle);
    QCOMPARE(ids.size(), 1);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == kWindowTitle)
            window = w;
    QVERIFY(window);
    // A top-level X window of its own, beside the main window.
    QCOMPARE(ids[0], QString::number(window->winId()));
    QVERIFY(ids[0] != QString::number(host->winId()));
    QVERIFY(Viewable(host->winId()));
    QVERIFY(!f.dlg->IsEnded());

    // It blocks nothing: bytes still arrive, a real click on the send
    // button sends.
    f.pty.Write("arriving");
    QVERIFY(WaitFor([&] { return f.Text(IDC_EDIT_RECEIVE) == QStringLiteral("arriving"); }));
    QWidget* send = f.Item(IDC_BUTTON_SEND);
    MoveAndClick(OnScreen(send, QPoint(send->width() / 2, send->height() / 2)));
    QCOMPARE(f.pty.ReadExactly(4), QByteArray("ping"));
    QVERIFY(f.boxes.empty());

    // Esc in it closes it, not the main window.
    Focus(window);
    Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(WaitFor([] { return WindowsTitled(kWindowTitle).isEmpty(); }));
    QVERIFY(!f.dlg->IsEnded());
    QVERIFY(Viewable(host->winId()));

    // F9 in the main window opens it again.
    Focus(host);
    Xdotool({QStringLiteral("key"), QStringLiteral("F9")});
    QVERIFY(WaitFor([] { return WindowsTitled(kWindowTitle).size() == 1; }));
}

void LineSendDisplayTest::menuKeysFromTheReceiveArea_data()
{
    QTest::addColumn<QString>("key");
    for (const char* key : {"F10", "shift+F10", "Menu"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void LineSendDisplayTest::menuKeysFromTheReceiveArea()
{
    // The area has a menu of its own (copy, select all): the key opens the
    // program's menu instead, and Esc leaves no menu behind.
    QFETCH(QString, key);
    DialogFixture f;
    f.Start();
    Focus(f.dlg->hostWidget());
    f.Item(IDC_EDIT_RECEIVE)->setFocus();
    const QStringList seen = KeysToMenu({key}, {QStringLiteral("Escape")});
    QVERIFY2(seen.contains(QStringLiteral("线路与发送...\tF9")), qPrintable(seen.join(QLatin1Char('|'))));
    QVERIFY(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // Whatever the server still had for the program is handled by now.
    TheDisplay().Run({QStringLiteral("xdotool"), QStringLiteral("getactivewindow")});
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(!f.dlg->IsEnded());
}

void LineSendDisplayTest::altSpaceWhereNoWindowManagerTakesIt()
{
    if (!TheDisplay().windowManager().isEmpty())
        QSKIP("the window manager takes Alt+Space for its own menu");
    DialogFixture f;
    f.Start();
    Focus(f.dlg->hostWidget());
    f.Item(IDC_EDIT_SEND)->setFocus();
    const QStringList seen = KeysToMenu({QStringLiteral("alt+space")}, {QStringLiteral("Escape")});
    QVERIFY(seen.contains(QStringLiteral("线路与发送...\tF9")));
    QVERIFY(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QVERIFY(!f.dlg->IsEnded());
}

void LineSendDisplayTest::hintOverAFreeSpot()
{
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    Focus(host);
    QPoint free(-1, -1);
    for (int y = 8; y < host->height() - 8 && free.x() < 0; y += 4)
        for (int x = 8; x < host->width() - 8 && free.x() < 0; x += 4)
            if (!host->childAt(x, y) && !host->childAt(x - 6, y - 6) && !host->childAt(x + 6, y + 6))
                free = QPoint(x, y);
    QVERIFY(free.x() >= 0);
    // First elsewhere, then resting on the spot.
    const QPoint spot = OnScreen(host, free);
    Xdotool({QStringLiteral("mousemove"), QString::number(spot.x() + 3), QString::number(spot.y() + 3)});
    Xdotool({QStringLiteral("mousemove"), QString::number(spot.x()), QString::number(spot.y())});
    QVERIFY(WaitFor([] { return QToolTip::isVisible(); }));
    QVERIFY(QToolTip::text().contains(QStringLiteral("F10")));
    QVERIFY(QToolTip::text().contains(kWindowTitle));
    // On the screen, not only in the toolkit.
    QPointer<QWidget> tip;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QLabel") && qobject_cast<QLabel*>(w)->text() == QToolTip::text())
            tip = w;
    QVERIFY(tip);
    // Found by the server's own list of windows: one of the tip's size and
    // place, mapped.
    QVERIFY(WaitFor([&] { return tip && ServerWindowAt(tip->geometry()) != 0; }));

    // Over a control: gone, and no hint comes back there.
    QWidget* button = f.Item(IDC_BUTTON_SEND);
    const QPoint on = OnScreen(button, QPoint(button->width() / 2, button->height() / 2));
    Xdotool({QStringLiteral("mousemove"), QString::number(on.x()), QString::number(on.y())});
    QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));
}

// Ctrl+F through the server opens the find window as a top-level of its
// own, whole on the screen; typed keys and Enter find and select in the
// receive area while bytes keep arriving; Esc there closes only it.
void LineSendDisplayTest::ctrlFFindsInAWindowOfItsOwn()
{
    const QString title = QStringLiteral("查找");
    DialogFixture f;
    f.Start();
    QWidget* host = f.dlg->hostWidget();
    f.OpenPort();
    f.pty.Write("boot ok\r\ni2c timeout\r\n");
    QVERIFY(WaitFor([&] { return f.dlg->m_nReceiveCount == 22; }));
    Focus(host);
    f.Item(IDC_EDIT_SEND)->setFocus();
    Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")});
    QVERIFY(WaitFor([&] { return WindowsTitled(title).size() == 1; }));
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            window = w;
    QVERIFY(window);
    QCOMPARE(WindowsTitled(title)[0], QString::number(window->winId()));
    QVERIFY(WaitFor([&] { return QApplication::activeWindow() == window; }));
    const QRect screen = host->screen()->geometry();
    QVERIFY(WaitFor([&] { return screen.contains(QRect(ServerOrigin(window), window->size())); }));

    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("timeout")});
    Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    auto* area = fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);
    // The match is selected: the area's own copy gives it.
    const auto selected = [&] {
        QApplication::clipboard()->clear();
        area->copySelection();
        return QApplication::clipboard()->text();
    };
    QVERIFY(WaitFor([&] { return selected() == QStringLiteral("timeout"); }));
    // Bytes keep arriving meanwhile, and the match stays selected.
    f.pty.Write("more\r\n");
    QVERIFY(WaitFor([&] { return f.dlg->m_nReceiveCount == 28; }));
    QCOMPARE(selected(), QStringLiteral("timeout"));

    Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(WaitFor([&] { return WindowsTitled(title).isEmpty(); }));
    QVERIFY(!f.dlg->IsEnded());
    QVERIFY(Viewable(host->winId()));
}

LUMEO_DISPLAY_TEST_MAIN(LineSendDisplayTest, DisplayOptions().WithScreen(1024, 768))
#include "display_linesend_test.moc"
