// The program on a real X server (bare, and under a window manager), with
// a screen reader's client on the accessibility bus: the client presses
// "打开串口" on a port whose device does not exist. Its call must answer
// while the message box it caused is still up; the box is the platform's
// kind (its caption alone as title, a close button and nothing else, wide
// enough for its caption); a real key dismisses it and no second box comes.
#include "displaysession.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>

namespace {

const QString kCaption = QStringLiteral("提示");

// Visible windows whose title holds `title`.
QStringList WindowsTitled(const QString& title)
{
    const QByteArray out = TheDisplay().Run({QStringLiteral("xdotool"), QStringLiteral("search"),
                                             QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    QStringList ids;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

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

class PressTest : public QObject {
    Q_OBJECT
private slots:
    void pressAnswersWhileItsBoxIsUp();
};

void PressTest::pressAnswersWhileItsBoxIsUp()
{
    DisplaySession& s = TheDisplay();
    const QString program = qEnvironmentVariable("LUMEO_BINARY");
    QVERIFY2(!program.isEmpty() && QFileInfo(program).isExecutable(), "LUMEO_BINARY names no program");
    LUMEO_DISPLAY_REQUIRE(SessionHas({display_detail::Python(), QStringLiteral("-c"), QStringLiteral("import pyatspi")}),
                          QStringLiteral("no accessibility client (python3-pyatspi)"));
    LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xdotool"), QStringLiteral("version")}),
                          QStringLiteral("no xdotool"));
    LUMEO_DISPLAY_REQUIRE(SessionHas({QStringLiteral("xwininfo"), QStringLiteral("-root")}),
                          QStringLiteral("no xwininfo, xprop (x11-utils)"));

    // COM15 stands for a device that is not there.
    SessionChild lumeo;
    QVERIFY(lumeo.Start({program, QStringLiteral("--no-reconnect"), QStringLiteral("--port"),
                         QStringLiteral("COM15=") + s.dir() + QStringLiteral("/absent")},
                        s.Environment()));
    QVERIFY2(!AwaitWindows(QStringLiteral("Lumeo-V1.07"), 30).isEmpty(), "the main window did not appear");

    SessionChild client;
    QVERIFY(client.Start({display_detail::Python(), QStringLiteral(LUMEO_TEST_SOURCE_DIR "/display_press.py"),
                          QStringLiteral("lumeo"), QStringLiteral("打开串口")},
                         s.Environment(), -1, false, false, true));
    const std::string found = display_detail::ReadLine(client.out(), 90);
    QVERIFY2(found == "FOUND", ("the client did not find the button: " + found).c_str());

    // The call answers at once, although the box it caused waits for the user.
    const std::string pressed = display_detail::ReadLine(client.out(), 20);
    QVERIFY2(!pressed.empty(), "the press action did not answer while the box was up");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^PRESSED ok=True seconds=([0-9.]+)$")).match(QString::fromStdString(pressed));
    QVERIFY2(m.hasMatch(), pressed.c_str());
    QVERIFY2(m.captured(1).toDouble() < 5.0, pressed.c_str());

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
    QFont title = QApplication::font();
    title.setBold(true);
    const QFontMetrics fm(title);
    if (titleBar <= 0)
        titleBar = fm.height() + 6;
    const int need = fm.horizontalAdvance(kCaption) + 2 * titleBar;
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

LUMEO_DISPLAY_TEST_MAIN(PressTest, DisplayOptions{true})
#include "display_press_test.moc"
