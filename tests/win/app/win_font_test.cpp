// The receive area's columns on the real windows platform under Wine,
// which has none of Windows' own fonts: the platform's fixed face is then
// a proportional one, and the area must find a fixed face of its own, or
// the text on the screen falls apart into runs with gaps between them.
#include "resource.h"
#include "windialog.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <vector>

namespace {

// The rightmost column of ink on the screen, in the real dialog's receive
// area, when it shows `text` alone, as received. Read off the screen: the
// window's own paint, not a paint into a picture, is what a user sees.
int RightmostInk(WinDialog& f, const QString& text)
{
    f.dlg->m_strReceive = fw::String();
    f.dlg->m_strReceive.AppendLatin1(text.toLatin1().constData(), text.size());
    f.dlg->UpdateData(false);
    QWidget* area = f.Item(IDC_EDIT_RECEIVE);
    QTest::qWait(300);
    const QPoint at = area->mapTo(area->window(), QPoint(0, 0));
    const QImage shot = area->screen()
                            ->grabWindow(area->window()->winId(), at.x(), at.y(), area->width(), area->height())
                            .toImage();
    const QRgb ground = shot.pixel(shot.width() / 2, shot.height() - 5);
    int right = -1;
    // Inside the area's frame, left of its scroll bar.
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 40; ++x)
            if (qGray(shot.pixel(x, y)) < qGray(ground) - 80)
                right = std::max(right, x);
    return right;
}

} // namespace

class WinFontTest : public QObject {
    Q_OBJECT
private slots:
    void columnsLineUp()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        WinDialog f;
        f.Start();
        // The last M stands in the eleventh cell after ten M's and after
        // other text alike: its ink ends in the same column.
        const int afterWide = RightmostInk(f, QStringLiteral("MMMMMMMMMMM"));
        const int afterNarrow = RightmostInk(f, QStringLiteral("iiiiiiiiiiM"));
        const int afterText = RightmostInk(f, QStringLiteral("count=1.23M"));
        QVERIFY(afterWide > 0);
        QVERIFY2(qAbs(afterWide - afterNarrow) <= 1 && qAbs(afterWide - afterText) <= 1,
                 qPrintable(QStringLiteral("the last M ends at %1 after M's, %2 after i's, %3 after other text")
                                .arg(afterWide).arg(afterNarrow).arg(afterText)));
    }
};

int main(int argc, char** argv)
{
    // The real platform, whatever the run's environment asks for.
    std::vector<char*> args(argv, argv + argc);
    static char platform[] = "-platform";
    static char windows[] = "windows";
    args.push_back(platform);
    args.push_back(windows);
    int n = int(args.size());
    QApplication app(n, args.data());
    WinFontTest test;
    return QTest::qExec(&test, 1, argv);
}

#include "win_font_test.moc"
