// The log area while it follows a growing end: what the window shows
// (its backing store, as the screen gets it) is what a full paint of the
// same state draws, whatever mix of appends, scrolls, selections and
// partial lines came before. The area moves shown pixels instead of
// painting everything again, so a wrong move would leave stale rows on
// screen that no text-based check sees.
#include "displayedit.h"
#include "logarea.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using fw::LogArea;

class LogFollowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    LogArea* m_area = nullptr;

    // The viewport as it stands on screen, and as a fresh paint draws it.
    QImage onScreen() const
    {
        QWidget* vp = m_area->viewport();
        const QPoint at = vp->mapTo(m_dialog.get(), QPoint(0, 0));
        const QPixmap shot = m_dialog->screen()->grabWindow(m_dialog->winId(), at.x(), at.y(),
                                                            vp->width(), vp->height());
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage painted() const
    {
        return m_area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Lets every refresh, move and repaint that is due run.
    void settle()
    {
        QTest::qWait(40);
        QCoreApplication::processEvents();
    }
    // A repaint the area asked for may still be on its way (the platform
    // paces them, and a loaded machine delays it further): what counts is
    // that the screen comes to match, not how soon.
    void expectScreenMatches(const char* step)
    {
        settle();
        QImage a = onScreen(), b = painted();
        QDeadlineTimer deadline(2000);
        while (a != b && !deadline.hasExpired()) {
            settle();
            a = onScreen();
            b = painted();
        }
        QCOMPARE(a.size(), b.size());
        if (a != b) {
            int y = 0;
            while (y < a.height() && std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) == 0)
                ++y;
            QFAIL(qPrintable(QStringLiteral("%1: the screen differs from a full paint from pixel row %2")
                                 .arg(QLatin1String(step)).arg(y)));
        }
    }

private slots:
    void init()
    {
        m_dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(m_dialog.get());
        m_area = static_cast<LogArea*>(fw::CreateLogArea(m_dialog.get())->widget());
        layout->addWidget(m_area);
        QFont f = m_dialog->font();
        f.setPixelSize(13);
        m_dialog->setFont(f);
        // A height that is no whole number of rows: the last row shows in part.
        m_dialog->resize(360, 233);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QApplication::setActiveWindow(m_dialog.get());
    }
    void cleanup() { m_dialog.reset(); }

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
        // The user scrolls back up a little while text keeps coming, then down.
        QScrollBar* sb = m_area->verticalScrollBar();
        sb->setValue(sb->value() - 3);
        m_area->appendText(QStringLiteral("while scrolled back\r\n"));
        expectScreenMatches("scrolled back");
        arrive(QStringLiteral("and at the end again\r\n"));
        expectScreenMatches("back at the end");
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
