// --arrival-times and --event-marks: read from the command line, and the
// real start-up's receive area showing the gutter and the marks with them.
#include "capture.h"
#include "ctavoapp.h"
#include "logarea.h"
#include "lumeoversion.h"
#include "portmap.h"
#include "ptypair.h"
#include "resource.h"
#include "startup.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Follows the view options from the command line to the running window. One test stops after
// parsing and reads the option bits; the other two run the real main window and inspect its
// controls from a callback. Those two map COM15 to a fresh pseudo-terminal, click the open button
// and then write to the master end as a device would. What the callback sees is kept in locals and
// checked once the window run has returned, after the port map has been reset.
class AppViewOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void readsViewOptions_data();
    void readsViewOptions();
    void viewOptionsReachTheWindow();
    void plotOpensAtStart();
};

void AppViewOptionsTest::readsViewOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("times");
    QTest::addColumn<bool>("marks");
    using L = QStringList;
    QTest::newRow("neither") << L{} << false << false;
    QTest::newRow("arrival times") << L{"--arrival-times"} << true << false;
    QTest::newRow("event marks") << L{"--event-marks"} << false << true;
    QTest::newRow("both, among others") << L{"--timestamps", "--event-marks", "--hex-send", "--arrival-times"} << true
                                        << true;
}

void AppViewOptionsTest::readsViewOptions()
{
    QFETCH(QStringList, args);
    QFETCH(bool, times);
    QFETCH(bool, marks);
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine(QStringList{"lumeo"} + args, &exitCode));
    // The enum value is a bit position, so an option with value 2 is tested with mask 4. The cast
    // turns a hit of 4 into true, which can then be compared with the expected flag.
    QCOMPARE(bool(app.m_viewOptions & (1u << unsigned(fw::ViewOption::ArrivalTimes))), times);
    QCOMPARE(bool(app.m_viewOptions & (1u << unsigned(fw::ViewOption::EventMarks))), marks);
    // No row passes an option for colour escapes, so this bit must stay clear whatever else is
    // set.
    QVERIFY(!(app.m_viewOptions & (1u << unsigned(fw::ViewOption::ColourEscapes))));
    comm::SetCaptureTimestamps(false);
}

void AppViewOptionsTest::viewOptionsReachTheWindow()
{
    // The real start-up: the area shows its gutter, and the open of the
    // port stands as a band above the first received row.
    Pty pty;
    QVERIFY(pty.master >= 0);
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine({"lumeo", "--port", "COM15=" + pty.path, "--arrival-times", "--event-marks"},
                                 &exitCode));
    // These start at values the final checks reject, so a callback that finds no controls fails
    // the test instead of passing it unnoticed.
    bool times = false, marks = false;
    int firstRowTop = -1;
    QString label;
    WhileTheMainWindowRuns(app, [&](const ControlById& child) {
        auto* area = qobject_cast<fw::LogArea*>(child(IDC_EDIT_RECEIVE));
        auto* open = qobject_cast<QPushButton*>(child(IDC_BUTTON_OPENPORT));
        if (area && open) {
            times = area->viewOption(fw::ViewOption::ArrivalTimes) && area->textLeft() > 3 * area->charWidth();
            marks = area->viewOption(fw::ViewOption::EventMarks);
            open->click();
            pty.Write("hello\r\n");
            // Five letters plus CR and LF make 7. On a timeout the macro leaves just the lambda,
            // so firstRowTop stays -1 and the checks after the run still fail.
            QTRY_COMPARE_WITH_TIMEOUT(area->textLength(), 7, 10000);
            // Dividing by the row height turns pixels into a row index: with rows of 20 pixels a
            // top of 20 gives 1, meaning one band stands above the text.
            firstRowTop = area->characterRect(0).top() / area->rowHeight();
            label = area->marks().size() > 0 ? area->marks().at(0).label : QString();
        }
    });
    comm::ResetPortPaths();
    QVERIFY(times);
    QVERIFY(marks);
    QVERIFY2(label.startsWith(QStringLiteral("打开 COM15 ")), qPrintable(label));
    QCOMPARE(firstRowTop, 1);
}

// --plot: the real start-up opens the plot window beside the main window,
// and lines at the port become its points.
void AppViewOptionsTest::plotOpensAtStart()
{
    Pty pty;
    QVERIFY(pty.master >= 0);
    CtavoApp app;
    int exitCode = -1;
    QVERIFY(app.ParseCommandLine({"lumeo", "--port", "COM15=" + pty.path, "--plot"}, &exitCode));
    QVERIFY(app.m_plot);
    QStringList titles;
    bool plotted = false;
    WhileTheMainWindowRuns(app, [&](const ControlById& child) {
        QWidget* open = child(IDC_BUTTON_OPENPORT);
        QWidget* main = open ? open->window() : nullptr;
        if (!main)
            return;
        // The titles are taken before the port is opened, so the plot window has to be there from
        // the start. The isWindow test leaves out the ordinary controls.
        for (QWidget* w : main->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isWindow() && w->isVisible())
                titles << w->windowTitle();
        qobject_cast<QPushButton*>(open)->click();
        pty.Write("v=1\nv=2\n");
        // The plot's legend names the series once its lines are in.
        plotted = QTest::qWaitFor([&] {
            // The list is found by class name and window title. Comparing with a QByteArray
            // compares the text, not two pointers. Both lines sent name v, so one entry is
            // expected.
            for (QWidget* w : main->findChildren<QWidget*>())
                if (w->metaObject()->className() == QByteArray("QListWidget") && w->window()->windowTitle() == QStringLiteral("实时曲线")
                    && w->property("count").toInt() == 1)
                    return true;
            return false;
        }, 10000);
    });
    comm::ResetPortPaths();
    QCOMPARE(titles, QStringList{QStringLiteral("实时曲线")});
    QVERIFY(plotted);
}

QTEST_MAIN(AppViewOptionsTest)
#include "app_viewoptions_test.moc"
