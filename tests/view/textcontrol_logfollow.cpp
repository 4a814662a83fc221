// The log area while it follows a growing end: what the window shows
// (its backing store, as the screen gets it) is what a full paint of the
// same state draws, whatever mix of appends, scrolls, selections and
// partial lines came before. The area moves shown pixels instead of
// painting everything again, so a wrong move would leave stale rows on
// screen that no text-based check sees.
//
// Once the user scrolls up, arrivals leave the view where the user put
// it, the area marks that more came, and the ways back to the end follow
// it again.
#include "displayedit.h"
#include "logarea.h"
#include "screenmatch.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using fw::LogArea;

class LogFollowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    LogArea* m_area = nullptr;
    QString m_sent;   // every unit given to the area, as the test knows it

    // The viewport as it stands on screen, and as a fresh paint draws it.
    QImage onScreen() const { return AreaOnScreen(m_area); }
    QImage painted() const { return AreaPainted(m_area); }
    // An arrival as the dialog brings it: the text, then a scroll to the
    // end posted behind it.
    void arrive(const QString& s)
    {
        m_area->appendText(s);
        m_sent += s;
        QMetaObject::invokeMethod(m_area, [area = m_area] { area->scrollToBottom(); }, Qt::QueuedConnection);
    }
    void arriveLines(int n, const char* what)
    {
        for (int i = 0; i < n; ++i) {
            arrive(QStringLiteral("%1 %2 of the board's output\r\n").arg(QLatin1String(what)).arg(i));
            if (i % 4 == 3)
                QTest::qWait(6);
        }
        settle();
    }
    qint64 endTop() const { return std::max<qint64>(0, m_area->model().rowCount() - m_area->visibleRows()); }
    bool atEnd() const { return m_area->firstVisibleRow() == endTop(); }
    // The bar shows the view as it stands (it may catch up later while the
    // view follows the end).
    QScrollBar* syncedBar()
    {
        QScrollBar* sb = m_area->verticalScrollBar();
        QDeadlineTimer deadline(5000);
        while (sb->maximum() != int(endTop()) && !deadline.hasExpired())
            QTest::qWait(20);
        return sb;
    }
    QRect barPart(QScrollBar* sb, QStyle::SubControl part) const
    {
        QStyleOptionSlider opt;
        opt.initFrom(sb);
        opt.subControls = QStyle::SC_All;
        opt.orientation = sb->orientation();
        opt.minimum = sb->minimum();
        opt.maximum = sb->maximum();
        opt.sliderPosition = sb->sliderPosition();
        opt.sliderValue = sb->value();
        opt.singleStep = sb->singleStep();
        opt.pageStep = sb->pageStep();
        return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, sb);
    }
    void dragSlider(QScrollBar* sb, int dy)
    {
        const QPoint from = barPart(sb, QStyle::SC_ScrollBarSlider).center();
        const QPoint to = from + QPoint(0, dy);
        QTest::mousePress(sb, Qt::LeftButton, {}, from);
        QTest::mouseMove(sb, (from + to) / 2);
        QTest::mouseMove(sb, to);
        QTest::mouseRelease(sb, Qt::LeftButton, {}, to);
    }
    void wheel(int delta)
    {
        QWidget* vp = m_area->viewport();
        const QPointF at(vp->width() / 2, vp->height() / 2);
        QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        QWidget* focused = QApplication::focusWidget();
        QCOMPARE(focused, static_cast<QWidget*>(m_area));
        QTest::keyClick(focused, k, mods);
    }
    int highlightPixels(const QImage& img, const QRect& r) const
    {
        const QRgb hl = m_area->palette().color(QPalette::Active, QPalette::Highlight).rgb();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (hl & 0xFFFFFF);
        return n;
    }
    // Up to the end with lines, following them.
    void fillFollowing()
    {
        m_area->setFocus();
        arriveLines(60, "before");
        QVERIFY(m_area->followsEnd());
        QTRY_VERIFY(atEnd());
        QVERIFY(m_area->moreArrivedMarker().isEmpty());
        QVERIFY(endTop() > 2 * m_area->visibleRows());
    }
    void scrollUp(const QString& how)
    {
        QWidget* vp = m_area->viewport();
        if (how == QLatin1String("wheel")) {
            wheel(120);
        } else if (how == QLatin1String("bar page")) {
            QScrollBar* sb = syncedBar();
            QTest::mouseClick(sb, Qt::LeftButton, {}, barPart(sb, QStyle::SC_ScrollBarSubPage).center());
        } else if (how == QLatin1String("bar drag")) {
            dragSlider(syncedBar(), -40);
        } else if (how == QLatin1String("page up")) {
            key(Qt::Key_End, Qt::ControlModifier);
            key(Qt::Key_PageUp);
        } else if (how == QLatin1String("up")) {
            key(Qt::Key_End, Qt::ControlModifier);
            for (int i = 0; i < m_area->visibleRows() + 3; ++i)
                key(Qt::Key_Up);
        } else if (how == QLatin1String("ctrl+home")) {
            key(Qt::Key_Home, Qt::ControlModifier);
        } else if (how == QLatin1String("drag selection")) {
            const QPoint from(30, m_area->rowHeight() + 4);
            QTest::mousePress(vp, Qt::LeftButton, {}, from);
            QTest::mouseMove(vp, QPoint(30, 4));
            QTest::mouseMove(vp, QPoint(30, -8));   // above the area: it scrolls up
            const qint64 end = endTop();
            QTRY_VERIFY(m_area->firstVisibleRow() < end - 4);
            QTest::mouseMove(vp, QPoint(30, 4));
            QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(30, 4));
            QVERIFY(m_area->hasSelection());
        } else {
            QFAIL("unknown way up");
        }
    }
    void backToEnd(const QString& how)
    {
        if (how == QLatin1String("end")) {
            key(Qt::Key_End);
        } else if (how == QLatin1String("ctrl+end")) {
            key(Qt::Key_End, Qt::ControlModifier);
        } else if (how == QLatin1String("bar to bottom")) {
            QScrollBar* sb = m_area->verticalScrollBar();
            dragSlider(sb, sb->height());
        } else if (how == QLatin1String("wheel down")) {
            for (int i = 0; i < 200 && !m_area->followsEnd(); ++i)
                wheel(-120);
        } else if (how == QLatin1String("select all and copy")) {
            m_area->setSelection(0, -1);
            m_area->scrollCaretIntoView();
            m_area->copySelection();
        } else if (how == QLatin1String("clear")) {
            m_area->setText(u"");
            m_sent.clear();
        } else {
            QFAIL("unknown way back");
        }
    }

    // Lets every refresh, move and repaint that is due run.
    void settle() { SettleScreen(); }
    void expectScreenMatches(const char* step)
    {
        ExpectScreenMatches([this] { return onScreen(); }, [this] { return painted(); }, QLatin1String(step));
    }

private slots:
    void init()
    {
        // A height that is no whole number of rows: the last row shows in part.
        m_area = ShowAreaInDialog(m_dialog, QSize(360, 233));
        QVERIFY(m_area);
    }
    void cleanup()
    {
        m_dialog.reset();
        m_sent.clear();
    }

    void screenMatchesAFullPaintWhileFollowing()
    {
        QVERIFY(!m_dialog->screen()->grabWindow(m_dialog->winId()).isNull());
        // Appends as a port brings them: each followed by a scroll to the end.
        auto arrive = [this](const QString& s) {
            m_area->appendText(s);
            m_area->scrollToBottom();
        };
        for (int i = 0; i < 30; ++i)
            arrive(QStringLiteral("line %1 of the first page\r\n").arg(i));
        expectScreenMatches("first page");
        // One row at a time, a line in pieces, and a line that wraps.
        for (int i = 0; i < 12; ++i) {
            arrive(QStringLiteral("piece %1 ").arg(i));
            if (i % 3 == 2)
                arrive(QStringLiteral("\r\n"));
            expectScreenMatches("pieces");
        }
        arrive(QString(150, u'w') + QStringLiteral("\r\n"));
        expectScreenMatches("a wrapped line");
        // A word that grows past the end of its row moves down from it: the
        // cells it leaves turn blank, before where the new text starts.
        const int cols = m_area->columns();
        arrive(QString(cols - 6, u'a') + QStringLiteral(" bcd"));
        expectScreenMatches("a word at the end of its row");
        arrive(QStringLiteral("efgh"));
        expectScreenMatches("the word moved down");
        arrive(QStringLiteral(" ij\r\n"));
        expectScreenMatches("the line ended");
        // Pieces that begin with a glyph reaching into the cell before.
        for (const char* piece : {"W_", "jA", "&@", "%K", "yT"}) {
            arrive(QStringLiteral("ab"));
            QTest::qWait(20);
            arrive(QString::fromLatin1(piece));
            expectScreenMatches(piece);
        }
        // More than a page in one go.
        QString many;
        for (int i = 0; i < 40; ++i)
            many += QStringLiteral("bulk %1\r\n").arg(i);
        arrive(many);
        expectScreenMatches("more than a page");
        // A selection across rows that then move up, and the caret with the focus.
        const qint64 at = m_area->textLength();
        arrive(QStringLiteral("selected words here\r\nand here\r\n"));
        m_area->setSelection(at + 9, at + 26);
        m_area->setFocus();
        expectScreenMatches("selection");
        for (int i = 0; i < 5; ++i) {
            arrive(QStringLiteral("after the selection %1\r\n").arg(i));
            expectScreenMatches("selection moving up");
        }
        // Several arrivals between two refreshes.
        for (int i = 0; i < 6; ++i)
            arrive(QStringLiteral("quick %1\r\n").arg(i));
        expectScreenMatches("arrivals between refreshes");
        // A stream of chunks, shown at the area's own pace, lines in pieces.
        for (int i = 0; i < 25; ++i) {
            QString chunk;
            while (chunk.size() < 200)
                chunk += QStringLiteral("stream %1 sample %2 ").arg(i).arg(chunk.size()) + (chunk.size() % 3 ? QStringLiteral("\r\n") : QString());
            arrive(chunk);
            QTest::qWait(i % 5 == 4 ? 30 : 8);
        }
        expectScreenMatches("a stream");
        // The user scrolls back up a little while text keeps coming (the
        // view holds, the marker shows), then down to the end again.
        QScrollBar* sb = m_area->verticalScrollBar();
        sb->setValue(sb->value() - 3);
        arrive(QStringLiteral("while scrolled back\r\n"));
        expectScreenMatches("scrolled back");
        sb->setValue(sb->maximum());
        arrive(QStringLiteral("and at the end again\r\n"));
        expectScreenMatches("back at the end");
    }

    // Each way up holds the view over a stream of arrivals: the same rows
    // in the same pixels, a marker at the bottom edge, the text exact for
    // assistive tools; each way back follows the end again.
    void scrolledUpViewHolds_data()
    {
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("back");
        QTest::newRow("wheel, end") << "wheel" << "end";
        QTest::newRow("bar page, ctrl+end") << "bar page" << "ctrl+end";
        QTest::newRow("bar drag, bar to bottom") << "bar drag" << "bar to bottom";
        QTest::newRow("page up, select all and copy") << "page up" << "select all and copy";
        QTest::newRow("up, clear") << "up" << "clear";
        QTest::newRow("ctrl+home, wheel down") << "ctrl+home" << "wheel down";
        QTest::newRow("drag selection, end") << "drag selection" << "end";
        QTest::newRow("wheel, bar to bottom") << "wheel" << "bar to bottom";
    }
    void scrolledUpViewHolds()
    {
        QFETCH(QString, up);
        QFETCH(QString, back);
        fillFollowing();
        scrollUp(up);
        settle();
        const qint64 top = m_area->firstVisibleRow();
        QVERIFY2(top < endTop(), qPrintable(QStringLiteral("the view is still at the end (%1)").arg(top)));
        QVERIFY(!m_area->followsEnd());
        expectScreenMatches("scrolled up");
        const QImage before = onScreen();

        arriveLines(80, "while reading");
        QCOMPARE(m_area->firstVisibleRow(), top);
        QVERIFY(top < endTop() - 80);
        const QRect marker = m_area->moreArrivedMarker();
        QVERIFY(!marker.isEmpty());
        expectScreenMatches("held");
        QImage after = onScreen();
        // The marker is there, in the highlight colour, where there was
        // text (a selection at most) before.
        const int markedNow = highlightPixels(after, marker), markedBefore = highlightPixels(before, marker);
        QVERIFY2(markedNow - markedBefore > marker.width() * marker.height() / 3,
                 qPrintable(QStringLiteral("%1 then %2 of %3").arg(markedBefore).arg(markedNow).arg(marker.width() * marker.height())));
        QVERIFY(marker.bottom() >= after.height() - 8);
        // Everything else did not move by a pixel.
        QImage masked = before;
        for (QImage* img : {&masked, &after})
            for (int y = marker.top(); y <= marker.bottom(); ++y)
                for (int x = marker.left(); x <= marker.right(); ++x)
                    img->setPixel(x, y, 0);
        QVERIFY(masked == after);
        // The text is what arrived, also for assistive tools.
        QCOMPARE(m_area->text(), m_sent);
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(m_area);
        QVERIFY(acc && acc->textInterface());
        QCOMPARE(acc->textInterface()->characterCount(), int(m_sent.size()));
        QCOMPARE(acc->textInterface()->text(0, int(m_sent.size())), m_sent);
        QCOMPARE(acc->text(QAccessible::Value), m_sent);

        // Back to the end, and following it at the next arrivals.
        backToEnd(back);
        settle();
        QVERIFY(m_area->followsEnd());
        QVERIFY(m_area->moreArrivedMarker().isEmpty());
        arriveLines(back == QLatin1String("clear") ? 40 : 10, "after");
        QVERIFY(endTop() > 0);
        QTRY_VERIFY(atEnd());
        QCOMPARE(m_area->text(), m_sent);
        // No marker left on screen: it is what a full paint draws.
        expectScreenMatches("following again");
    }

    // While the view follows a stream, the bar catches up with it only now
    // and then; the user's scroll counts from where the view stands. The
    // bar set to its bottom by an assistive tool follows the end too.
    void barBehindAStreamCountsFromTheView()
    {
        fillFollowing();
        QScrollBar* sb = syncedBar();
        auto afterStream = [&] {
            backToEnd(QStringLiteral("ctrl+end"));
            sb = syncedBar();
            arriveLines(24, "quick");
            QTRY_VERIFY(atEnd());
        };
        afterStream();
        const qint64 end = endTop();
        wheel(120);
        QCOMPARE(m_area->firstVisibleRow(), end - QApplication::wheelScrollLines());
        afterStream();
        QTest::mouseClick(sb, Qt::LeftButton, {}, barPart(sb, QStyle::SC_ScrollBarSubPage).center());
        QCOMPARE(m_area->firstVisibleRow(), endTop() - m_area->visibleRows());
        QVERIFY(!m_area->followsEnd());
        arriveLines(5, "held");
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(sb);
        QVERIFY(bar && bar->valueInterface());
        bar->valueInterface()->setCurrentValue(bar->valueInterface()->maximumValue());
        QVERIFY(m_area->followsEnd());
        QVERIFY(atEnd());
        arriveLines(5, "after");
        QTRY_VERIFY(atEnd());
    }

    // Text that comes while the user holds the view at the start of a long
    // log leaves the slider there, as small as it gets; the bar's range
    // catches up with the text soon, and a click on the bar counts from
    // the held row, not from a stale range.
    void barOfAHeldViewCatchesUp()
    {
        fillFollowing();
        QString log;
        for (int i = 0; i < 3000; ++i)
            log += QStringLiteral("line %1 of a long log\r\n").arg(i);
        arrive(log);
        settle();
        QTRY_VERIFY(atEnd());
        key(Qt::Key_Home, Qt::ControlModifier);
        settle();
        QCOMPARE(m_area->firstVisibleRow(), qint64(0));
        QVERIFY(!m_area->followsEnd());
        QScrollBar* sb = syncedBar();
        const qint64 top = m_area->firstVisibleRow();
        QCOMPARE(qint64(sb->value()), top);
        for (int burst = 0; burst < 3; ++burst) {
            arriveLines(12, "held");
            QCOMPARE(m_area->firstVisibleRow(), top);
            QTRY_COMPARE(qint64(sb->maximum()), endTop());
            QCOMPARE(qint64(sb->value()), top);
        }
        arriveLines(12, "unseen yet");
        QTest::mouseClick(sb, Qt::LeftButton, {}, barPart(sb, QStyle::SC_ScrollBarAddPage).center());
        QCOMPARE(m_area->firstVisibleRow(), top + m_area->visibleRows());
        QCOMPARE(qint64(sb->maximum()), endTop());
        QVERIFY(!m_area->followsEnd());
        dragSlider(sb, sb->height());
        QVERIFY(atEnd());
        QVERIFY(m_area->followsEnd());
    }

    // Text that comes while the user drags a selection does not move the
    // rows under the pointer; let go at the end, the view catches up.
    void dragHoldsTheViewUntilRelease()
    {
        fillFollowing();
        QWidget* vp = m_area->viewport();
        const qint64 top = m_area->firstVisibleRow();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(vp, QPoint(60, 60));
        arriveLines(20, "during the drag");
        QCOMPARE(m_area->firstVisibleRow(), top);
        QVERIFY(!m_area->moreArrivedMarker().isEmpty());
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(60, 60));
        settle();
        QTRY_VERIFY(atEnd());
        QTRY_VERIFY(m_area->moreArrivedMarker().isEmpty());
        QVERIFY(m_area->hasSelection());
        expectScreenMatches("caught up");
    }

    // A view scrolled up that a wider area shows to its end follows again.
    void viewThatComesToShowTheEndFollows()
    {
        m_area->setFocus();
        arriveLines(20, "short");
        wheel(120);
        settle();
        QVERIFY(!m_area->followsEnd());
        arriveLines(2, "held");
        QVERIFY(!m_area->moreArrivedMarker().isEmpty());
        m_dialog->resize(900, 700);
        QTRY_VERIFY(m_area->model().rowCount() <= m_area->visibleRows());
        QVERIFY(m_area->followsEnd());
        QVERIFY(m_area->moreArrivedMarker().isEmpty());
    }

    // The counter shows the last of a burst of changes, and a steady stream
    // of changes shows while it lasts, not only when it stops.
    void displayEditShowsBurstsAndStreams()
    {
        fw::DisplayEdit edit;
        edit.show();
        for (int i = 1; i <= 500; ++i)
            edit.setDisplayText(QString::number(i));
        QCOMPARE(edit.displayText(), QStringLiteral("500"));
        QTRY_COMPARE(edit.text(), QStringLiteral("500"));

        QStringList shown;
        for (int i = 0; i < 40; ++i) {
            edit.setDisplayText(QStringLiteral("s%1").arg(i));
            QTest::qWait(15);
            if (shown.isEmpty() || shown.last() != edit.text())
                shown << edit.text();
        }
        QVERIFY2(shown.size() >= 3, qPrintable(shown.join(u' ')));
        QTRY_COMPARE(edit.text(), QStringLiteral("s39"));
    }
};

QTEST_MAIN(LogFollowTest)
#include "textcontrol_logfollow.moc"
