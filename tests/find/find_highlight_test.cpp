// The matches of a search as the receive area paints them: every match
// that shows gets the match colour (the one shown is selected instead),
// also one that wraps over two rows or that arrived in two pieces; and
// what the screen shows after appends and scrolls is what a full paint
// draws, though the area repaints only the rows that changed.
#include "logarea.h"
#include "textsearch.h"
#include "screenmatch.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

#include <cstring>
#include <memory>

using fw::LogArea;

class FindHighlightTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    LogArea* m_area = nullptr;

    QImage onScreen() const { return AreaOnScreen(m_area); }
    QImage painted() const { return AreaPainted(m_area); }
    void arrive(const QString& s)
    {
        m_area->appendText(s);
        QMetaObject::invokeMethod(m_area, [area = m_area] { area->scrollToBottom(); }, Qt::QueuedConnection);
    }
    void settle() { SettleScreen(); }
    void expectScreenMatches(const char* step)
    {
        ExpectScreenMatches([this] { return onScreen(); }, [this] { return painted(); }, QLatin1String(step));
    }
    static int PixelsOf(const QImage& img, const QRect& r, const QColor& c)
    {
        int n = 0;
        const QRect in = r & img.rect();
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (c.rgb() & 0xFFFFFF);
        return n;
    }
    int matchPixels(const QImage& img, qint64 pos) const
    {
        return PixelsOf(img, m_area->characterRect(pos), LogArea::matchColor());
    }
    void highlight(const QString& text, bool hex = false)
    {
        m_area->setHighlight(std::make_shared<fw::TextSearch>(fw::SearchPattern{text, false, hex}));
    }

private slots:
    void init()
    {
        m_area = ShowAreaInDialog(m_dialog, QSize(420, 320));
        QVERIFY(m_area);
        m_area->setFocus();
    }
    void cleanup() { m_dialog.reset(); }

    void highlightedAreaEqualsAFullPaint()
    {
        for (int i = 0; i < 40; ++i)
            arrive(QStringLiteral("line %1 %2\r\n").arg(i).arg(i % 3 == 0 ? "panic" : "fine"));
        settle();
        highlight(QStringLiteral("PANIC"));
        expectScreenMatches("highlight set");
        const QString text = m_area->text();
        const qint64 last = text.lastIndexOf(QStringLiteral("panic"));
        QVERIFY(matchPixels(onScreen(), last) > 0);
        QCOMPARE(matchPixels(onScreen(), last - 2), 0);

        // A match that arrives in two pieces, following the end.
        arrive(QStringLiteral("line x pan"));
        expectScreenMatches("half a match");
        const qint64 half = m_area->textLength() - 3;
        QCOMPARE(matchPixels(onScreen(), half), 0);
        arrive(QStringLiteral("ic\r\n"));
        expectScreenMatches("the match completed");
        QVERIFY(matchPixels(onScreen(), half) > 0);
        for (int i = 0; i < 30; ++i)
            arrive(QStringLiteral("more %1 panic\r\n").arg(i));
        expectScreenMatches("arrivals with matches");

        // The one shown is selected; the others keep the match colour.
        const qint64 shown = m_area->text().lastIndexOf(QStringLiteral("panic"));
        m_area->showMatch(shown, shown + 5);
        expectScreenMatches("a match shown");
        const QImage img = onScreen();
        QCOMPARE(matchPixels(img, shown), 0);
        QVERIFY(PixelsOf(img, m_area->characterRect(shown),
                         m_area->palette().color(QPalette::Inactive, QPalette::Highlight))
                    + PixelsOf(img, m_area->characterRect(shown),
                               m_area->palette().color(QPalette::Active, QPalette::Highlight))
                > 0);
        QVERIFY(matchPixels(img, m_area->text().lastIndexOf(QStringLiteral("panic"), shown - 1)) > 0);

        // Off again: as plain as before.
        m_area->setHighlight(nullptr);
        expectScreenMatches("highlight off");
        QCOMPARE(PixelsOf(onScreen(), onScreen().rect(), LogArea::matchColor()), 0);
    }

    void hexMatchWrapsOverTwoRows()
    {
        // A narrow area: "d a" begins at the end of one row and ends on the next.
        m_dialog->resize(160, 320);
        settle();
        const int cols = m_area->columns();
        QVERIFY(cols > 6);
        // Bytes 01 before 0d 0a, as many as put "d" on one row and "a" on the next.
        qint64 d = -1;
        for (int ones = 0; ones < cols && d < 0; ++ones) {
            QString hex;
            for (int i = 0; i < ones; ++i)
                hex += QStringLiteral("1 ");
            hex += QStringLiteral("d a 31 ");
            m_area->setText(hex);
            const qint64 at = 2 * ones;
            if (m_area->characterRect(at).top() != m_area->characterRect(at + 2).top())
                d = at;
        }
        QVERIFY(d > 0);
        settle();
        highlight(QStringLiteral("0d 0a"), true);
        expectScreenMatches("hex highlight");
        const QImage img = onScreen();
        QVERIFY(matchPixels(img, d) > 0);
        QVERIFY(matchPixels(img, d + 2) > 0);
    }
};

QTEST_MAIN(FindHighlightTest)
#include "find_highlight_test.moc"
