// The plot window of the real dialog: Ctrl+Shift+P in the main window
// opens it beside the main window; number lines written at the pty's far
// end, split anywhere, become its series and points while the receive
// area, its text and the counters stay as without it; hex display does
// not matter; keys to the focused plot pause, pan, zoom and follow; the
// cursor reads values; Esc closes it, its points gone and the feed idle.
#include "dialogfixture.h"

#include "plotsession.h"
#include "plotview.h"
#include "plotwindow.h"
#include "pointstore.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace plot;

class PlotWindowTest : public QObject {
    Q_OBJECT

    static QList<PlotWindow*> Windows(QWidget* host)
    {
        QList<PlotWindow*> shown;
        for (PlotWindow* w : host->findChildren<PlotWindow*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                shown << w;
        return shown;
    }
    static PlotWindow* PressCtrlShiftP(DialogFixture& f)
    {
        QWidget* host = f.dlg->hostWidget();
        host->activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == host; }))
            return nullptr;
        QWidget* focused = f.Item(IDC_EDIT_SEND);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        const QList<PlotWindow*> shown = Windows(host);
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    static void Receive(DialogFixture& f, const QByteArray& bytes)
    {
        const int before = f.dlg->m_nReceiveCount;
        f.pty.Write(bytes);
        QVERIFY(DialogFixture::WaitFor([&] { return f.dlg->m_nReceiveCount == before + bytes.size(); }));
    }
    static qint64 Rows(PlotWindow* w)
    {
        w->session()->drain();
        return w->session()->read([](const PointStore& s, const ParseCounts&) { return s.endRow() - s.firstRow(); });
    }
    static QStringList Legend(PlotWindow* w)
    {
        w->refresh();
        QStringList names;
        for (int i = 0; i < w->legend()->count(); ++i)
            names << w->legend()->item(i)->text();
        return names;
    }

private slots:
    void keyOpensTheWindowAndLinesBecomePoints()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        PlotWindow* w = PressCtrlShiftP(f);
        QVERIFY(w);
        QCOMPARE(w->parentWidget(), f.dlg->hostWidget());
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowTitle(), QStringLiteral("实时曲线"));
        QVERIFY(f.dlg->m_plotFeed.active());

        // A line split across arrivals, CR LF, a bad value, a text line.
        const QByteArray pieces[] = {"temp=21.5 hum:4", "0\r\ntemp=22.0 hum:41\r\nboot ok\r\n", "temp=NaN hum=42\r\n"};
        QByteArray all;
        for (const QByteArray& p : pieces) {
            Receive(f, p);
            all += p;
        }
        QTRY_COMPARE(Rows(w), qint64(3));
        QCOMPARE(Legend(w), (QStringList{QStringLiteral("temp"), QStringLiteral("hum")}));
        QCOMPARE(w->session()->read([](const PointStore& s, const ParseCounts&) { return s.value(1, 2); }), 42.0f);
        const QString counts = w->countsText();
        QVERIFY2(counts.startsWith(QStringLiteral("3 行，5 个点")), qPrintable(counts));
        QVERIFY2(counts.contains(QStringLiteral("无数字的行 1")), qPrintable(counts));
        QVERIFY2(counts.contains(QStringLiteral("跳过非有限值 1 个")), qPrintable(counts));
        // The area shows every byte as before, and the counter counts them.
        QCOMPARE(f.dlg->m_strReceive.str(), QString::fromLatin1(all));
        QCOMPARE(f.dlg->m_nReceiveCount, int(all.size()));

        // Ctrl+Shift+P again raises the same window.
        QCOMPARE(PressCtrlShiftP(f), w);
    }

    void hexDisplayDoesNotMatter()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        f.dlg->GetDlgItem(IDC_CHECK_HEXDISPLAY)->SendMessage(fw::BM_SETCHECK, fw::BST_CHECKED);
        f.dlg->Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_PLOT);
        QList<PlotWindow*> shown = Windows(f.dlg->hostWidget());
        QCOMPARE(shown.size(), 1);
        Receive(f, "1,2\n3,4\n");
        QTRY_COMPARE(Rows(shown[0]), qint64(2));
        QCOMPARE(Legend(shown[0]), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(f.dlg->m_strReceive.str(), QStringLiteral("31 2c 32 a 33 2c 34 a "));
    }

    void escClosesItAndTheFeedGoesIdle()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        QPointer<PlotWindow> w = PressCtrlShiftP(f);
        QVERIFY(w);
        Receive(f, "5\n6\n");
        QTRY_COMPARE(Rows(w), qint64(2));
        QTest::keyClick(w->view(), Qt::Key_Escape);
        QTRY_VERIFY(!w);
        QVERIFY(!f.dlg->m_plotFeed.active());
        Receive(f, "7\n");
        QCOMPARE(f.dlg->m_strReceive.str(), QStringLiteral("5\n6\n7\n"));
        // Opened again, it starts empty.
        PlotWindow* again = PressCtrlShiftP(f);
        QVERIFY(again);
        QCOMPARE(Rows(again), qint64(0));
        Receive(f, "8\n");
        QTRY_COMPARE(Rows(again), qint64(1));
    }

    void keysToTheFocusedPlot()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        PlotWindow* w = PressCtrlShiftP(f);
        QVERIFY(w);
        QByteArray lines;
        for (int i = 0; i < 5000; ++i)
            lines += "v=" + QByteArray::number(i % 100) + "\n";
        Receive(f, lines);
        QTRY_COMPARE(Rows(w), qint64(5000));
        PlotView* v = w->view();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_VERIFY(v->hasFocus());
        auto range = [&] {
            double x0, x1;
            v->xRange(&x0, &x1);
            return std::make_pair(x0, x1);
        };
        // Following: the newest row at the right edge, 1000 rows shown.
        QCOMPARE(range(), std::make_pair(4000.0, 5000.0));
        QTest::keyClick(v, Qt::Key_Space);
        QVERIFY(!v->following());
        QVERIFY(w->pauseButton()->isChecked());
        QTest::keyClick(v, Qt::Key_Left);
        QVERIFY(range().first < 4000.0);
        QCOMPARE(range().second - range().first, 1000.0);
        QTest::keyClick(v, Qt::Key_Plus);
        QCOMPARE(range().second - range().first, 500.0);
        QTest::keyClick(v, Qt::Key_Minus);
        QTest::keyClick(v, Qt::Key_Minus);
        QCOMPARE(range().second - range().first, 2000.0);
        QTest::keyClick(v, Qt::Key_0);
        QCOMPARE(range(), std::make_pair(0.0, 5000.0));
        QTest::keyClick(v, Qt::Key_Home);
        QCOMPARE(range().first, 0.0);
        // Paused, new lines are kept but the view holds.
        Receive(f, "v=7\n");
        QTRY_COMPARE(Rows(w), qint64(5001));
        QCOMPARE(range(), std::make_pair(0.0, 5000.0));
        QTest::keyClick(v, Qt::Key_End);
        QVERIFY(v->following());
        QVERIFY(!w->pauseButton()->isChecked());
        QCOMPARE(range().second, 5001.0);
        // The button pauses too.
        QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
        QVERIFY(!v->following());
    }

    void cursorReadsTheValuesUnderIt()
    {
        DialogFixture f;
        f.Start();
        f.OpenPort();
        PlotWindow* w = PressCtrlShiftP(f);
        QVERIFY(w);
        Receive(f, "a=1 b=10\na=2 b=20\na=3 b=30\n");
        QTRY_COMPARE(Rows(w), qint64(3));
        PlotView* v = w->view();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        v->setXRange(0, 2);
        const QRect pr = v->plotRect();
        // Through the window, as the pointer moves: the widget overload
        // would only try to place the cursor.
        QTest::mouseMove(w->windowHandle(), v->mapTo(w, QPoint(pr.left() + pr.width() / 2, pr.center().y())));
        QLabel* reading = nullptr;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("第 1 行")))
                reading = l;
        QVERIFY(reading);
        QVERIFY2(reading->text().contains(QStringLiteral("a=2  b=20")), qPrintable(reading->text()));
        // A series hidden in the legend is not read.
        QCOMPARE(Legend(w), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        w->legend()->item(1)->setCheckState(Qt::Unchecked);
        QTest::mouseMove(w->windowHandle(), v->mapTo(w, QPoint(pr.left() + pr.width() / 2 + 1, pr.center().y())));
        QVERIFY2(!reading->text().contains(QStringLiteral("b=")), qPrintable(reading->text()));
    }
};

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
