// The log area's rows as the user sees them: wrapped at word boundaries,
// never a hex byte split across rows, no row wider than the area, the text
// itself unchanged; a new width wraps again (a big text in slices); mouse
// selection over a wrap and the accessible lines follow the rows.
#include "logarea.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QtTest>
#include <memory>

using fw::LogArea;
using fw::LogText;

namespace {

// Bytes as the receive path shows them in hex: "x " below 16, else "xx ".
QString HexOf(const QByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString s;
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (b >= 16)
            s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 15]);
        s += u' ';
    }
    return s;
}

bool Blank(QChar c) { return c == u' ' || c == u'\t'; }

// Length of the token (run without blanks and line breaks) around pos.
qint64 TokenAround(const QString& s, qint64 pos)
{
    auto inToken = [&](qint64 i) { return !Blank(s[i]) && s[i] != u'\r' && s[i] != u'\n'; };
    qint64 a = pos, b = pos;
    while (a > 0 && inToken(a - 1))
        --a;
    while (b < s.size() && inToken(b))
        ++b;
    return b - a;
}

} // namespace

class LogWrapTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogArea> m_area;

    QPoint boundary(qint64 pos) const
    {
        const QRect r = m_area->characterRect(pos);
        return QPoint(r.left(), r.center().y());
    }

    // The rows the area shows give back the text exactly, none reaches past
    // the viewport, and none starts with the rest of a token the row
    // before ends with (unless the token is wider than a row).
    void checkRows(const QString& text)
    {
        const LogText& t = m_area->model();
        const int vpWidth = m_area->viewport()->width();
        const qint64 cols = m_area->columns();
        QVERIFY(cols * m_area->charWidth() <= vpWidth);
        QString joined;
        LogText::Row r = t.rowAt(0);
        qint64 rows = 0;
        for (;;) {
            ++rows;
            joined += m_area->textRange(r.start, r.next < 0 ? text.size() : r.next);
            QVERIFY2(t.colInRow(r, r.end) <= cols, qPrintable(QStringLiteral("row %1 too wide").arg(r.index)));
            if (r.end > r.start) {
                const QRect last = m_area->characterRect(r.end - 1);
                if (!last.isNull())
                    QVERIFY(last.right() < vpWidth);
            }
            if (!r.lastOfLine()) {
                const qint64 b = r.end;
                const bool atBoundary = Blank(text[b - 1]) || Blank(text[b]);
                QVERIFY2(atBoundary || TokenAround(text, b) > cols,
                         qPrintable(QStringLiteral("token split at %1: \"%2|%3\"")
                                        .arg(b)
                                        .arg(text.mid(std::max<qint64>(0, b - 6), std::min<qint64>(b, 6)),
                                             text.mid(b, 6))));
            }
            if (!t.nextRow(r))
                break;
        }
        QCOMPARE(rows, t.rowCount());
        QCOMPARE(joined, text);
        QCOMPARE(m_area->text(), text);
    }

private slots:
    void init()
    {
        m_area = std::make_unique<LogArea>();
        QFont f = m_area->font();
        f.setPixelSize(13);
        m_area->setFont(f);
        m_area->resize(420, 300);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    }
    void cleanup() { m_area.reset(); }

    void rowsKeepTokensWhole_data()
    {
        QTest::addColumn<QString>("text");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(12);
        QTest::newRow("hex 00-ff") << HexOf(all).repeated(3);
        QTest::newRow("hex run of 6f") << HexOf(QByteArray(400, '\x6f'));
        QTest::newRow("hex lines") << (HexOf("GET /status HTTP/1.1") + QStringLiteral("\r\n")).repeated(20);
        QTest::newRow("short words") << words;
        QTest::newRow("word wider than a row")
            << QStringLiteral("ab ") + QString(333, u'x') + QStringLiteral(" cd ") + QString(97, u'y');
        QTest::newRow("tabs") << QStringLiteral("name\tvalue\tunit\t").repeated(20);
        QTest::newRow("trailing spaces")
            << QStringLiteral("end of words") + QString(150, u' ') + QStringLiteral("\r\nnext line   ");
        QTest::newRow("crlf inside")
            << QStringLiteral("first part of a line\r\n") + words + QStringLiteral("\rthird\nfourth\r\n");
    }
    void rowsKeepTokensWhole()
    {
        QFETCH(QString, text);
        m_area->setText(text);
        for (int width : {420, 233, 161, 97, 60}) {
            m_area->resize(width, 300);
            QVERIFY(!m_area->model().wrapPending());
            checkRows(text);
            if (QTest::currentTestFailed()) {
                qWarning("at width %d (%d columns)", width, m_area->columns());
                return;
            }
        }
    }

    // Another width wraps again, and the first width gives the same rows back.
    void resizeRewraps()
    {
        const QString text = HexOf(QByteArray(2000, '\x6f')) + QStringLiteral("\r\n") + QString(500, u'z');
        m_area->setText(text);
        const qint64 cols = m_area->columns();
        const qint64 rows = m_area->model().rowCount();
        const qint64 secondRow = m_area->model().rowAt(1).start;
        m_area->resize(m_area->width() / 2, m_area->height());
        QVERIFY(m_area->columns() < cols);
        QVERIFY(m_area->model().rowCount() > rows);
        checkRows(text);
        m_area->resize(m_area->width() * 2, m_area->height());
        QCOMPARE(m_area->columns(), cols);
        QCOMPARE(m_area->model().rowCount(), rows);
        QCOMPARE(m_area->model().rowAt(1).start, secondRow);
    }

    // A big text gets its new rows between events; the view still follows
    // the end once they are in place.
    void bigTextRewrapsInSlices()
    {
        QString text;
        while (text.size() <= LogText::kSyncWrapLimit)
            text += HexOf("one log line of a device, sent again and again\r\n") + QStringLiteral("\r\n");
        text += QStringLiteral("LAST");
        m_area->setText(text);
        m_area->scrollToBottom();
        QTRY_VERIFY(m_area->firstVisibleRow() + m_area->visibleRows() >= m_area->model().rowCount());
        const qint64 cols = m_area->columns();
        m_area->resize(m_area->width() / 2, m_area->height());
        QVERIFY(m_area->model().wrapPending());
        QTRY_VERIFY(!m_area->model().wrapPending());
        QVERIFY(m_area->columns() < cols);
        QVERIFY(m_area->firstVisibleRow() + m_area->visibleRows() >= m_area->model().rowCount());
        QVERIFY(!m_area->characterRect(text.size() - 1).isNull());
        checkRows(text);
    }

    // Dragging from one row into the next, over a wrap, selects and copies
    // exactly the units between, the blank at the wrap included.
    void mouseSelectionAcrossWrap()
    {
        const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa ").repeated(6);
        m_area->resize(200, 300);
        m_area->setText(text);
        const LogText::Row r0 = m_area->model().rowAt(0);
        QVERIFY(!r0.lastOfLine());
        QCOMPARE(text[r0.end - 1], QChar(u' '));
        const qint64 from = r0.start + 2, to = r0.end + 3;
        QWidget* vp = m_area->viewport();
        QVERIFY(boundary(to).y() > boundary(from).y());
        QTest::mousePress(vp, Qt::LeftButton, {}, boundary(from));
        QMouseEvent move(QEvent::MouseMove, boundary(to), vp->mapToGlobal(boundary(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, boundary(to));
        QCOMPARE(m_area->selectedText(), text.mid(from, to - from));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(m_area.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(from, to - from));
    }

    // What an accessibility client reads as lines are the rows shown.
    void accessibleLinesAreRows()
    {
        const QString text = QStringLiteral("one two three four five six seven eight nine ten\r\n").repeated(4)
                             + HexOf(QByteArray(100, '\x6f'));
        m_area->resize(180, 300);
        m_area->setText(text);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_area.get());
        QVERIFY(iface && iface->textInterface());
        QAccessibleTextInterface* t = iface->textInterface();
        const LogText& model = m_area->model();
        QVERIFY(model.rowCount() > model.lineCount());
        LogText::Row r = model.rowAt(0);
        do {
            const qint64 next = r.next < 0 ? text.size() : r.next;
            for (qint64 pos : {r.start, (r.start + next) / 2}) {
                int s = -1, e = -1;
                const QString line = t->textAtOffset(int(pos), QAccessible::LineBoundary, &s, &e);
                QCOMPARE(s, int(r.start));
                QCOMPARE(e, int(next));
                QCOMPARE(line, text.mid(r.start, next - r.start));
            }
            if (r.next >= 0) {
                int s = -1, e = -1;
                t->textAfterOffset(int(r.start), QAccessible::LineBoundary, &s, &e);
                QCOMPARE(s, int(r.next));
            }
        } while (model.nextRow(r));
    }
};

QTEST_MAIN(LogWrapTest)
#include "textcontrol_logwrap.moc"
