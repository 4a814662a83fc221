// The program on a real X server (bare, and under a window manager), with
// a screen reader's client on the accessibility bus: the client presses
// "打开串口" on a port whose device does not exist. Its call must answer
// while the message box it caused is still up; the box is the platform's
// kind (its caption alone as title, a close button and nothing else, wide
// enough for its caption); a real key dismisses it and no second box comes.
#include "displaysession.h"
#include "lumeoversion.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

#include "services.h"

namespace {

const QString kCaption = QStringLiteral("提示");


QStringList AwaitWindows(const QString& title, double seconds)
{
    const double deadline = display_detail::Now() + seconds;
    QStringList ids;
    while ((ids = WindowsTitled(title)).isEmpty() && display_detail::Now() < deadline)
        usleep(50000);
    return ids;
}

// One property of a window as xprop prints it after its " = ".
QString Property(const QString& window, const QString& name)
{
    const QString out = QString::fromUtf8(
        TheDisplay().Run({QStringLiteral("xprop"), QStringLiteral("-id"), window, name}));
    const int eq = out.indexOf(QStringLiteral(" = "));
    return eq < 0 ? QString() : out.mid(eq + 3).trimmed();
}

QList<long> Numbers(const QString& list)
{
    QList<long> values;
    for (const QString& v : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << v.trimmed().toLong(nullptr, 0);
    return values;
}

// Whether the motif hints let the window do `function` (MWM_FUNC_*) or
// show `decoration` (MWM_DECOR_*): with the "all" bit set the others are
// what is taken away.
bool MotifAllows(const QList<long>& hints, int field, long bit)
{
    const long flag = field == 1 ? 1 : 2;  // MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS
    if (hints.size() < 3 || !(hints[0] & flag))
        return true;  // not restricted
    const long v = hints[field];
    return (v & 1) ? !(v & bit) : bool(v & bit);
}

int WindowWidth(const QString& window)
{
    const QString out = QString::fromUtf8(
        TheDisplay().Run({QStringLiteral("xwininfo"), QStringLiteral("-id"), window}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

bool DialogWait(const std::function<bool()>& done, double seconds = 20)
{
    const double deadline = display_detail::Now() + seconds;
    while (!done()) {
        if (display_detail::Now() > deadline)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// What a shown message box looked like to the window manager.
struct SeenBox {
    QString name;
    QList<long> motif, frame;
    int width = -1;
    QImage screen;
    QPoint at;  // its client's upper left corner on the screen
};

// The upper left corner of a window's client on the screen.
QPoint WindowOrigin(const QString& id)
{
    const QString info = QString::fromUtf8(TheDisplay().Run({QStringLiteral("xwininfo"), QStringLiteral("-id"), id}));
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(info);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(info);
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

// Shows a box through the framework, as the program's handlers do, reads
// its window once the window manager has framed it, and dismisses it.
// A drawn frame may lag behind the window manager's properties, more so on
// a busy machine: the screen is grabbed again until `drawn` holds or the
// deadline passes.
SeenBox ShowAndRead(QWidget* owner, const QString& caption, const QString& text,
                    const std::function<bool(const SeenBox&)>& drawn = {})
{
    SeenBox seen;
    QTimer poll;
    const double deadline = display_detail::Now() + 20;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QString id = QString::number(box->winId());
        const bool framed = TheDisplay().windowManager().isEmpty() ||
                            !Numbers(Property(id, QStringLiteral("_NET_FRAME_EXTENTS"))).isEmpty();
        if (!framed && display_detail::Now() < deadline)
            return;
        // On a busy machine the window manager may not have given the box
        // the focus yet; its title bar is drawn in the active colours,
        // which the reference caption has, only once it has.
        if (!TheDisplay().windowManager().isEmpty() && !box->isActiveWindow() && display_detail::Now() < deadline) {
            box->activateWindow();
            return;
        }
        poll.stop();
        usleep(300000);  // let the frame be drawn
        seen.name = Property(id, QStringLiteral("_NET_WM_NAME"));
        seen.motif = Numbers(Property(id, QStringLiteral("_MOTIF_WM_HINTS")));
        // Where the box is and what the screen shows, read again while the
        // window manager may still be placing it (on a busy machine it
        // first stands where the program mapped it).
        const auto look = [&] {
            seen.frame = Numbers(Property(id, QStringLiteral("_NET_FRAME_EXTENTS")));
            seen.width = WindowWidth(id);
            seen.at = WindowOrigin(id);
            seen.screen = TheDisplay().GrabScreen();
        };
        const double drawnBy = display_detail::Now() + 10;
        look();
        while (drawn && !drawn(seen) && display_detail::Now() < drawnBy) {
            usleep(100000);
            look();
        }
        box->done(0);
    });
    poll.start(50);
    fw::ShowMessageBox({owner, text, caption, fw::MB_OK});
    return seen;
}

// The room a caption needs in a title bar `bar` pixels high: the text in a
// bold face of the desktop's font, and beside it the window's icon and the
// buttons, a square of the bar each: openbox draws minimise and maximise
// beside the close button on every dialog, whatever the window asks.
int CaptionNeeds(const QString& caption, int bar)
{
    QFont title = QApplication::font();
    title.setBold(true);
    const QFontMetrics fm(title);
    if (bar <= 0)
        bar = fm.height() + 6;
    return fm.horizontalAdvance(caption) + 4 * bar;
}

// The title bar of a framed window: the strip above its client.
QImage TitleStrip(const QImage& screen, const QPoint& client, int width, const QList<long>& frame)
{
    return screen.copy(QRect(client.x() - int(frame[0]), client.y() - int(frame[2]),
                             width + int(frame[0] + frame[1]), int(frame[2])));
}

// The caption as the window manager wrote it into a wide window's title bar:
// the columns between the icon and the buttons that hold the text's light
// pixels.
QImage CaptionPixels(const QImage& strip)
{
    const int bar = strip.height();
    int first = -1, last = -1;
    for (int x = 2 * bar; x < strip.width() - 4 * bar; ++x)
        for (int y = 0; y < strip.height(); ++y)
            if (qGray(strip.pixel(x, y)) > 230) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? QImage() : strip.copy(QRect(first, 0, last - first + 1, strip.height()));
}

// Whether `part` stands somewhere in `strip`, pixel for pixel but for a
// little rounding.
bool Contains(const QImage& strip, const QImage& part)
{
    for (int at = 0; at + part.width() <= strip.width(); ++at) {
        int off = 0;
        for (int x = 0; x < part.width() && off <= part.width() * part.height() / 50; ++x)
            for (int y = 0; y < part.height(); ++y) {
                const QRgb a = strip.pixel(at + x, y), b = part.pixel(x, y);
                if (qAbs(qRed(a) - qRed(b)) > 24 || qAbs(qGreen(a) - qGreen(b)) > 24 || qAbs(qBlue(a) - qBlue(b)) > 24)
                    ++off;
            }
        if (off <= part.width() * part.height() / 50)
            return true;
    }
    return false;
}

// What both press tests use, or the test ends here (failing under CI).
#define RequireTools()                                                                                          \
    do {                                                                                                        \
        QVERIFY2(QFileInfo(qEnvironmentVariable("LUMEO_BINARY")).isExecutable(), "LUMEO_BINARY names no program"); \
        LUMEO_DISPLAY_REQUIRE(SessionHas({display_detail::Python(), QStringLiteral("-c"), QStringLiteral("import pyatspi")}), \
                              QStringLiteral("no accessibility client (python3-pyatspi)"));                  \
        LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xdotool"), QStringLiteral("version")}),             \
                              QStringLiteral("no xdotool"));                                                  \
        LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xwininfo"), QStringLiteral("-root")}),              \
                              QStringLiteral("no xwininfo, xprop (x11-utils)"));                              \
    } while (false)

// Presses `button` of the running program as a screen reader does and
// checks that the call answers although the box it causes waits for the
// user (a generous bound: a call that waits for the box never answers
// before the bus gives up on it, after 25 s).
void PressLikeAScreenReader(SessionChild& client, const QString& button)
{
    DisplaySession& s = TheDisplay();
    QVERIFY(client.Start({display_detail::Python(), QStringLiteral(LUMEO_TEST_SOURCE_DIR "/display_press.py"),
                          QStringLiteral("lumeo"), button},
                         s.Environment(), -1, false, false, true));
    const std::string found = display_detail::ReadLine(client.out(), 90);
    QVERIFY2(found == "FOUND", ("the client did not find the button: " + found).c_str());
    const std::string pressed = display_detail::ReadLine(client.out(), 40);
    QVERIFY2(!pressed.empty(), "the press action did not answer while the box was up");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^PRESSED ok=True seconds=([0-9.]+)$")).match(QString::fromStdString(pressed));
    QVERIFY2(m.hasMatch(), pressed.c_str());
    QVERIFY2(m.captured(1).toDouble() < 10.0, pressed.c_str());
}

// The program with COM15 standing for a device that is not there, once its
// main window is up; the tools both tests need.
QStringList StartWithoutDevice(SessionChild& lumeo)
{
    DisplaySession& s = TheDisplay();
    const QString program = qEnvironmentVariable("LUMEO_BINARY");
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return {};
    if (!lumeo.Start({program, QStringLiteral("--no-reconnect"), QStringLiteral("--port"),
                      QStringLiteral("COM15=") + s.dir() + QStringLiteral("/absent")},
                     s.Environment()))
        return {};
    return AwaitWindows(QStringLiteral("Lumeo-V" LUMEO_VERSION), 30);
}

class PressTest : public QObject {
    Q_OBJECT
private slots:
    void pressAnswersWhileItsBoxIsUp();
    void pressInTheLineWindowAnswersWhileItsBoxIsUp();
    void boxIsAsWideAsItsCaption_data();
    void boxIsAsWideAsItsCaption();
};

void PressTest::pressAnswersWhileItsBoxIsUp()
{
    DisplaySession& s = TheDisplay();
    RequireTools();
    SessionChild lumeo;
    const QStringList main = StartWithoutDevice(lumeo);
    QCOMPARE(main.size(), 1);
    // Its caption alone, as every window of the program: nothing appended.
    QCOMPARE(Property(main.first(), QStringLiteral("_NET_WM_NAME")), QStringLiteral("\"Lumeo-V" LUMEO_VERSION "\""));

    SessionChild client;
    PressLikeAScreenReader(client, QStringLiteral("打开串口"));
    if (QTest::currentTestFailed())
        return;

    const QStringList boxes = AwaitWindows(kCaption, 15);
    QCOMPARE(boxes.size(), 1);
    const QString box = boxes.first();
    QVERIFY(lumeo.Running());

    // The caption alone is the title, as the window manager shows it.
    QCOMPARE(Property(box, QStringLiteral("_NET_WM_NAME")), QStringLiteral("\"%1\"").arg(kCaption));

    // A close button, and no minimise or maximise: in the hints window
    // managers read, and in what this one offers.
    const QList<long> motif = Numbers(Property(box, QStringLiteral("_MOTIF_WM_HINTS")));
    QVERIFY2(!motif.isEmpty(), "no window-manager hints on the box");
    QVERIFY(MotifAllows(motif, 1, 32));    // close
    QVERIFY(!MotifAllows(motif, 1, 8));    // minimise
    QVERIFY(!MotifAllows(motif, 1, 16));   // maximise
    QVERIFY(!MotifAllows(motif, 2, 32));   // minimise button
    QVERIFY(!MotifAllows(motif, 2, 64));   // maximise button
    int titleBar = 0;
    if (!s.windowManager().isEmpty()) {
        const QString actions = Property(box, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
        // This window manager offers to minimise every dialog, whatever its
        // hints ask (it never lets the hints take a button away), so only
        // the maximising it obeys is checked here.
        QVERIFY2(!actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")), qPrintable(actions));
        const QList<long> frame = Numbers(Property(box, QStringLiteral("_NET_FRAME_EXTENTS")));
        QCOMPARE(frame.size(), 4);
        titleBar = int(frame[2]);  // left, right, top, bottom
    }

    // As wide as the caption in a bold title font, with an icon's and a
    // close button's square of the title bar beside it.
    const int need = CaptionNeeds(kCaption, titleBar);
    const int width = WindowWidth(box);
    QVERIFY2(width >= need, qPrintable(QStringLiteral("box %1 px wide, its caption needs %2").arg(width).arg(need)));

    // A real key on the box dismisses it; the click was one: no second box.
    int status = -1;
    s.Run({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), box}, &status);
    usleep(200000);
    s.Run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("Return")}, &status);
    QCOMPARE(status, 0);
    const double deadline = display_detail::Now() + 10;
    while (!WindowsTitled(kCaption).isEmpty() && display_detail::Now() < deadline)
        usleep(50000);
    QVERIFY2(WindowsTitled(kCaption).isEmpty(), "the box stayed after Return");
    usleep(1000000);
    QVERIFY2(WindowsTitled(kCaption).isEmpty(), "a second box came: the press clicked more than once");
    QVERIFY(lumeo.Running());
    QCOMPARE(client.Wait(10), 0);
}

// The same for a button of the window "线路与发送": a break asked for on a
// closed port is refused in a box.
void PressTest::pressInTheLineWindowAnswersWhileItsBoxIsUp()
{
    DisplaySession& s = TheDisplay();
    RequireTools();
    SessionChild lumeo;
    const QStringList main = StartWithoutDevice(lumeo);
    QCOMPARE(main.size(), 1);
    int status = -1;
    s.Run({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), main.first()}, &status);
    usleep(200000);
    s.Run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("F9")}, &status);
    QCOMPARE(status, 0);
    QCOMPARE(AwaitWindows(QStringLiteral("线路与发送"), 15).size(), 1);

    const QString caption = QStringLiteral("发送 Break");
    SessionChild client;
    PressLikeAScreenReader(client, caption);
    if (QTest::currentTestFailed())
        return;

    const QStringList boxes = AwaitWindows(caption, 15);
    QCOMPARE(boxes.size(), 1);
    s.Run({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), boxes.first()}, &status);
    usleep(200000);
    s.Run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("Return")}, &status);
    const double deadline = display_detail::Now() + 10;
    while (!WindowsTitled(caption).isEmpty() && display_detail::Now() < deadline)
        usleep(50000);
    QVERIFY2(WindowsTitled(caption).isEmpty(), "the box stayed after Return");
    QVERIFY(lumeo.Running());
    QCOMPARE(client.Wait(10), 0);
}

void PressTest::boxIsAsWideAsItsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");  // as the window manager gets it
    QTest::newRow("caption longer than the text")
        << QStringLiteral("串口设置无法应用到所选设备") << QStringLiteral("好") << QStringLiteral("串口设置无法应用到所选设备");
    QTest::newRow("the framework's own message, no caption")
        << QString() << QStringLiteral("请输入一个整数。") << QStringLiteral("Lumeo");
    QTest::newRow("the program's caption") << QStringLiteral("关串口") << QStringLiteral("此串口不能用")
                                           << QStringLiteral("关串口");
}

void PressTest::boxIsAsWideAsItsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, title);
    fw::SetApplicationTitle(QStringLiteral("Lumeo"));
    const bool framed = !TheDisplay().windowManager().isEmpty();

    // Under the window manager: the caption as it writes it in a window
    // wide enough for any caption, to find again in the box's title bar.
    QImage whole;
    if (framed) {
        QWidget wide;
        wide.setWindowTitle(title);
        wide.resize(900, 80);
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        // Drawn as the box will be, in the colours of the active window.
        wide.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&wide));
        const QString id = QString::number(wide.winId());
        QList<long> frame;
        QVERIFY(DialogWait([&] { return (frame = Numbers(Property(id, QStringLiteral("_NET_FRAME_EXTENTS")))).size() == 4; }));
        // The caption once its placing and drawing have settled: two grabs
        // 100 ms apart agree.
        QImage before;
        QVERIFY(DialogWait([&] {
            QTest::qWait(100);
            whole = CaptionPixels(TitleStrip(TheDisplay().GrabScreen(), WindowOrigin(id), wide.width(), frame));
            const bool settled = !whole.isNull() && whole == before;
            before = whole;
            return settled;
        }));
    }

    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    const SeenBox seen = ShowAndRead(&owner, caption, text, [&](const SeenBox& b) {
        return !framed || (b.frame.size() == 4 && b.at.y() >= b.frame[2] &&
                           Contains(TitleStrip(b.screen, b.at, b.width, b.frame), whole));
    });
    QCOMPARE(seen.name, QStringLiteral("\"%1\"").arg(title));
    QVERIFY(!seen.motif.isEmpty());
    QVERIFY(MotifAllows(seen.motif, 1, 32));
    QVERIFY(!MotifAllows(seen.motif, 2, 32));
    QVERIFY(!MotifAllows(seen.motif, 2, 64));
    int bar = 0;
    if (!TheDisplay().windowManager().isEmpty()) {
        QCOMPARE(seen.frame.size(), 4);
        bar = int(seen.frame[2]);
    }
    const int need = CaptionNeeds(title, bar);
    QVERIFY2(seen.width >= need, qPrintable(QStringLiteral("box %1 px wide, its caption needs %2").arg(seen.width).arg(need)));
    // And the window manager wrote the whole caption, not a shortened one.
    // A title bar pushed off the screen shows nothing of its caption: that
    // is a fault of its own, and named as such.
    if (framed)
        QVERIFY2(seen.at.x() >= seen.frame[0] && seen.at.y() >= seen.frame[2],
                 qPrintable(QStringLiteral("the box stands with its title bar off the screen, its client at %1,%2")
                                .arg(seen.at.x()).arg(seen.at.y())));
    if (framed)
        QVERIFY2(Contains(TitleStrip(seen.screen, seen.at, seen.width, seen.frame), whole),
                 "the box's title bar does not show its whole caption");
}

LUMEO_DISPLAY_TEST_MAIN(PressTest, DisplayOptions().WithAccessibility())
#include "display_press_test.moc"
