// The read-only log area as a widget: appends, selection and copying by
// mouse, keys and calls, read-only keys, scrolling, painting (palette,
// tiny sizes), the context menu and the accessible text.
#include "logarea.h"
#include "logareaimpl.h"
#include "pixels.h"
#include "viewhooks.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using fw::LogArea;

namespace {

// Counts paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints; true would swallow
    // the paint that is being counted.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The text ends in a break, so it has n + 1 lines, the last one empty: Lines(500) makes 501.
QString Lines(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("line %1\r\n").arg(i);
    return s;
}

// What a screen reader knows of one widget's text from its text events
// alone: inserts at their offsets, removals and replacements.
struct ReaderModel {
    // Events for other objects are ignored, so the dialog and its button cannot disturb the model.
    // The pointer is compared and not owned.
    QObject* watched = nullptr;
    QString text;
    int inserts = 0;
    int maxInsert = 0;
    QString beforeUpdate;  // the text as the last replacement found it
    // The handler runs inside the area's own calls, where a failing check could not end the test.
    // Mismatches are gathered here and the tests look at the list at the end.
    QStringList faults;

    // The event sink is a plain function pointer without a context argument, so the handler finds
    // its model through this one static slot. Only one session can therefore listen at a time.
    static ReaderModel*& current()
    {
        static ReaderModel* model = nullptr;
        return model;
    }
    // Replays the events on a private copy of the text. Before applying a change it compares the
    // event's claim with that copy, so a wrong offset or wrong removed text is noted at the event
    // that carried it.
    static void handler(QAccessibleEvent* e)
    {
        ReaderModel* m = current();
        if (!m || e->object() != m->watched)
            return;
        switch (e->type()) {
        case QAccessible::TextInserted: {
            const auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
            // A position equal to the size is valid: that is a plain append.
            if (t->changePosition() < 0 || t->changePosition() > m->text.size())
                m->faults << QStringLiteral("insert at %1 of %2").arg(t->changePosition()).arg(m->text.size());
            // These are the two halves of U+1F600, the one pair the accessibility tests use. An
            // insert that ends in the first half or starts with the second has cut a pair; other
            // pairs would not be noticed.
            if (t->textInserted().endsWith(QChar(0xD83D)) || t->textInserted().startsWith(QChar(0xDE00)))
                m->faults << QStringLiteral("a surrogate pair split at %1").arg(t->changePosition());
            m->text.insert(t->changePosition(), t->textInserted());
            ++m->inserts;
            m->maxInsert = std::max(m->maxInsert, int(t->textInserted().size()));
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
            // mid() shortens a range that runs past the end, so a removal reaching too far shows
            // up as a difference and not as a crash.
            if (m->text.mid(t->changePosition(), t->textRemoved().size()) != t->textRemoved())
                m->faults << QStringLiteral("removed text differs at %1").arg(t->changePosition());
            m->text.remove(t->changePosition(), t->textRemoved().size());
            break;
        }
        case QAccessible::TextUpdated: {
            const auto* t = static_cast<QAccessibleTextUpdateEvent*>(e);
            // Saved before the replacement is applied, so a test can check that pending inserts
            // were told ahead of it.
            m->beforeUpdate = m->text;
            if (m->text.mid(t->changePosition(), t->textRemoved().size()) != t->textRemoved())
                m->faults << QStringLiteral("replaced text differs at %1").arg(t->changePosition());
            // If the event carries no removed text, nothing is taken out here and the old text
            // stays in the model. A test that expects such an event has to set the text itself
            // afterwards.
            m->text.replace(t->changePosition(), t->textRemoved().size(), t->textInserted());
            break;
        }
        default:
            break;
        }
    }
};

// A reader model listening in the bridge's place while it lives.
class ReaderSession {
public:
    // The model is made current before the sink is set, so the first event already finds it. Text
    // the area held before this point is unknown to the model, so sessions start on an empty area.
    explicit ReaderSession(QObject* watched)
    {
        m_model.watched = watched;
        ReaderModel::current() = &m_model;
        fw::viewHooks.accessibleEventSink = &ReaderModel::handler;
    }
    // Undone in the reverse order: the sink goes first, so no event can arrive for a model that is
    // about to be destroyed.
    ~ReaderSession()
    {
        fw::viewHooks.accessibleEventSink = nullptr;
        ReaderModel::current() = nullptr;
    }
    // The reference is valid only while the session lives.
    ReaderModel& model() { return m_model; }

private:
    ReaderModel m_model;
};

} // namespace

class LogAreaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    // Owned by the dialog, as is the button below. Both pointers dangle between cleanup and the
    // next init.
    LogArea* m_area = nullptr;
    // A dialog clicks its default button when Enter reaches it unhandled, which makes a leaked key
    // visible as a click.
    QPushButton* m_default = nullptr;
    // Counts calls of the change callback since init, or since a test last set it to 0.
    int m_changes = 0;

    // Viewport point in the middle of a code unit's cell.
    QPoint cellCenter(qint64 pos) const
    {
        // Goes half a character width in from the left edge, so the point lies inside the cell of
        // an ordinary character and not on a border where either neighbour might be hit.
        const QRect r = m_area->characterRect(pos);
        return QPoint(r.left() + int(m_area->charWidth() / 2), r.center().y());
    }
    QPoint boundary(qint64 pos) const
    {
        // The left edge of a unit's cell is the caret position before that unit, so a click at
        // boundary(6) puts the caret at 6.
        const QRect r = m_area->characterRect(pos);
        return QPoint(r.left(), r.center().y());
    }
    // grab() renders at once, so the image shows the current state without waiting for a scheduled
    // repaint. The call itself sends a paint event.
    QImage viewportImage() const { return m_area->viewport()->grab().toImage(); }

private slots:
    // Builds the dialog anew for each test and data row, so text, font, palette and selection do
    // not carry over.
    void init()
    {
        m_dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(m_dialog.get());
        // The cast is unchecked and relies on the factory's widget being a LogArea.
        m_area = static_cast<LogArea*>(fw::CreateLogArea(m_dialog.get())->widget());
        m_default = new QPushButton(QStringLiteral("OK"), m_dialog.get());
        m_default->setDefault(true);
        layout->addWidget(m_area);
        layout->addWidget(m_default);
        m_changes = 0;
        // Installed before any text is set, so a test's first setText is counted too.
        m_area->setChangeCallback([this] { ++m_changes; });
        QFont f = m_dialog->font();
        // A size in pixels keeps row heights from depending on the screen's resolution. It is set
        // on the dialog and reaches the area by font inheritance.
        f.setPixelSize(13);
        m_dialog->setFont(f);
        m_dialog->resize(420, 320);
        m_dialog->show();
        // Keys, focus and painting need a window that is really on screen. If this fails, the test
        // itself is not run.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QApplication::setActiveWindow(m_dialog.get());
        m_area->setFocus();
    }
    void cleanup() { m_dialog.reset(); }

    void appendsAfterSetTextConcatenate()
    {
        QString expect = QStringLiteral("start\r");
        m_area->setText(expect);
        // The first piece starts with LF and meets the CR of "start", the second holds a CR LF and
        // a lone CR, the third is longer than 65536 units, and the last is empty.
        const QString pieces[] = {QStringLiteral("\nab"), QStringLiteral("\r\n\r"),
                                  QString(70000, u'z'), QStringLiteral("\u20AC\t\x01"),
                                  QStringLiteral("\xFF\n"), QString()};
        for (int round = 0; round < 3; ++round)
            for (const QString& p : pieces) {
                m_area->appendText(p);
                expect += p;
            }
        QCOMPARE(m_area->text(), expect);
        QCOMPARE(m_area->textLength(), expect.size());
        // One setText and 18 appends make 19 calls; the empty piece counts like the others.
        QCOMPARE(m_changes, 1 + 3 * int(std::size(pieces)));
    }

    void crAndLfInTwoAppendsAreOneBreak()
    {
        m_area->setText(u"A\r");
        // A final CR already opens a second, empty line, which starts at offset 2.
        QCOMPARE(m_area->model().lineCount(), 2);
        m_area->appendText(u"\nB");
        // The LF joins the CR before it, so the second line's start moves from 2 to 3 and no third
        // line appears. An append must therefore be able to correct the last line start already
        // recorded.
        QCOMPARE(m_area->model().lineCount(), 2);
        QCOMPARE(m_area->model().rowCount(), 2);
        const fw::LogText::Line l = m_area->model().line(1);
        QCOMPARE(m_area->textRange(l.start, l.end), QStringLiteral("B"));
    }

    // Rows follow the width: a long line wraps into ceil(width / columns).
    void wrapsToTheViewport()
    {
        const int cols = m_area->columns();
        QVERIFY(cols > 10);
        m_area->setText(QString(cols * 3 + 1, u'x') + QStringLiteral("\r\nshort"));
        // Three full rows, one row for the single unit left over, and one for "short" make 5.
        QCOMPARE(m_area->model().rowCount(), 5);
        m_area->resize(m_area->width() / 2, m_area->height());
        QVERIFY(m_area->columns() < cols);
        const qint64 narrow = m_area->columns();
        // Rounds up in whole numbers. With 50 columns the long line has 151 units; at 24 columns
        // that is (151 + 23) / 24 = 7 rows, plus 1 for "short".
        QCOMPARE(m_area->model().rowCount(), (cols * 3 + 1 + narrow - 1) / narrow + 1);
    }

    // Selections set by call and copied: exact code units.
    void copySelection_data()
    {
        // Offsets in the text used below: a 0, b 1, CR 2, LF 3, c 4, d 5, CR 6, e 7, f 8, LF 9,
        // code 10, length 11. A range from 1 to 8 thus ends before "f", a "to" of -1 means the
        // end, and 100 is cut to 11.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("copied");
        QTest::newRow("across crlf") << 1 << 8 << QStringLiteral("b\r\ncd\re");
        QTest::newRow("all") << 0 << -1 << QStringLiteral("ab\r\ncd\ref\n\x01");
        QTest::newRow("half a crlf") << 2 << 3 << QStringLiteral("\r");
        QTest::newRow("backwards") << 8 << 1 << QStringLiteral("b\r\ncd\re");
        QTest::newRow("past the end") << 9 << 100 << QStringLiteral("\n\x01");
    }
    void copySelection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, copied);
        m_area->setText(u"ab\r\ncd\ref\n\x01");
        m_area->setSelection(from, to);
        // Emptied first, so that a copy left by the row before cannot make this one pass.
        QGuiApplication::clipboard()->clear();
        m_area->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // The caret sits at "to", even when that is the lower end: selecting from 8 to 1 leaves it
        // at 1. Both -1 and 100 come out as the text length, 11.
        QCOMPARE(m_area->caretPosition(), std::min<qint64>(to < 0 ? 100 : to, m_area->textLength()));
    }

    void selectAllAndDeselect()
    {
        m_area->setText(u"one\r\ntwo");
        m_area->setSelection(0, -1);
        QCOMPARE(m_area->selectedText(), m_area->text());
        QCOMPARE(m_area->caretPosition(), m_area->textLength());
        // A start of -1 drops the selection and leaves the caret where it was, at 8; the 0 is not
        // taken as a new position.
        m_area->setSelection(-1, 0);
        QVERIFY(!m_area->hasSelection());
        QCOMPARE(m_area->caretPosition(), m_area->textLength());
    }

    // Keys that select and copy; each row: keys from a caret, the selection.
    void keyboardSelection_data()
    {
        // Offsets in the text: CR LF at 2 and 3, "cd" from 4, CR at 6, "ef" from 7. A caret step
        // takes CR LF as one, so three steps right from 0 go 1, 2, 4 and select all four units.
        QTest::addColumn<int>("caret");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("selected");
        const auto S = Qt::ShiftModifier;
        const auto C = Qt::ControlModifier;
        QTest::newRow("shift+right x3") << 0 << QList<QKeyCombination>{S | Qt::Key_Right, S | Qt::Key_Right, S | Qt::Key_Right} << "ab\r\n";
        QTest::newRow("shift+left over crlf") << 4 << QList<QKeyCombination>{S | Qt::Key_Left} << "\r\n";
        QTest::newRow("ctrl+a") << 3 << QList<QKeyCombination>{C | Qt::Key_A} << "ab\r\ncd\ref";
        QTest::newRow("ctrl+shift+end") << 4 << QList<QKeyCombination>{C | S | Qt::Key_End} << "cd\ref";
        QTest::newRow("ctrl+shift+home") << 4 << QList<QKeyCombination>{C | S | Qt::Key_Home} << "ab\r\n";
        QTest::newRow("shift+down") << 0 << QList<QKeyCombination>{S | Qt::Key_Down} << "ab\r\n";
        QTest::newRow("shift+end") << 5 << QList<QKeyCombination>{S | Qt::Key_End} << "d";
        QTest::newRow("shift+home") << 6 << QList<QKeyCombination>{S | Qt::Key_Home} << "cd";
        QTest::newRow("right collapses") << 0 << QList<QKeyCombination>{S | Qt::Key_Right, Qt::Key_Right} << "";
    }
    void keyboardSelection()
    {
        QFETCH(int, caret);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, selected);
        m_area->setText(u"ab\r\ncd\ref");
        m_area->setSelection(caret, caret);
        for (QKeyCombination k : keys)
            QTest::keyClick(m_area, k.key(), k.keyboardModifiers());
        QCOMPARE(m_area->selectedText(), selected);
        // A known clipboard content shows that Ctrl+C without a selection leaves the clipboard
        // alone and does not empty it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(m_area, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 selected.isEmpty() ? QStringLiteral("before") : selected);
    }

    void caretMovesByUnitsAndRows()
    {
        // Offsets: first row from 0, second from 4, third from 7 with the pair at 9 and 10 and "!"
        // at 11; the length is 12.
        m_area->setText(u"ab\r\ncd\ref\U0001F600!");
        m_area->setSelection(2, 2);
        QTest::keyClick(m_area, Qt::Key_Right);   // over the CR LF at once
        QCOMPARE(m_area->caretPosition(), 4);
        QTest::keyClick(m_area, Qt::Key_Left);
        QCOMPARE(m_area->caretPosition(), 2);
        // Down keeps the column: 2 in the first row becomes 4 + 2 = 6, and the next Down gives 7 +
        // 2 = 9.
        QTest::keyClick(m_area, Qt::Key_Down);
        QCOMPARE(m_area->caretPosition(), 6);
        QTest::keyClick(m_area, Qt::Key_Down);
        QCOMPARE(m_area->caretPosition(), 9);
        QTest::keyClick(m_area, Qt::Key_Right);   // over the surrogate pair
        QCOMPARE(m_area->caretPosition(), 11);
        QTest::keyClick(m_area, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(m_area->caretPosition(), 0);
        QTest::keyClick(m_area, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(m_area->caretPosition(), m_area->textLength());
    }

    // Typing, Enter, Backspace, Delete, paste: nothing changes, and Enter
    // does not reach the dialog.
    void readOnlyKeys()
    {
        QSignalSpy clicked(m_default, &QPushButton::clicked);
        m_area->setText(u"fixed\r\n");
        // The setText above has already been counted, so the count starts again here.
        m_changes = 0;
        // With "ix" selected, a key that did edit would replace or delete something, which the
        // text comparison would show.
        m_area->setSelection(1, 3);
        QTest::keyClicks(m_area, QStringLiteral("typed"));
        QTest::keyClick(m_area, Qt::Key_Return);
        QTest::keyClick(m_area, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(m_area, Qt::Key_Backspace);
        QTest::keyClick(m_area, Qt::Key_Delete);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClick(m_area, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(m_area, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(m_area->text(), QStringLiteral("fixed\r\n"));
        QCOMPARE(m_changes, 0);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(m_area->isReadOnly());
    }

    void mouseSelection()
    {
        // Offsets: "world" from 6, CR LF at 11 and 12, "second" from 13 to 18, CR at 24, "third"
        // from 25.
        m_area->setText(u"hello world\r\nsecond line\rthird");
        QWidget* vp = m_area->viewport();
        // Click-drag from "w" to the end of "sec".
        QTest::mousePress(vp, Qt::LeftButton, {}, boundary(6));
        // In a move event the held button belongs in the button set, while the event's own button
        // is none. Without the left button in the set, the move would not count as a drag.
        QMouseEvent move(QEvent::MouseMove, boundary(16), vp->mapToGlobal(boundary(16)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, boundary(16));
        QCOMPARE(m_area->selectedText(), QStringLiteral("world\r\nsec"));
        // Shift-click extends from the same anchor.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, boundary(25));
        QCOMPARE(m_area->selectedText(), QStringLiteral("world\r\nsecond line\r"));
        // Double-click selects the word under the pointer.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, cellCenter(15));
        QCOMPARE(m_area->selectedText(), QStringLiteral("second"));
        QTest::mouseClick(vp, Qt::LeftButton, {}, boundary(2));
        QVERIFY(!m_area->hasSelection());
        QCOMPARE(m_area->caretPosition(), 2);
        // Below the text: the end.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(5, vp->height() - 2));
        QCOMPARE(m_area->caretPosition(), m_area->textLength());
    }

    void contextMenu()
    {
        m_area->setText(u"abc\r\ndef");
        // The caller owns the menu. Its actions are found by object name, so these names must stay
        // as they are when the visible labels change.
        std::unique_ptr<QMenu> menu(m_area->createStandardContextMenu());
        auto* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
        auto* all = menu->findChild<QAction*>(QStringLiteral("select-all"));
        QVERIFY(copy && all);
        QVERIFY(!copy->isEnabled());
        all->trigger();
        QCOMPARE(m_area->selectedText(), m_area->text());
        // A new menu is built because the first one was made without a selection. The old menu is
        // deleted here, which leaves the pointer in "all" dangling.
        menu.reset(m_area->createStandardContextMenu());
        copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
        QVERIFY(copy->isEnabled());
        QGuiApplication::clipboard()->clear();
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc\r\ndef"));
    }

    // The last line is in view after scrolling to the bottom, and painted.
    void scrollToBottomShowsLastLine()
    {
        // 20001 short lines, so the row count is the same unless the area is narrower than about
        // ten columns.
        const QString text = Lines(20000) + QStringLiteral("LAST LINE");
        m_area->setText(text);
        QCOMPARE(m_area->firstVisibleRow(), 0);
        m_area->scrollToBottom();
        // The topmost row that still lets the last one fit at the bottom: with 18 visible rows it
        // would be 20001 - 18 = 19983.
        const qint64 bottom = m_area->model().rowCount() - m_area->visibleRows();
        QCOMPARE(m_area->firstVisibleRow(), bottom);
        QScrollBar* sb = m_area->verticalScrollBar();
        // The first visible row is right straight after the call, while the bar's range may follow
        // at a later turn of the loop, so this one is waited for.
        QTRY_COMPARE(sb->maximum(), int(bottom));
        QCOMPARE(sb->value(), sb->maximum());
        const QRect last = m_area->characterRect(text.size() - 1);
        QVERIFY(last.isValid());
        QVERIFY(last.bottom() < m_area->viewport()->height());
        const QImage img = viewportImage();
        const QRgb base = m_area->palette().color(QPalette::Active, QPalette::Base).rgb();
        // Compares the strip of the last row with the background. More than 20 differing pixels
        // mean that glyphs were painted there and not just that the geometry is right.
        QVERIFY(PixelsNot(img, QRect(0, last.top(), img.width(), last.height()), base) > 20);
        // Appends after it are followed at the next refresh.
        m_area->appendText(u"\r\nMORE");
        m_area->scrollToBottom();
        QTRY_COMPARE(m_area->firstVisibleRow(), bottom + 1);
        QTRY_COMPARE(sb->value(), sb->maximum());
    }

    // The user scrolling (bar, wheel, keys) moves the rows shown.
    void userScrolling()
    {
        m_area->setText(Lines(500));
        QScrollBar* sb = m_area->verticalScrollBar();
        // Wait for the range first: a scroll bar cuts a value to its current maximum, so setting
        // 100 too early could end lower.
        QTRY_VERIFY(sb->maximum() > 400);
        sb->setValue(100);
        QCOMPARE(m_area->firstVisibleRow(), 100);
        m_area->setSelection(0, 0);
        QTest::keyClick(m_area, Qt::Key_PageDown);
        // The caret starts in row 0 and moves down by one page. The lines are too short to wrap,
        // so the row number can be used as a line number.
        QCOMPARE(m_area->caretPosition(), m_area->model().line(m_area->visibleRows()).start);
        QTest::keyClick(m_area, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(m_area->firstVisibleRow(), m_area->model().rowCount() - m_area->visibleRows());
        const qint64 top = m_area->firstVisibleRow();
        // An angle of 120 is one notch of a common wheel, and positive means up, towards smaller
        // row numbers.
        QWheelEvent wheel(QPointF(10, 10), m_area->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_area->viewport(), &wheel);
        QVERIFY(m_area->firstVisibleRow() < top);
        // Offset 3 lies in the first row, while the view is still near the end, so the call below
        // has a long way to scroll.
        m_area->setSelection(3, 3);
        m_area->scrollCaretIntoView();
        QCOMPARE(m_area->firstVisibleRow(), 0);
    }

    // Painting at any size, with every kind of unit, does not fail.
    void paintsAtTinySizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("0x0") << QSize(0, 0);
        QTest::newRow("1x1") << QSize(1, 1);
        QTest::newRow("3x40") << QSize(3, 40);
        QTest::newRow("40x3") << QSize(40, 3);
    }
    void paintsAtTinySizes()
    {
        QFETCH(QSize, size);
        QString text = QStringLiteral("tab\there\r\n\x01\x7F\x85\xAD\xE9\u4E2D\U0001F600\r\n");
        text += QString(5000, u'w');
        // A window of its own, outside the dialog, so that no layout imposes a size on it.
        LogArea area;
        area.setText(text);
        area.resize(size);
        area.show();
        area.scrollToBottom();
        QTest::qWait(20);
        // Grabbing an empty widget gives a null pixmap, so a null result is accepted for 0x0
        // alone.
        QVERIFY(!area.grab().isNull() || size.isEmpty());
        area.selectAll();
        area.grab();
        // Wrapping divides by the column count, so it must stay at 1 or more even when no whole
        // character fits. At 1 column the run of 5000 units takes 5000 rows.
        QVERIFY(area.columns() >= 1);
        // Three lines, two ended by CR LF and the long one, need at least three rows at whatever
        // width.
        QVERIFY(area.model().rowCount() >= 3);
        QCOMPARE(area.text(), text);
    }

    // Each code has a look of its own (no font has to have a glyph for it),
    // and a code looks different from the character it might be confused with.
    void codesPaintDistinctly()
    {
        // One entry sets its code on the second line, after a CR. The last two are an ordinary
        // letter and a space, so a code drawn as blank would be caught.
        const QString shown[] = {QStringLiteral("\x01"), QStringLiteral("\x02"), QStringLiteral("\r\x1b"),
                                 QStringLiteral("\x7F"), QStringLiteral("\x85"), QStringLiteral("\x9B"),
                                 QStringLiteral("\xE9"), QStringLiteral(" ")};
        std::vector<QImage> images;
        for (const QString& s : shown) {
            m_area->setText(s);
            images.push_back(viewportImage());
        }
        // Compares each pair once, 28 for the 8 images. The same area at the same size makes them
        // all, so a difference comes from the text.
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }

    // Colours come from the palette, the disabled group when disabled.
    void honoursPalette()
    {
        QPalette pal = m_area->palette();
        // Active and Inactive get the same colours because the platform decides whether the window
        // is really active. Disabled gets its own, so the two cases can be told apart.
        pal.setColor(QPalette::Active, QPalette::Base, QColor(10, 20, 30));
        pal.setColor(QPalette::Inactive, QPalette::Base, QColor(10, 20, 30));
        pal.setColor(QPalette::Active, QPalette::Text, QColor(250, 0, 0));
        pal.setColor(QPalette::Inactive, QPalette::Text, QColor(250, 0, 0));
        pal.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 250, 0));
        pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 250, 0));
        pal.setColor(QPalette::Disabled, QPalette::Base, QColor(90, 90, 90));
        m_area->setPalette(pal);
        m_area->setText(u"MMMM\r\nMMMM");
        QImage img = viewportImage();
        const QRect row0(0, 0, img.width(), m_area->rowHeight());
        // A point near the lower right corner, far from the two short rows, shows plain
        // background. The mask drops alpha, and 0x0A141E is 10, 20, 30.
        QCOMPARE(img.pixel(img.width() - 3, img.height() - 3) & 0xFFFFFF, 0x0A141Eu);
        bool red = false;
        // Looks for a clearly red pixel and not the exact colour, since smoothed glyph edges are
        // mixed with the background.
        for (int y = 0; y < m_area->rowHeight() && !red; ++y)
            for (int x = 0; x < 40 && !red; ++x)
                red = qRed(img.pixel(x, y)) > 150 && qGreen(img.pixel(x, y)) < 80;
        QVERIFY(red);
        m_area->setSelection(0, 4);
        img = viewportImage();
        const QRect cell = m_area->characterRect(1);
        bool green = false;
        // Looks in the second of four selected cells. The highlight is a filled area, so here the
        // exact colour has to occur.
        for (int y = cell.top(); y <= cell.bottom() && !green; ++y)
            for (int x = cell.left(); x <= cell.right() && !green; ++x)
                green = img.pixel(x, y) == QColor(0, 250, 0).rgb();
        QVERIFY(green);
        QVERIFY(PixelsNot(img, row0, QColor(10, 20, 30).rgb()) > 0);
        m_area->setEnabled(false);
        img = viewportImage();
        // 0x5A is 90, the Disabled background set above.
        QCOMPARE(img.pixel(img.width() - 3, img.height() - 3) & 0xFFFFFF, 0x5A5A5Au);
    }

    // The face is the fixed one at the size the layer gives.
    void followsFontSize()
    {
        QFont f = m_area->font();
        f.setPixelSize(10);
        m_area->setFont(f);
        const int smallRow = m_area->rowHeight();
        const int smallCols = m_area->columns();
        QCOMPARE(m_area->displayFont().pixelSize(), 10);
        f.setPixelSize(24);
        m_area->setFont(f);
        QCOMPARE(m_area->displayFont().pixelSize(), 24);
        QVERIFY(m_area->rowHeight() > smallRow);
        QVERIFY(m_area->columns() < smallCols);
        const QFontMetricsF fm(m_area->displayFont());
        // Narrow and wide letters have the same advance only in a face of fixed pitch, which
        // column arithmetic depends on.
        QCOMPARE(fm.horizontalAdvance(QStringLiteral("iiii")), fm.horizontalAdvance(QStringLiteral("MMMM")));
    }

    // Runs of ordinary text are drawn from cached glyphs on the pitch; what
    // shows is what the ordinary text drawing of the same runs shows, pixel
    // for pixel, at more than one size and with a selection across.
    void glyphRunsDrawWhatTextDrawingDraws_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<int>("pixels");
        QString ascii, latin1;
        // 95 printable units from space to "~". The high half below adds 96 and starts at 0xA0,
        // which leaves out the control codes from 0x7F to 0x9F; they have a row of their own.
        for (char16_t u = 0x20; u < 0x7F; ++u)
            ascii.append(QChar(u));
        for (char16_t u = 0xA0; u <= 0xFF; ++u)
            latin1.append(QChar(u));
        const QString mixed = QStringLiteral("temp=23\u00B0C \u20AC12 \u4E2D\u6587 ok ")
                              + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" \u0100\u00FF end");
        const QString tabs = QStringLiteral("a\tbc\t\tdef\t\u00E9\txyz\r\n\t\tlast");
        const QString codes = QStringLiteral("\x01\x1B[0m \x7F\x85 \xAD-soft \r\n\x00\x1F");
        // Glyphs that reach into their neighbours' cells and rows: capitals
        // side by side, descenders over accents and tall signs below them.
        const QString reaching = QStringLiteral("AVAWKRTW_%&@MW//\\ gjpqy_,;gjpqy\r\n"
                                                "\u00C0\u00C9\u00CE\u00D5\u00DC|[]{}()\u00C5\u00C7\u00FD\u00FF ||| ^^^");
        // Nine rows at each of four sizes make 36.
        for (int px : {13, 16, 11, 15}) {
            const QByteArray at = " " + QByteArray::number(px) + "px";
            QTest::newRow(("ascii" + at).constData()) << ascii << 0 << 0 << px;
            QTest::newRow(("latin-1" + at).constData()) << latin1 << 0 << 0 << px;
            QTest::newRow(("above U+00FF" + at).constData()) << mixed << 0 << 0 << px;
            // The Latin-1 part starts at offset 95, so the selection from 40 to 140 crosses the
            // join.
            QTest::newRow(("selection across" + at).constData()) << ascii + latin1 << 40 << 140 << px;
            // Offsets 5 to 19 cover "23" up to and including "ok", so signs above U+00FF lie
            // inside the selection.
            QTest::newRow(("selection in a mix" + at).constData()) << mixed << 5 << 19 << px;
            QTest::newRow(("tabs" + at).constData()) << tabs << 3 << 12 << px;
            QTest::newRow(("codes" + at).constData()) << codes << 2 << 9 << px;
            QTest::newRow(("reaching" + at).constData()) << reaching << 0 << 0 << px;
            QTest::newRow(("reaching, selected" + at).constData()) << reaching << 3 << 40 << px;
        }
    }
    void glyphRunsDrawWhatTextDrawingDraws()
    {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(int, pixels);
        QFont f = m_area->font();
        f.setPixelSize(pixels);
        m_area->setFont(f);
        // The text is set twice, one copy below the other, so glyphs that leave their row also
        // meet a neighbouring row.
        m_area->setText(text + QStringLiteral("\r\n") + text);
        m_area->setSelection(selStart, selEnd);
        QVERIFY(m_area->model().rowCount() >= 2);
        // The hooks are global and the check macros return early on failure. The destructor puts
        // both back on each way out, so later tests do not run with a changed drawing path.
        struct Reset {
            ~Reset()
            {
                fw::viewHooks.glyphRuns = true;
                fw::viewHooks.glyphTiles = true;
            }
        } reset;
        // Three images of the same state follow: ordinary text drawing as the reference, cached
        // glyphs blended one by one, and glyphs copied from tiles.
        fw::viewHooks.glyphRuns = false;
        const QImage drawn = viewportImage().convertToFormat(QImage::Format_RGB32);
        fw::viewHooks.glyphRuns = true;
        fw::viewHooks.glyphTiles = false;
        const QImage blended = viewportImage().convertToFormat(QImage::Format_RGB32);
        fw::viewHooks.glyphTiles = true;
        // The counter keeps running across paints, so only its growth during the next image tells
        // what that image used.
        const qint64 tiledBefore = fw::viewHooks.tiledGlyphs;
        const QImage tiled = viewportImage().convertToFormat(QImage::Format_RGB32);
        // Every row of text without a selection or a unit drawn on its own
        // is copied from tiles, at least in part.
        const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF) || u == u'\t' || u == u'\r' || u == u'\n';
        });
        // Guards against comparing the slower path with itself. For the 95 units of the ASCII row,
        // more than 23 tiled glyphs are needed, although the text is shown twice.
        if (selStart == selEnd && plain)
            QVERIFY(fw::viewHooks.tiledGlyphs - tiledBefore > text.size() / 4);
        const QRgb base = m_area->palette().color(QPalette::Active, QPalette::Base).rgb();
        // If nothing were painted, the three images would be equal and the comparison would prove
        // nothing.
        QVERIFY(PixelsNot(drawn, drawn.rect(), base) > 0);
        for (const auto& [name, image] : {std::pair{"glyph runs", &blended}, std::pair{"tiles", &tiled}}) {
            QCOMPARE(image->size(), drawn.size());
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (image->pixel(x, y) != drawn.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("%1: first difference at (%2, %3): %4 instead of %5")
                                             .arg(QLatin1String(name)).arg(x).arg(y)
                                             .arg(image->pixel(x, y), 8, 16).arg(drawn.pixel(x, y), 8, 16)));
        }
    }

    // Glyphs copied from tiles take the colours of the moment: after the
    // palette changes (a dark scheme, then back), the rows show what the
    // blended drawing shows, not glyphs blended over the old background.
    void tiledGlyphsFollowThePalette()
    {
        // Restores the hook even when a check returns early, since it is shared by all areas in
        // the process.
        struct Reset {
            ~Reset() { fw::viewHooks.glyphTiles = true; }
        } reset;
        m_area->setText(QStringLiteral("AVAWKRTW_%&@ gjpqy\r\n\u00C0\u00C9 count=1 temp=23.6 C"));
        // Draws the current state both ways and compares whole images. A failing check returns
        // only from this lambda, so the remaining schemes are still tried, with the failure
        // already recorded.
        auto expectTilesDrawWhatBlendingDraws = [this](const char* scheme) {
            fw::viewHooks.glyphTiles = false;
            const QImage blended = viewportImage().convertToFormat(QImage::Format_RGB32);
            fw::viewHooks.glyphTiles = true;
            const qint64 before = fw::viewHooks.tiledGlyphs;
            const QImage tiled = viewportImage().convertToFormat(QImage::Format_RGB32);
            // Equal images alone would also result if no tile had been used.
            QVERIFY2(fw::viewHooks.tiledGlyphs > before, scheme);
            QVERIFY2(tiled == blended, scheme);
        };
        const QPalette light = m_area->palette();
        expectTilesDrawWhatBlendingDraws("light");
        QPalette dark = light;
        // Without a group argument the colour is set for Active, Inactive and Disabled alike.
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x28));
        dark.setColor(QPalette::Text, QColor(0x9c, 0xdc, 0xfe));
        m_area->setPalette(dark);
        expectTilesDrawWhatBlendingDraws("dark");
        // Going back finds tiles that were kept from the dark scheme, or old light ones reused
        // wrongly.
        m_area->setPalette(light);
        expectTilesDrawWhatBlendingDraws("light again");
    }

    // Appends repaint soon, and many appends at once repaint once.
    void appendsRepaintCoalesced()
    {
        PaintCounter counter;
        // A scroll area paints its contents in the viewport, so the filter has to sit there and
        // not on the area.
        m_area->viewport()->installEventFilter(&counter);
        m_area->setText(u"x");
        QTRY_VERIFY(counter.paints > 0);
        // Lets paints still due from setText run out, so that they are not counted for the append.
        QTest::qWait(50);
        counter.paints = 0;
        m_area->appendText(u"y");
        QTRY_COMPARE(counter.paints, 1);
        QTest::qWait(30);
        counter.paints = 0;
        // The loop never returns to the event loop, so the appends can only be shown together
        // afterwards.
        for (int i = 0; i < 2000; ++i)
            m_area->appendText(u"more text\r\n");
        m_area->scrollToBottom();
        QTRY_VERIFY(counter.paints > 0);
        QTest::qWait(50);
        // Two are allowed because the scroll may cause a paint beside the one for the text.
        QVERIFY(counter.paints <= 2);
        m_area->viewport()->removeEventFilter(&counter);
    }

    void accessibleText()
    {
        const QString text = QStringLiteral("first line\r\nsecond\rthird");
        m_area->setText(text);
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_area);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().readOnly);
        QVERIFY(iface->state().multiLine);
        QAccessibleTextInterface* t = iface->textInterface();
        QVERIFY(t);
        QCOMPARE(t->characterCount(), text.size());
        QCOMPARE(t->text(0, text.size()), text);
        // The end offset is exclusive: units 6 to 13 are "line", CR LF and "se".
        QCOMPARE(t->text(6, 14), QStringLiteral("line\r\nse"));
        QCOMPARE(iface->text(QAccessible::Value), text);
        m_area->setSelection(2, 8);
        QCOMPARE(t->selectionCount(), 1);
        int s = -1, e = -1;
        t->selection(0, &s, &e);
        QCOMPARE(s, 2);
        QCOMPARE(e, 8);
        QCOMPARE(t->cursorPosition(), 8);
        t->setSelection(0, 0, 5);
        QCOMPARE(m_area->selectedText(), QStringLiteral("first"));
        t->removeSelection(0);
        QCOMPARE(t->selectionCount(), 0);
        t->setCursorPosition(3);
        QCOMPARE(m_area->caretPosition(), 3);

        // A line or paragraph includes the break that ends it, so offset 14 gives "second" with
        // its CR. Where nothing comes before, as in the last row, the result is empty.
        const struct {
            QAccessible::TextBoundaryType type;
            int offset;
            const char* at;
            const char* before;
            const char* after;
        } cases[] = {
            {QAccessible::CharBoundary, 1, "i", "f", "r"},
            {QAccessible::WordBoundary, 7, "line", " ", "\r"},
            {QAccessible::LineBoundary, 14, "second\r", "first line\r\n", "third"},
            {QAccessible::ParagraphBoundary, 3, "first line\r\n", "", "second\r"},
        };
        for (const auto& c : cases) {
            int a = -1, b = -1;
            QCOMPARE(t->textAtOffset(c.offset, c.type, &a, &b), QString::fromLatin1(c.at));
            // The start and end handed back must cut the same piece out of the text as the string
            // returned, again with an exclusive end.
            QCOMPARE(text.mid(a, b - a), QString::fromLatin1(c.at));
            QCOMPARE(t->textBeforeOffset(c.offset, c.type, &a, &b), QString::fromLatin1(c.before));
            QCOMPARE(t->textAfterOffset(c.offset, c.type, &a, &b), QString::fromLatin1(c.after));
        }
        const QRect r = t->characterRect(0);
        QVERIFY(r.isValid());
        // One pixel in from the corner, so the point is inside the first cell and not on its
        // border.
        QCOMPARE(t->offsetAtPoint(r.topLeft() + QPoint(1, 1)), 0);
        m_area->appendText(u"!");
        // The interface obtained before the append must report the new length, so it may not keep
        // a count of its own.
        QCOMPARE(t->characterCount(), text.size() + 1);
    }

    // A reader that knows the text only from the area's events ends up
    // with the area's text: appends in one turn of the loop come as one
    // insert, appends across refreshes each at their offset, text appended
    // just before a clear is told before the clear, a big append comes in
    // pieces, and a surrogate pair is never split between two events.
    void accessibleEventsGiveAllText()
    {
        ReaderSession reader(m_area);
        ReaderModel& r = reader.model();
        QString expect = QStringLiteral("start\r\n");
        m_area->setText(expect);
        // Checked without waiting: setText has to tell its change before it returns.
        QCOMPARE(r.text, expect);

        // Several appends within one refresh interval.
        QTest::qWait(30);
        r.inserts = 0;
        const QStringList burst = {QStringLiteral("a"), QStringLiteral("bc\r"), QStringLiteral("\n\u00e9"),
                                   QString::fromUtf16(u"x\U0001F600y"), QStringLiteral("\t\x01end")};
        for (const QString& piece : burst) {
            m_area->appendText(piece);
            expect += piece;
        }
        QTRY_COMPARE(r.text, expect);
        // Five appends must need fewer than five inserts, which proves that they were joined.
        QVERIFY2(r.inserts < burst.size(), qPrintable(QString::number(r.inserts)));

        // Appends with refreshes between them.
        for (int i = 0; i < 5; ++i) {
            const QString piece = QStringLiteral("line %1\r\n").arg(i);
            m_area->appendText(piece);
            expect += piece;
            QTest::qWait(20);
        }
        QTRY_COMPARE(r.text, expect);
        QCOMPARE(m_area->text(), expect);

        // Appended, then cleared in the same turn: the reader must not be
        // left with the unannounced tail.
        m_area->appendText(u"head");   // told at once: no refresh for a while
        m_area->appendText(u"tail");   // waits for the next refresh
        m_area->setText(u"");
        // Nothing is waited for here either. A tail still untold at the clear would leave the
        // model out of step with the area, and the removed text would not match it.
        QCOMPARE(r.text, QString());
        expect.clear();
        for (const char16_t* piece : {u"after", u" clear\r\n", u"more"}) {
            m_area->appendText(piece);
            expect += QString::fromUtf16(piece);
        }
        QTRY_COMPARE(r.text, expect);

        // One append far over the size of one event.
        QString big;
        // Each round adds 6 units, two for the pair, two letters and CR LF, so the loop stops at
        // 700002.
        while (big.size() < 700000)
            big += QString::fromUtf16(u"\U0001F600ab\r\n");
        r.maxInsert = 0;
        m_area->appendText(big);
        expect += big;
        QTRY_COMPARE(r.text.size(), expect.size());
        QCOMPARE(r.text, expect);
        // No single insert carried the whole append, so it was told in pieces.
        QVERIFY(r.maxInsert < big.size());
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.join(u"; ")));
    }

    // A surrogate pair at the cut of two events: both halves in one.
    void accessibleInsertsKeepPairsWhole()
    {
        ReaderSession reader(m_area);
        ReaderModel& r = reader.model();
        // The pair straddles the limit of one event, and of one past it.
        const qint64 limit = fw::kAccessibleInsertLimit;
        // With a limit of 8 the pairs would lie at 7 and 8 and at 15 and 16, so cutting blindly at
        // 8 and at 16 would split both.
        const QString text = QString(limit - 1, u'x') + QString::fromUtf16(u"\U0001F600")
                             + QString(limit - 2, u'y') + QString::fromUtf16(u"\U0001F600z");
        m_area->appendText(text);
        QTRY_COMPARE(r.text.size(), text.size());
        QVERIFY(r.faults.isEmpty());
        QCOMPARE(r.text, m_area->text());
    }

    // An append of several slices is told over several turns of the loop,
    // so that the loop keeps turning while a reader is told a flood; a
    // clear in the middle of it tells the rest first.
    void accessibleTellingLetsTheLoopTurn()
    {
        ReaderSession reader(m_area);
        ReaderModel& r = reader.model();
        QString big;
        // At least three slices, so that telling must be spread over several turns.
        while (big.size() < 3 * fw::kAccessibleTellSlice)
            big += QStringLiteral("0123456789 abcdef\r\n");
        QTest::qWait(30);
        m_area->appendText(big);
        // One limit of 20 seconds serves all the loops below, so a lost event ends in a failed
        // check and not in a hang.
        QDeadlineTimer deadline(20000);
        while (r.text.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents();
        // Turns of the loop that returned with the reader told only part.
        int partTold = 0;
        while (r.text.size() < big.size() && !deadline.hasExpired()) {
            // Counted before the loop turns, while the reader still lacks part of the text. A
            // telling done in a single turn would leave this at 0.
            ++partTold;
            QCoreApplication::processEvents();
        }
        QCOMPARE(r.text, big);
        QVERIFY2(partTold >= 2, qPrintable(QString::number(partTold)));

        m_area->setText(u"");
        // A replacement of this much carries no text: a reader reads the
        // area again, which is empty now.
        r.text.clear();
        m_area->appendText(big);
        while (r.text.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents();
        // Makes sure that the next setText really falls in the middle of the telling; otherwise
        // the check after it would prove nothing.
        QVERIFY(r.text.size() < big.size());
        m_area->setText(u"x");
        // When the replacement came, the reader had the whole big text, so the rest was told first
        // and in order.
        QCOMPARE(r.beforeUpdate, big);
        // Stands for the reader reading the area again. The append after it shows that inserts
        // continue at the right offset, giving "xy".
        r.text = m_area->text();
        m_area->appendText(u"y");
        QTRY_COMPARE(r.text, QStringLiteral("xy"));
        QVERIFY2(r.faults.isEmpty(), qPrintable(r.faults.join(u"; ")));
    }
};

QTEST_MAIN(LogAreaTest)
#include "textcontrol_log.moc"
