// The pause of a reconfiguration on a real X server: while the thread is
// blocked, the screen (read by another client) shows "串口已关闭" and the red
// disc, and nothing is handled: no byte of the port, no timer tick, no
// event. After it, "串口已打开" and the green disc, and what waited is handled.
#include "displaysession.h"
#include "dialogfixture.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QRegularExpression>

namespace {

// Where the server has the window of `w` (the toolkit's own idea of it may
// differ by what it has not yet heard back).
QPoint ServerOrigin(QWidget* w)
{
    const QString out = QString::fromUtf8(TheDisplay().Run(
        {QStringLiteral("xwininfo"), QStringLiteral("-id"), QString::number(w->window()->winId())}));
    const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(out);
    const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(out);
    return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1, -1);
}

// The part of a screen grab that `w` covers, its window at `origin`.
QImage Region(const QImage& screen, const QPoint& origin, QWidget* w)
{
    return screen.copy(QRect(origin + w->mapTo(w->window(), QPoint(0, 0)), w->size()));
}

// Pixels clearly red and clearly green (the discs of pictures 133 and 134).
void CountDisc(const QImage& img, int* red, int* green)
{
    *red = *green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++*red;
            if (c.green() > 120 && c.red() < 90 && c.blue() < 110)
                ++*green;
        }
}

// Counts what the event loop would hand out: timer ticks, socket and
// queued notifications (the port's), input; inside the pause itself
// (`strict`) also any repaint or layout.
class Handled : public QObject {
public:
    bool counting = false;
    bool strict = false;
    int events = 0;
    QStringList seen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (counting) {
            switch (e->type()) {
            case QEvent::Timer:
            case QEvent::SockAct:
            case QEvent::SockClose:
            case QEvent::MetaCall:
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
                ++events;
                seen << QStringLiteral("%1 to %2").arg(int(e->type())).arg(QString::fromLatin1(o->metaObject()->className()));
                break;
            case QEvent::UpdateRequest:
            case QEvent::Paint:
            case QEvent::LayoutRequest:
                // Before the pause the caption and picture repaint at once.
                if (strict) {
                    ++events;
                    seen << QStringLiteral("%1 to %2 in the pause").arg(int(e->type())).arg(QString::fromLatin1(o->metaObject()->className()));
                }
                break;
            default:
                if (e->type() >= QEvent::User) {
                    ++events;
                    seen << QStringLiteral("%1").arg(int(e->type()));
                }
                break;
            }
        }
        return false;
    }
};

struct Moment {
    QImage screen;
    int receiveLength = -1;
    int sent = -1;
};

} // namespace

class PauseTest : public QObject {
    Q_OBJECT
private slots:
    void pauseIsPaintedAndHandlesNothing();
};

void PauseTest::pauseIsPaintedAndHandlesNothing()
{
    DisplaySession& s = TheDisplay();
    LUMEO_DISPLAY_REQUIRE(!s.GrabScreen().isNull(), QStringLiteral("no screen grab (xwd, package x11-apps)"));

    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    QWidget* button = f.Item(IDC_BUTTON_OPENPORT);
    QWidget* picture = f.Item(IDC_PICTURE_PORTSTATE);
    f.OpenPort();

    // Timed sending every 10 ms: ticks fall due throughout the pause.
    d.GetDlgItem(IDC_EDIT_SEND)->SetWindowText(QStringLiteral("t"));
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(f.Checked(IDC_CHECK_TIMEDSEND));
    d.GetDlgItem(IDC_EDIT_INTERVAL)->SetWindowText(QStringLiteral("10"));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nSendCount > 2; }, 20000));
    auto* baud = qobject_cast<QComboBox*>(f.Item(IDC_COMBO_BAUD));
    QVERIFY(baud);
    baud->setFocus();
    QTest::qWait(300);

    Handled handled;
    qApp->installEventFilter(&handled);
    int pauses = 0;
    Moment begin, end;
    fw::testing::SetPauseHook({[&](int ms) {
                                   ++pauses;
                                   QCOMPARE(ms, 300);
                                   // The board speaks while the thread sleeps.
                                   handled.strict = true;
                                   f.pty.Write("during the pause\n");
                                   begin.screen = s.GrabScreen();
                                   begin.receiveLength = int(d.m_strReceive.GetLength());
                                   begin.sent = d.m_nSendCount;
                               },
                               [&] {
                                   end.receiveLength = int(d.m_strReceive.GetLength());
                                   end.sent = d.m_nSendCount;
                                   handled.counting = handled.strict = false;
                               }});
    // From the key that changes the rate to the end of the pause, nothing
    // but the change itself is handled.
    handled.counting = true;
    handled.events = -1;  // the key press that starts it
    QTest::keyClick(baud, Qt::Key_Down);
    handled.counting = false;
    fw::testing::SetPauseHook({});
    QCOMPARE(pauses, 1);
    QVERIFY2(handled.events == 0, qPrintable(handled.seen.join(QStringLiteral(", "))));
    QCOMPARE(end.receiveLength, begin.receiveLength);
    QCOMPARE(end.sent, begin.sent);
    QVERIFY(!begin.screen.isNull());

    // After it the waiting bytes and ticks are handled, and the open state
    // is shown again.
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.str().contains(QStringLiteral("during the pause")); }, 20000));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nSendCount > end.sent; }, 20000));
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已打开"));
    f.Click(IDC_CHECK_TIMEDSEND);  // timed sending off, so the screen holds still
    QVERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    baud->setFocus();
    QTest::qWait(300);
    const QImage open = s.GrabScreen();

    // The closed state as the event loop paints it, for comparison.
    d.OnBnClickedOpenPort();
    QCOMPARE(f.Text(IDC_BUTTON_OPENPORT), QStringLiteral("串口已关闭"));
    QTest::qWait(300);
    const QImage closed = s.GrabScreen();

    const QPoint origin = ServerOrigin(button);
    QVERIFY(origin.x() >= 0);
    // What the screen showed during the pause is the closed state: caption
    // and picture, pixel for pixel, and not the open one.
    QVERIFY(Region(open, origin, button) != Region(closed, origin, button));
    QVERIFY(Region(begin.screen, origin, button) == Region(closed, origin, button));
    QVERIFY(Region(begin.screen, origin, picture) == Region(closed, origin, picture));
    int red = 0, green = 0;
    CountDisc(Region(begin.screen, origin, picture), &red, &green);
    QVERIFY2(red > 100 && green == 0, qPrintable(QStringLiteral("red %1, green %2").arg(red).arg(green)));
    CountDisc(Region(open, origin, picture), &red, &green);
    QVERIFY2(green > 100 && red == 0, qPrintable(QStringLiteral("red %1, green %2").arg(red).arg(green)));
}

LUMEO_DISPLAY_TEST_MAIN(PauseTest, DisplayOptions().WithScreen(1024, 768))
#include "display_pause_test.moc"
