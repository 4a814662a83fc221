// The log area with colour escapes shown: the caret, a click and a double
// click never land inside a hidden sequence; a selection over one copies
// its bytes and shows as the selection; the colours stay readable on a
// light and on a dark background; bold keeps the pitch; a big text is laid
// out again between events when the option changes.
#include "logarea.h"
#include "pixels.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>
#include <memory>

using fw::LogArea;
using fw::ViewOption;

namespace {

const QString kEsc = QStringLiteral("\x1b");

bool Reddish(QRgb p) { return qRed(p) > 110 && qRed(p) - qGreen(p) > 70 && qRed(p) - qBlue(p) > 70; }

// Pixels in r that differ from `base` by more than a faint edge would.
int Ink(const QImage& img, const QRect& r, QColor base)
{
    int n = 0;
    const QRect in = r & img.rect();
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::abs(c.lightness() - base.lightness()) > 90;
        }
    return n;
}

} // namespace

class LogColourTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogArea> m_area;

    QImage painted() const { return m_area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect cells(qint64 pos, int n) const
    {
        const QRect r = m_area->characterRect(pos);
        return QRect(r.left(), r.top(), int(n * m_area->charWidth()), r.height());
    }
    QPoint atColumn(qint64 row, qreal col) const
    {
        return QPoint(m_area->textLeft() + int(col * m_area->charWidth()),
                      int(row * m_area->rowHeight() + m_area->rowHeight() / 2));
    }

private slots:
    void init()
    {
        m_area = std::make_unique<LogArea>();
        QFont f = m_area->font();
        f.setPixelSize(14);
        m_area->setFont(f);
        m_area->resize(420, 300);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        m_area->setViewOption(ViewOption::ColourEscapes, true);
        QVERIFY(m_area->viewOption(ViewOption::ColourEscapes));
    }
    void cleanup() { m_area.reset(); }

    // The caret steps over a hidden sequence with the unit after it and
    // stands before the sequences at a place, both ways.
    void caretStepsOverHiddenSequences()
    {
        // a0 b1 ESC[31m 2-6 c7 d8 ESC[0m 9-12 CR LF 13-14 e15
        m_area->setText(QStringLiteral("ab") + kEsc + QStringLiteral("[31mcd") + kEsc + QStringLiteral("[0m\r\ne"));
        m_area->setFocus();
        m_area->setSelection(0, 0);
        const qint64 right[] = {1, 2, 8, 9, 15, 16};
        for (qint64 want : right) {
            QTest::keyClick(m_area.get(), Qt::Key_Right);
            QCOMPARE(m_area->caretPosition(), want);
        }
        const qint64 left[] = {15, 9, 8, 2, 1, 0};
        for (qint64 want : left) {
            QTest::keyClick(m_area.get(), Qt::Key_Left);
            QCOMPARE(m_area->caretPosition(), want);
        }
        // The caret after "abc" stands in the fourth column.
        m_area->setSelection(8, 8);
        QCOMPARE(m_area->characterRect(8).left(), m_area->textLeft() + int(3 * m_area->charWidth()));
    }

    // Anywhere on the row, a click lands on a visible unit's boundary; the
    // selection a drag makes over a sequence copies its bytes.
    void mouseLandsOnVisibleBoundaries()
    {
        const QString text = QStringLiteral("ab") + kEsc + QStringLiteral("[31mcd") + kEsc + QStringLiteral("[0m ef");
        m_area->setText(text);
        auto inside = [](qint64 p) { return (p > 2 && p < 7) || (p > 9 && p < 13); };
        for (qreal col = 0; col < 8; col += 0.25) {
            QTest::mouseClick(m_area->viewport(), Qt::LeftButton, {}, atColumn(0, col));
            QVERIFY2(!inside(m_area->caretPosition()), qPrintable(QStringLiteral("column %1: %2").arg(col).arg(m_area->caretPosition())));
        }
        QTest::mouseClick(m_area->viewport(), Qt::LeftButton, {}, atColumn(0, 3));
        QCOMPARE(m_area->caretPosition(), 8);   // after "abc"
        QTest::mousePress(m_area->viewport(), Qt::LeftButton, {}, atColumn(0, 1));
        QTest::mouseMove(m_area->viewport(), atColumn(0, 4));
        QTest::mouseRelease(m_area->viewport(), Qt::LeftButton, {}, atColumn(0, 4));
        QCOMPARE(m_area->selectedText(), QStringLiteral("b") + kEsc + QStringLiteral("[31mcd"));
        QApplication::clipboard()->clear();
        m_area->setFocus();
        QTest::keyClick(m_area.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("b") + kEsc + QStringLiteral("[31mcd"));
        QCOMPARE(m_area->text(), text);
        // A double click selects the coloured word, not the sequence's digits.
        m_area->setText(QStringLiteral("say ") + kEsc + QStringLiteral("[31mERROR") + kEsc + QStringLiteral("[0m now"));
        QTest::mouseDClick(m_area->viewport(), Qt::LeftButton, {}, atColumn(0, 6.5));
        QCOMPARE(m_area->selectedText().remove(kEsc + QStringLiteral("[0m")), QStringLiteral("ERROR"));
    }

    // A selected red run shows as the selection: the highlight, no red ink.
    void selectionShowsAsTheSelection()
    {
        const QString text = QStringLiteral("x ") + kEsc + QStringLiteral("[31mREDREDRED") + kEsc + QStringLiteral("[0m y");
        m_area->setText(text);
        const qint64 red = text.indexOf(u'R');
        QTRY_VERIFY(CountPixels(painted(), cells(red, 9), Reddish) > 10);
        m_area->setSelection(red, red + 9);
        const QColor hl = m_area->palette().color(QPalette::Active, QPalette::Highlight);
        QTRY_COMPARE(CountPixels(painted(), cells(red, 9), Reddish), 0);
        const QImage img = painted();
        QVERIFY(CountPixels(img, cells(red, 9), [&](QRgb p) { return (p & 0xFFFFFF) == (hl.rgb() & 0xFFFFFF); })
                > cells(red, 9).width() * cells(red, 9).height() / 3);
    }

    // Every colour of the 16, and bold ones, reads on the area's
    // background, light and dark; a 256-colour and an RGB one show too.
    void coloursReadOnLightAndDark_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(Qt::black) << QColor(Qt::white);
    }
    void coloursReadOnLightAndDark()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        QPalette pal = m_area->palette();
        pal.setColor(QPalette::Base, base);
        pal.setColor(QPalette::Text, text);
        m_area->setPalette(pal);
        QString s;
        QList<qint64> at;
        for (const char* p : {"30", "31", "32", "33", "34", "35", "36", "37", "90", "91", "92", "93", "94", "95",
                              "96", "97", "1;30", "1;37", "38;5;244", "38;2;128;128;128"}) {
            s += kEsc + u'[' + QLatin1String(p) + QStringLiteral("mHHHH") + kEsc + QStringLiteral("[0m");
            at << s.size() - 8;
            s += QStringLiteral("\r\n");
        }
        m_area->resize(420, 20 * m_area->rowHeight() + 20);
        m_area->setText(s);
        QCoreApplication::processEvents();
        const QImage img = painted();
        for (qint64 pos : at)
            QVERIFY2(Ink(img, cells(pos, 4), base) > 8, qPrintable(m_area->textRange(pos - 8, pos)));
    }

    // Bold keeps the cells of the fixed pitch; a background fills its cells.
    void boldKeepsThePitch()
    {
        const QString text = kEsc + QStringLiteral("[1mbold") + kEsc + QStringLiteral("[22m x ") + kEsc
                             + QStringLiteral("[1;44mWWWW") + kEsc + QStringLiteral("[0m z");
        m_area->setText(text);
        QCOMPARE(m_area->characterRect(text.indexOf(u'x')).left(), m_area->textLeft() + int(5 * m_area->charWidth()));
        QCOMPARE(m_area->characterRect(text.indexOf(u'z')).left(), m_area->textLeft() + int(12 * m_area->charWidth()));
        const QImage img = painted();
        const QRect blue = cells(text.indexOf(u'W'), 4).adjusted(1, 1, -1, -1);
        QVERIFY(CountPixels(img, blue, [](QRgb p) { return qBlue(p) > 110 && qBlue(p) - qRed(p) > 70; })
                > blue.width() * blue.height() / 3);
    }

    // Switched for a big text, the rows are laid out again between events:
    // the old ones show until then; the text never changes.
    void bigTextSwitchesBetweenEvents()
    {
        // Lines that fit a row only without their sequences.
        QString s;
        const int cols = m_area->columns();
        for (int i = 0; s.size() <= fw::LogText::kSyncWrapLimit; ++i)
            s += kEsc + QStringLiteral("[3%1m").arg(i % 8) + QString(cols - 2, QChar(u'a' + i % 26)) + kEsc
                 + QStringLiteral("[0m\r\n");
        m_area->setViewOption(ViewOption::ColourEscapes, false);
        m_area->setText(s);
        const qint64 plainRows = m_area->model().rowCount();
        m_area->setViewOption(ViewOption::ColourEscapes, true);
        QVERIFY(!m_area->model().hidesSgr());
        QTRY_VERIFY(m_area->model().hidesSgr());
        QVERIFY(m_area->model().rowCount() < plainRows);
        QCOMPARE(m_area->text(), s);
        m_area->setViewOption(ViewOption::ColourEscapes, false);
        QTRY_COMPARE(m_area->model().rowCount(), plainRows);
    }
};

QTEST_MAIN(LogColourTest)
#include "textcontrol_logcolour.moc"
