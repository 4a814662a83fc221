// The editable send area: typing, deleting, undo and paste keep the text
// exact; Enter makes CR LF and stays in the area; Tab moves the focus.
#include "editarea.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using fw::EditArea;

// Drives an EditArea inside a real dialog with simulated keys, clipboard traffic and direct calls,
// then compares the exact text it reports. Qt Test runs the private slots, and a slot ending in
// _data supplies the rows for the slot of the same name. A fresh dialog is built before each row
// and destroyed after it, so no text, undo history or focus carries over. Many tests rest on two
// ways of counting: exact positions count CR and LF separately, while the document holds the pair
// as one break.
class EditAreaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    // The dialog owns this widget and the two below as parent or through its layout, so these
    // plain pointers are valid only between init() and cleanup() and must not be deleted here.
    EditArea* m_area = nullptr;
    QLineEdit* m_next = nullptr;
    QPushButton* m_default = nullptr;
    // Counts change callbacks. Tests set it to zero after setText() and caret placement, so that
    // only the edit under test is counted.
    int m_changes = 0;

    // Caret at an exact position.
    void caretAt(qsizetype pos) { m_area->setSelection(pos, pos); }

private slots:
    // Qt Test calls this by name before every test row. If the QVERIFY fails, the row's test
    // function is not run.
    void init()
    {
        m_dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(m_dialog.get());
        // The cast is not checked at run time; it holds only while the widget behind
        // CreateEditArea() really is an EditArea.
        m_area = static_cast<EditArea*>(fw::CreateEditArea(m_dialog.get())->widget());
        m_next = new QLineEdit(m_dialog.get());
        m_default = new QPushButton(QStringLiteral("OK"), m_dialog.get());
        // A default button is what a dialog presses when Enter reaches it, which gives the Enter
        // test something to detect.
        m_default->setDefault(true);
        layout->addWidget(m_area);
        // The line edit is created after the area, so it is the next stop in the tab order that
        // tabMovesFocus() relies on.
        layout->addWidget(m_next);
        layout->addWidget(m_default);
        m_area->setFocusPolicy(Qt::StrongFocus);
        m_changes = 0;
        m_area->setChangeCallback([this] { ++m_changes; });
        m_dialog->resize(400, 300);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_area->setFocus();
        QApplication::setActiveWindow(m_dialog.get());
    }
    // Deleting the dialog takes its child widgets along; the callback that captured this goes with
    // the area.
    void cleanup() { m_dialog.reset(); }

    void properties()
    {
        QVERIFY(!m_area->isReadOnly());
        QCOMPARE(m_area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(m_area->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(m_area->tabChangesFocus());
    }

    // Enter, keypad Enter and Shift+Enter all insert CR LF, replacing a
    // selection; none reaches the dialog's default button.
    void enterInsertsCrLf_data()
    {
        // Keys and modifiers travel as plain int, which needs no metatype registration, and are
        // cast back when the key is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("shift+return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    }
    void enterInsertsCrLf()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QSignalSpy clicked(m_default, &QPushButton::clicked);
        m_area->setText(u"AB");
        caretAt(1);
        m_changes = 0;
        QTest::keyClick(m_area, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_area->text(), QStringLiteral("A\r\nB"));
        QCOMPARE(m_changes, 1);
        QCOMPARE(m_area->document()->blockCount(), 2);
        // Selects the "A" of "A\r\nB". Enter puts a new CR LF in its place, directly before the
        // existing one, hence two breaks and then "B".
        m_area->setSelection(0, 1);
        QTest::keyClick(m_area, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_area->text(), QStringLiteral("\r\n\r\nB"));
        // Checked after both key presses, so neither the plain insertion nor the replacement let
        // Enter through to the dialog.
        QCOMPARE(clicked.count(), 0);
        QVERIFY(m_dialog->isVisible());
    }

    // Sequences of keys from a caret position; the text after each step.
    void editingKeepsExactText_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("caret");
        // The letters b and d are commands here, so a row cannot type them as text.
        QTest::addColumn<QString>("keys");   // b = Backspace, d = Delete, else typed
        QTest::addColumn<QString>("result");
        // Offset 3 lies after the LF. One Backspace must remove both CR and LF, because the pair
        // is a single break.
        QTest::newRow("backspace joins crlf") << QStringLiteral("A\r\nB") << 3 << "b" << "AB";
        QTest::newRow("delete joins crlf") << QStringLiteral("A\r\nB") << 1 << "d" << "AB";
        QTest::newRow("type before crlf") << QStringLiteral("A\r\nB") << 1 << "x" << "Ax\r\nB";
        QTest::newRow("type after crlf") << QStringLiteral("A\r\nB") << 3 << "x" << "A\r\nxB";
        QTest::newRow("type after lone cr") << QStringLiteral("A\rB") << 2 << "x" << "A\rxB";
        QTest::newRow("backspace lone cr") << QStringLiteral("A\rB") << 2 << "b" << "AB";
        QTest::newRow("delete lone lf") << QStringLiteral("A\nB") << 1 << "d" << "AB";
        // The first CR is alone and the second belongs to the CR LF. Offset 1 is between them, so
        // the typed letter must leave the pair whole.
        QTest::newRow("type between lone cr and lf") << QStringLiteral("\r\r\n") << 1 << "y"
                                                     << "\ry\r\n";
        // A hex escape swallows every hex digit after it. "\x01z" works because z is not one; a
        // letter from a to f there would change the code.
        QTest::newRow("type around control code") << QStringLiteral("\x01") << 1 << "z"
                                                  << "\x01z";
        QTest::newRow("back over control then type") << QStringLiteral("a\x02\x03") << 3 << "bq"
                                                     << "a\x02q";
        QTest::newRow("caret inside crlf is before it") << QStringLiteral("A\r\nB") << 2 << "x"
                                                        << "Ax\r\nB";
    }
    void editingKeepsExactText()
    {
        QFETCH(QString, start);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, result);
        m_area->setText(start);
        caretAt(caret);
        m_changes = 0;
        for (QChar k : keys) {
            if (k == u'b')
                QTest::keyClick(m_area, Qt::Key_Backspace);
            else if (k == u'd')
                QTest::keyClick(m_area, Qt::Key_Delete);
            else
                QTest::keyClicks(m_area, QString(k));
        }
        QCOMPARE(m_area->text(), result);
        // One callback per key, also when a key removes both characters of a CR LF.
        QCOMPARE(m_changes, int(keys.size()));
        // The length counts exact characters: "Ax\r\nB" is 5, although the document shows the
        // break as one position.
        QCOMPARE(m_area->textLength(), result.size());
        // Undo takes every step back to the exact start.
        for (int i = 0; i < keys.size() && m_area->document()->isUndoAvailable(); ++i)
            m_area->undo();
        QCOMPARE(m_area->text(), start);
        // A single redo must already move away from the start text, which shows that undo kept the
        // steps for redo.
        m_area->redo();
        QVERIFY(m_area->text() != start);
    }

    // A typed control picture is text, not a stand-in: next to stand-ins,
    // replacing one, and alone.
    void typedControlPictureStaysLiteral_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<QString>("result");
        const QString pic(QChar(0x240D));
        // U+240D is the visible symbol for carriage return. The expected text holds a real CR
        // followed by that symbol, so the two must stay distinguishable in the stored text.
        QTest::newRow("after lone cr") << QStringLiteral("\r") << 1 << 1 << QStringLiteral("\r") + pic;
        QTest::newRow("before lone cr") << QStringLiteral("\r") << 0 << 0 << pic + QStringLiteral("\r");
        QTest::newRow("replacing lone cr") << QStringLiteral("a\rb") << 1 << 2 << QStringLiteral("a") + pic + "b";
        QTest::newRow("between stand-ins") << QStringLiteral("\r\r") << 1 << 1 << QStringLiteral("\r") + pic + "\r";
        QTest::newRow("empty") << QString() << 0 << 0 << pic;
    }
    void typedControlPictureStaysLiteral()
    {
        QFETCH(QString, start);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(QString, result);
        m_area->setText(start);
        m_area->setSelection(selStart, selEnd);
        // Typed as a layout that has the symbol would deliver it.
        QTest::sendKeyEvent(QTest::Click, m_area, Qt::Key_unknown, QString(QChar(0x240D)), Qt::NoModifier);
        QCOMPARE(m_area->text(), result);
    }

    // A stand-in looks different from the literal symbol, and codes differ
    // from each other, also where no face has the control pictures.
    void standInsPaintDistinctly()
    {
        // The first two entries are code 1 and its own literal symbol, the pair most easily
        // painted alike; the others compare different codes.
        const QString shown[] = {QStringLiteral("\x01"), QString(QChar(0x2401)), QStringLiteral("\x02"),
                                 QStringLiteral("\r")};
        std::vector<QImage> images;
        for (const QString& s : shown) {
            m_area->setText(s);
            images.push_back(m_area->viewport()->grab().toImage());
        }
        // Compares every pair once, six for four images. The failure message gives the two indexes
        // into shown.
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }

    // Pasted line breaks of every kind become CR LF; other codes stay.
    void pasteNormalisesBreaks_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("result");
        QTest::newRow("lf") << QStringLiteral("a\nb") << QStringLiteral("[a\r\nb]");
        QTest::newRow("cr") << QStringLiteral("a\rb") << QStringLiteral("[a\r\nb]");
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("[a\r\nb]");
        // LF followed by CR is not a pair, so each becomes its own break and two characters turn
        // into four.
        QTest::newRow("lf cr") << QStringLiteral("\n\r") << QStringLiteral("[\r\n\r\n]");
        QTest::newRow("controls kept") << QStringLiteral("\x01\t\x1b") << QStringLiteral("[\x01\t\x1b]");
        // U+2029 is Qt's paragraph separator, yet here it must stay a character and not turn into
        // a break.
        QTest::newRow("picture kept") << QStringLiteral("\u240D\u2029") << QStringLiteral("[\u240D\u2029]");
    }
    void pasteNormalisesBreaks()
    {
        QFETCH(QString, clip);
        QFETCH(QString, result);
        // The brackets show that the paste lands exactly at the caret and leaves the text on both
        // sides alone.
        m_area->setText(u"[]");
        caretAt(1);
        QGuiApplication::clipboard()->setText(clip);
        m_changes = 0;
        QTest::keyClick(m_area, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_area->text(), result);
        // The whole paste is one change, however many breaks it holds, and the single undo below
        // must remove all of it.
        QCOMPARE(m_changes, 1);
        m_area->undo();
        QCOMPARE(m_area->text(), QStringLiteral("[]"));
    }

    // What is copied (by key, by the control call, by cut) is the exact text
    // of the selection; copy and paste in the area keeps CR LF.
    void copyGivesExactSelection_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("copied");
        // An end of -1 means the end of the text.
        QTest::newRow("all") << 0 << -1 << QStringLiteral("A\rB\r\nC\x01\n");
        QTest::newRow("across crlf") << 2 << 6 << QStringLiteral("B\r\nC");
        QTest::newRow("lone cr") << 1 << 2 << QStringLiteral("\r");
        QTest::newRow("backwards") << 6 << 2 << QStringLiteral("B\r\nC");
        // Offset 4 falls between CR and LF and moves back to 3, before the pair, so the break is
        // left out of the copy.
        QTest::newRow("ending inside crlf") << 0 << 4 << QStringLiteral("A\rB");
    }
    void copyGivesExactSelection()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, copied);
        const QString text = QStringLiteral("A\rB\r\nC\x01\n");
        m_area->setText(text);
        m_area->setSelection(from, to);
        QGuiApplication::clipboard()->clear();
        m_area->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // Cleared again so that the Ctrl+C check cannot pass on what copySelection() left behind.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(m_area, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(m_area->text(), text);
    }

    void cutAndPasteBack()
    {
        const QString text = QStringLiteral("x\r\ny\rz");
        m_area->setText(text);
        // Offsets 1 to 5 cover CR, LF, y and the lone CR, leaving "xz" with the caret between the
        // two letters.
        m_area->setSelection(1, 5);
        QTest::keyClick(m_area, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(m_area->text(), QStringLiteral("xz"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\r\ny\r"));
        QTest::keyClick(m_area, Qt::Key_V, Qt::ControlModifier);
        // Pasted, the lone CR became a break as Enter would make it.
        QCOMPARE(m_area->text(), QStringLiteral("x\r\ny\r\nz"));
    }

    void setSelectionMapsExactPositions()
    {
        m_area->setText(u"AB\r\nCD\rE");
        m_area->setSelection(0, -1);
        QCOMPARE(m_area->selectedText(), m_area->text());
        // Offset 3 is the LF, so the start moves back to 2 and the selection takes in the whole
        // break. The end at 6 stops before the lone CR.
        m_area->setSelection(3, 6);   // from inside the CR LF
        QCOMPARE(m_area->selectedText(), QStringLiteral("\r\nCD"));
        // A start of -1 asks for no selection, whatever the end is.
        m_area->setSelection(-1, 0);
        QVERIFY(!m_area->textCursor().hasSelection());
        m_area->setSelection(100, 200);   // past the end: at the end
        QCOMPARE(m_area->exactPosition(m_area->textCursor().position()), m_area->textLength());
        // Round trip over all positions, the end included. Exact 4, before "C", is document
        // position 3, since the CR LF before it counts once. Exact 3 has no document position of
        // its own and cannot come back.
        for (qsizetype p = 0; p <= m_area->textLength(); ++p) {
            const int d = m_area->documentPosition(p);
            if (p != 3)   // inside the CR LF
                QCOMPARE(m_area->exactPosition(d), p);
        }
    }

    // An LF appended after a text that ends with a lone CR completes a CR
    // LF, shown as one break.
    void appendCompletesCrLf()
    {
        m_area->setText(u"A\r");
        // A lone CR is shown within its line, so there is still one block until the LF arrives.
        QCOMPARE(m_area->document()->blockCount(), 1);
        m_area->appendText(u"\nB");
        QCOMPARE(m_area->text(), QStringLiteral("A\r\nB"));
        QCOMPARE(m_area->document()->blockCount(), 2);
        // Here the first CR stays alone and the second pairs with the LF, although all three
        // arrive in one call.
        m_area->appendText(u"\r\r\n");
        QCOMPARE(m_area->text(), QStringLiteral("A\r\nB\r\r\n"));
    }

    // Appending keeps the user's caret and selection where they were.
    void appendKeepsCaret()
    {
        m_area->setText(u"hello");
        m_area->setSelection(1, 3);
        m_area->appendText(u"\r\nworld");
        QCOMPARE(m_area->selectedText(), QStringLiteral("el"));
    }

    void tabMovesFocus()
    {
        m_area->setText(u"abc");
        // Focus depends on window activation, which arrives through the event loop, so the check
        // is retried instead of made once.
        QTRY_VERIFY(m_area->hasFocus());
        QTest::keyClick(m_area, Qt::Key_Tab);
        QCOMPARE(m_area->text(), QStringLiteral("abc"));
        QTRY_VERIFY(m_next->hasFocus());
    }

    void changeCallbackOnUserEdits()
    {
        m_area->setText(u"abc");
        caretAt(3);
        m_changes = 0;
        QTest::keyClicks(m_area, QStringLiteral("de"));
        QCOMPARE(m_changes, 2);
        QTest::keyClick(m_area, Qt::Key_Backspace);
        QCOMPARE(m_changes, 3);
        // Undo counts as a change too: two typed letters, one Backspace and one undo make four.
        m_area->undo();
        QCOMPARE(m_changes, 4);
        // Moving the caret or selecting is no change.
        QTest::keyClick(m_area, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_area, Qt::Key_Home);
        QCOMPARE(m_changes, 4);
    }

    // The caret after setText is at the start; scrolling reaches the end.
    void scrolling()
    {
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1\r\n").arg(i);
        m_area->setText(text);
        QCOMPARE(m_area->textCursor().position(), 0);
        m_area->scrollToBottom();
        QScrollBar* sb = m_area->verticalScrollBar();
        // Guards the next check: if the text fitted the view, value and maximum would both be 0
        // and prove nothing.
        QVERIFY(sb->maximum() > 0);
        QCOMPARE(sb->value(), sb->maximum());
        // Puts the caret at the start explicitly, so that bringing it into view must scroll all
        // the way back up.
        m_area->setSelection(0, 0);
        m_area->scrollCaretIntoView();
        QCOMPARE(sb->value(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(EditAreaTest)
#include "textcontrol_edit.moc"
