// Colour escapes in the real dialog: with "颜色转义" on, what a board sends
// through the line shows in its colours without the sequences taking room,
// also when a sequence comes in two reads; what is no colour sequence shows
// as text; the receive text, the copy and the counter keep every byte; the
// screen after the arrivals is what a full paint draws.
#include "ctavoapp.h"
#include "dialogfixture.h"
#include "pixels.h"
#include "screenmatch.h"

#include "logarea.h"
#include "portdevice.h"
#include "textcontrol.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

namespace {

// A pixel that is plainly red: the text's ink, not its grey edge.
bool Reddish(QRgb p) { return qRed(p) > 110 && qRed(p) - qGreen(p) > 70 && qRed(p) - qBlue(p) > 70; }
bool Bluish(QRgb p) { return qBlue(p) > 110 && qBlue(p) - qRed(p) > 70 && qBlue(p) - qGreen(p) > 40; }

} // namespace

class DialogColourTest : public QObject {
    Q_OBJECT

private slots:
    void coloursFromTheLine();
    void commandLineStartsWithColours();
};

void DialogColourTest::coloursFromTheLine()
{
    DialogFixture f;
    f.Start();
    f.OpenPort();
    CtavoDlg& d = *f.dlg;
    auto* area = dynamic_cast<fw::LogArea*>(fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE)));
    QVERIFY(area);
    QVERIFY(!area->viewOption(fw::ViewOption::ColourEscapes));   // off until asked for
    d.Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_COLOURS);
    QVERIFY(area->viewOption(fw::ViewOption::ColourEscapes));

    // What the window shows is what a full paint of the area draws: a
    // repaint of too few cells after a sequence ended would leave its
    // units on screen. The platform paces repaints: what counts is that
    // the screen comes to match. Its top pixel rows are left out: a row
    // that scrolls out of view leaves the ink of its descenders there on
    // screen, coloured or not, where a full paint draws no row above.
    QWidget* vp = area->viewport();
    constexpr int kSpill = 2;
    auto onScreen = [&] {
        const QPoint at = vp->mapTo(vp->window(), QPoint(0, kSpill));
        return vp->screen()->grabWindow(vp->window()->winId(), at.x(), at.y(), vp->width(), vp->height() - kSpill)
            .toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto painted = [&] {
        return vp->grab(QRect(0, kSpill, vp->width(), vp->height() - kSpill)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto expectScreenMatches = [&](const QByteArray& step) {
        ExpectScreenMatches(onScreen, painted, QStringLiteral("after ") + QString::fromLatin1(step));
    };

    QByteArray sent;
    // Each piece its own read: the dialog shows it before the next comes.
    auto board = [&](const QByteArray& bytes) {
        sent += bytes;
        f.pty.Write(bytes);
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == sent.size(); }));
        QCOMPARE(area->text(), QString::fromLatin1(sent));
        expectScreenMatches(bytes.toPercentEncoding());
    };
    board("boot: \x1b[3");
    board("1mRED RED RED\x1b[0m ok\r\n");
    board("\x1b[1;32mgreen bold\x1b");
    board("[0m\r\n");
    board("bad \x1b[3x1m shown, \x1b[2J\x1b[K kept\r\n");
    board("\x1b[44m  on blue  \x1b[");
    board("m end\r\n");
    for (int i = 0; i < 30; ++i) {
        const QByteArray line = QByteArray("\x1b[3") + char('1' + i % 7) + "mline " + QByteArray::number(i) + "\x1b[0m of the log\r\n";
        board(line.left(i % 9));
        board(line.mid(i % 9));
    }

    // The text keeps every byte.
    QCOMPARE(d.m_strReceive.str(), QString::fromLatin1(sent));
    QCOMPARE(d.m_nReceiveCount, int(sent.size()));
    QGuiApplication::clipboard()->clear();
    f.Click(IDC_BUTTON_COPYALL);   // "全选复制"
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(sent));

    // The first rows, on screen: the sequences take no columns.
    area->setSelection(0, 0);
    area->scrollCaretIntoView();
    QTRY_COMPARE(area->firstVisibleRow(), qint64(0));
    const QString text = area->text();
    const qint64 red = text.indexOf(QLatin1String("RED"));
    const int left = area->textLeft();
    const qreal cw = area->charWidth();
    QCOMPARE(area->characterRect(red).left(), left + int(6 * cw));
    const qint64 shownPos = text.indexOf(QLatin1String("shown"));
    // "bad " and the six units of the malformed one before it.
    QCOMPARE(area->characterRect(shownPos).left(), left + int(11 * cw));
    const QImage img = vp->grab().toImage();
    auto cells = [&](qint64 pos, int n) {
        const QRect r = area->characterRect(pos);
        return QRect(r.left(), r.top(), int(n * cw), r.height());
    };
    QVERIFY2(CountPixels(img, cells(red, 11), Reddish) > 10, "the red run is not red");
    QCOMPARE(CountPixels(img, cells(text.indexOf(QLatin1String(" ok")) + 1, 2), Reddish), 0);
    QCOMPARE(CountPixels(img, cells(shownPos, 5), Reddish), 0);
    QVERIFY2(CountPixels(img, cells(text.indexOf(QLatin1String("  on blue")), 11), Bluish) > 50,
             "the blue background is missing");

    // Off again: the sequences show as text and take their room.
    d.Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_COLOURS);
    QVERIFY(!area->viewOption(fw::ViewOption::ColourEscapes));
    QCOMPARE(area->characterRect(red).left(), left + int(11 * cw));
    QTRY_COMPARE(CountPixels(vp->grab().toImage(), cells(red, 11), Reddish), 0);
    QCOMPARE(d.m_strReceive.str(), QString::fromLatin1(sent));
}

// --colours: the window starts with the option on, its menu entry checked.
void DialogColourTest::commandLineStartsWithColours()
{
    int exitCode = -1;
    CtavoApp plain;
    QVERIFY(plain.ParseCommandLine({"lumeo"}, &exitCode));
    QVERIFY(!(plain.m_viewOptions & (1u << unsigned(fw::ViewOption::ColourEscapes))));
    CtavoApp app;
    QVERIFY(app.ParseCommandLine({"lumeo", "--colours"}, &exitCode));
    QCOMPARE(app.m_viewOptions, 1u << unsigned(fw::ViewOption::ColourEscapes));
    comm::SetReconnectByDefault(true);

    DialogFixture f;
    f.Build();
    f.dlg->m_nStartViewOptions = app.m_viewOptions;
    QVERIFY(f.dlg->Create());
    auto* area = dynamic_cast<fw::LogArea*>(fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE)));
    QVERIFY(area);
    QVERIFY(area->viewOption(fw::ViewOption::ColourEscapes));
    fw::Menu* menu = f.dlg->GetSystemMenu(false);
    QVERIFY(menu);
    QCOMPARE(menu->CheckMenuItem(CtavoDlg::IDM_COLOURS, fw::MF_CHECKED), int(fw::MF_CHECKED));
    f.OpenPort();
    f.pty.Write("\x1b[31mx");
    QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_nReceiveCount == 6; }));
    QCOMPARE(area->characterRect(5).left(), area->textLeft());
    // The menu entry turns it off.
    f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_COLOURS);
    QVERIFY(!area->viewOption(fw::ViewOption::ColourEscapes));
    QCOMPARE(menu->CheckMenuItem(CtavoDlg::IDM_COLOURS, fw::MF_UNCHECKED), int(fw::MF_UNCHECKED));
}

QTEST_MAIN(DialogColourTest)
#include "dialog_colour_test.moc"
