// The page of the quick-send list, driven as a user drives it: editing
// the table's boxes, the buttons of each entry and of the page, the file
// dialogs; bytes checked at a pty behind a real serial component.
#include "fakelinehost.h"
#include "quickentry.h"
#include "modalscript.h"
#include "ptypair.h"
#include "quicklistfile.h"
#include "quickpage.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr short kPort = 9;

// Accepts every message box that opens, keeping its text.
class Boxes : public QObject {
public:
    // The timer keeps firing inside the event loop of an open modal box, so a click that blocks on
    // such a box still returns. Create this object before the step that may open one. A hidden box
    // is passed over, so that an accepted one is not noted twice.
    Boxes()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                texts << box->text();
                box->accept();
            }
        });
        m_poll.start(10);
    }
    // In the order the boxes opened. An empty list after a short wait is how the tests show that
    // no box came.
    QStringList texts;

private:
    QTimer m_poll;
};

// One test's setup: a pty, a host opened on it and the page over that host. Members are destroyed
// in reverse order, so the page goes before the host it points to, and the host before the pty;
// keep this order of declaration.
struct Page {
    Page() { host.open(pty.path); }

    Pty pty;
    FakeLineHost host{kPort};
    std::unique_ptr<QuickPage> page;
    // Owned by the page, and null until Show() has run.
    QTableWidget* table = nullptr;

    // Apart from the constructor, so that a test can fill the list and the send options before the
    // page is built. QVERIFY leaves by a plain return, so the helpers that use it are void;
    // Button() and Combo() return a pointer for the caller to check.
    void Show()
    {
        page = std::make_unique<QuickPage>(&host);
        page->resize(900, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        table = page->findChild<QTableWidget*>(QStringLiteral("quickTable"));
        QVERIFY(table);
    }
    QPushButton* Button(const char* name) const
    {
        return page->findChild<QPushButton*>(QLatin1StringView(name));
    }
    void Click(const char* name)
    {
        QPushButton* b = Button(name);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString State() const { return page->findChild<QLabel*>(QStringLiteral("state"))->text(); }
    // Format and line end are widgets set into their cells, while text, tick and delay are table
    // items. For one of those columns this gives null.
    QComboBox* Combo(int row, int column) const
    {
        return qobject_cast<QComboBox*>(table->cellWidget(row, column));
    }
    // Types into a cell's editor, replacing its text, and commits with Enter.
    void Edit(int row, int column, const QString& text)
    {
        QTableWidgetItem* item = table->item(row, column);
        QVERIFY(item);
        table->setCurrentItem(item);
        table->editItem(item);
        // The open editor has the focus. If it is still the table that has it, no editor opened
        // and the keys would go astray.
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != table);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // Typing an empty text would press no key and leave the selected old one in place, so it
        // is deleted instead.
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The loop runs before a user's next key: the closed editor goes.
        QTest::qWait(1);
    }
    // Picks an item of a cell's list from the keyboard, as a user may.
    void Choose(int row, int column, int index)
    {
        QComboBox* c = Combo(row, column);
        QVERIFY(c);
        c->setFocus();
        // The steps are counted from the index at the start, not from where the list stands after
        // each key. A refused choice that jumps back, as from 1 to 0, thus ends after its one key
        // press instead of being tried for ever. From 0 to 3 it is three times Down, with the
        // items between chosen on the way.
        const int from = c->currentIndex();
        for (int k = from; k < index; ++k)
            QTest::keyClick(c, Qt::Key_Down);
        for (int k = from; k > index; --k)
            QTest::keyClick(c, Qt::Key_Up);
    }
    // Toggles: a second call on the same row takes the tick away again. The click goes to the
    // viewport, since visualItemRect() gives its coordinates.
    void Tick(int row)
    {
        const QRect r = table->visualItemRect(table->item(row, QuickPage::ColTick));
        // The check box stands at the cell's left.
        const QPoint at(r.left() + 10, r.center().y());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    }
    void SendRow(int row)
    {
        auto* b = qobject_cast<QPushButton*>(table->cellWidget(row, QuickPage::ColSend));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

} // namespace

class QuickPageTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheList();
    void editsReachTheList();
    // Qt Test pairs this slot with the next by the suffix _data and runs that one once for each
    // row added here.
    void badInputIsRefusedAndChangesNothing_data();
    void badInputIsRefusedAndChangesNothing();
    void addsUpToTheLimit();
    void removesAndMoves();
    void sendButtonSendsItsEntryOnce();
    void sequenceRunsTheTickedEntriesAndStops();
    void sequenceStoppedByARefusal();
    void loadsAndSaves();
};

void QuickPageTest::showsTheList()
{
    Page p;
    // The two entries differ in every field, so a value shown in the wrong row or taken from a
    // fixed default is noticed.
    p.host.quick.setEntries({Entry("AT\r\n", false, LineEnd::CrLf, true, 500), Entry("01 FF", true, LineEnd::Lf, false, 0)});
    p.Show();
    QTableWidget* t = p.table;
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, QuickPage::ColText)->text(), QStringLiteral("AT\\r\\n"));
    QCOMPARE(p.Combo(0, QuickPage::ColFormat)->currentText(), QStringLiteral("文本"));
    QCOMPARE(p.Combo(0, QuickPage::ColLineEnd)->currentText(), QStringLiteral("CR LF"));
    QCOMPARE(t->item(0, QuickPage::ColTick)->checkState(), Qt::Checked);
    QCOMPARE(t->item(0, QuickPage::ColDelay)->text(), QStringLiteral("500"));
    QCOMPARE(p.Combo(1, QuickPage::ColFormat)->currentText(), QStringLiteral("十六进制"));
    QCOMPARE(p.Combo(1, QuickPage::ColLineEnd)->currentText(), QStringLiteral("LF"));
    QCOMPARE(t->item(1, QuickPage::ColTick)->checkState(), Qt::Unchecked);
    // Changed elsewhere (loaded at start-up, say): the table follows.
    p.host.quick.append(Entry("x"));
    // No event loop runs between the append and this check, so the table has to follow within the
    // call itself.
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(2, QuickPage::ColText)->text(), QStringLiteral("x"));
}

void QuickPageTest::editsReachTheList()
{
    Page p;
    p.host.quick.setEntries({Entry("old")});
    p.Show();
    Boxes boxes;
    // Typed as a backslash and an r; the list must hold a real carriage return, as the comparison
    // below shows.
    p.Edit(0, QuickPage::ColText, QStringLiteral("AT+RST\\r"));
    p.Edit(0, QuickPage::ColDelay, QStringLiteral("250"));
    p.Choose(0, QuickPage::ColLineEnd, 3);
    p.Tick(0);
    // The whole entry is compared, so an edit of one field that upset another would fail here too.
    QCOMPARE(p.host.quick.at(0), Entry("AT+RST\r", false, LineEnd::CrLf, true, 250));
    // The text has to change before the format: "AT+RST" does not parse as hex, and the switch to
    // hex would be refused.
    p.Edit(0, QuickPage::ColText, QStringLiteral("41 42"));
    p.Choose(0, QuickPage::ColFormat, 1);
    p.Tick(0);
    QCOMPARE(p.host.quick.at(0), Entry("41 42", true, LineEnd::CrLf, false, 250));
    // Five turns of the 10 ms poll, so that a box opened late is still caught.
    QTest::qWait(50);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
}

void QuickPageTest::badInputIsRefusedAndChangesNothing_data()
{
    QTest::addColumn<QuickSendEntry>("entry");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");  // for a list: the item's index
    QTest::addColumn<QString>("message");
    // The bounds are inclusive, in milliseconds; 3600001 below is the first value too long. The %1
    // takes the text just as it was typed, which may be empty.
    const QString delay = QString::fromUtf16(u"延时“%1”无效，须为 0 到 3600000 之间的整数（毫秒）");
    // Line end, tick and delay are set to values of their own, so that a refusal which resets any
    // of them shows in the comparison of entries.
    const QuickSendEntry text = Entry("AT", false, LineEnd::Cr, true, 100);
    const QuickSendEntry hex = Entry("01 02", true, LineEnd::None, false, 5);
    QTest::newRow("delay not a number") << text << int(QuickPage::ColDelay) << "abc" << delay.arg("abc");
    QTest::newRow("delay too long") << text << int(QuickPage::ColDelay) << "3600001" << delay.arg("3600001");
    QTest::newRow("delay negative") << text << int(QuickPage::ColDelay) << "-5" << delay.arg("-5");
    QTest::newRow("delay empty") << text << int(QuickPage::ColDelay) << "" << delay.arg("");
    QTest::newRow("delay fraction") << text << int(QuickPage::ColDelay) << "1.5" << delay.arg("1.5");
    // Places count from 1 and include blanks: in "01 0g" the bad run starts after two digits and a
    // space, at 4.
    QTest::newRow("hex that does not parse") << hex << int(QuickPage::ColText) << "01 0g"
                                             << QString::fromUtf16(u"十六进制发送无法读取第 4 个字符处的“0g”");
    // Three digits make no whole bytes, so the run is named in full from its first character.
    QTest::newRow("odd hex run") << hex << int(QuickPage::ColText) << "123"
                                 << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“123”");
    QTest::newRow("unknown escape") << text << int(QuickPage::ColText) << "a\\q"
                                    << QString::fromUtf16(u"内容中的“\\q”不是可用的转义（只有 \\r \\n \\t \\\\）");
    // Here the text is fine as it stands and the choice of format is what fails: index 1 is hex,
    // and "hello" cannot be read as such.
    QTest::newRow("text made hex") << Entry("hello") << int(QuickPage::ColFormat) << "1"
                                   << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“hello”");
}

void QuickPageTest::badInputIsRefusedAndChangesNothing()
{
    QFETCH(QuickSendEntry, entry);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Page p;
    p.host.quick.setEntries({entry});
    p.Show();
    // What the cells show before the edit is kept, to be compared with what they show after the
    // refusal.
    const QString textShown = p.table->item(0, QuickPage::ColText)->text();
    const QString delayShown = p.table->item(0, QuickPage::ColDelay)->text();
    const int formatShown = p.Combo(0, QuickPage::ColFormat)->currentIndex();
    Boxes boxes;
    // The format is a list, so the typed column holds an item's index; the other cases go through
    // a cell's editor.
    if (column == QuickPage::ColFormat)
        p.Choose(0, column, typed.toInt());
    else
        p.Edit(0, column, typed);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts[0], message);
    QCOMPARE(p.host.quick.at(0), entry);
    // The boxes show the entry as it is, not what was refused.
    QCOMPARE(p.table->item(0, QuickPage::ColText)->text(), textShown);
    QCOMPARE(p.table->item(0, QuickPage::ColDelay)->text(), delayShown);
    QCOMPARE(p.Combo(0, QuickPage::ColFormat)->currentIndex(), formatShown);
    // Waits on for a second box, such as one raised by the cell being set back to its old value.
    QTest::qWait(50);
    QCOMPARE(boxes.texts.size(), 1);
}

void QuickPageTest::addsUpToTheLimit()
{
    Page p;
    // Hex is on here while the new entry is expected as text: of the send options it takes over
    // the line end but not the format.
    p.host.options = {true, LineEnd::Lf};
    p.Show();
    Boxes boxes;
    for (int k = 0; k < QuickSendList::kMaxEntries; ++k)
        p.Click("add");
    QCOMPARE(p.host.quick.size(), QuickSendList::kMaxEntries);
    QCOMPARE(p.table->rowCount(), QuickSendList::kMaxEntries);
    // A new entry: empty, with the line end the send options have.
    QCOMPARE(p.host.quick.at(5), Entry("", false, LineEnd::Lf, false, 0));
    // The entry just added becomes the current row, so that the buttons for moving and removing
    // act on it.
    QCOMPARE(p.table->currentRow(), QuickSendList::kMaxEntries - 1);
    QTest::qWait(50);
    QVERIFY(boxes.texts.isEmpty());
    p.Click("add");
    // The expected message spells the limit out as 32, while the counts around it use kMaxEntries.
    QTRY_COMPARE(boxes.texts, QStringList{QString::fromUtf16(u"发送列表最多 32 条")});
    QCOMPARE(p.host.quick.size(), QuickSendList::kMaxEntries);
    QCOMPARE(p.table->rowCount(), QuickSendList::kMaxEntries);
}

void QuickPageTest::removesAndMoves()
{
    Page p;
    p.host.quick.setEntries({Entry("a"), Entry("b"), Entry("c"), Entry("d")});
    p.Show();
    // Gives the texts of the list if the table shows the same, else the table's own behind a
    // marker that fails the comparison and tells which side was off. The table shows escapes, so
    // this works for texts without line breaks or tabs.
    auto texts = [&] {
        QStringList out;
        for (const QuickSendEntry& e : p.host.quick.entries())
            out << e.text;
        QStringList shown;
        for (int r = 0; r < p.table->rowCount(); ++r)
            shown << p.table->item(r, QuickPage::ColText)->text();
        return out == shown ? out : QStringList{"table:"} + shown;
    };
    p.table->setCurrentCell(1, QuickPage::ColText);
    // The selection goes along with the moved entry, so repeated clicks carry "b" on from row 1 to
    // 2 and then 3.
    p.Click("down");
    QCOMPARE(texts(), (QStringList{"a", "c", "b", "d"}));
    p.Click("down");
    QCOMPARE(texts(), (QStringList{"a", "c", "d", "b"}));
    p.Click("down");  // already the last
    QCOMPARE(texts(), (QStringList{"a", "c", "d", "b"}));
    p.Click("up");
    p.Click("up");
    p.Click("up");
    QCOMPARE(texts(), (QStringList{"b", "a", "c", "d"}));
    p.Click("up");  // already the first
    QCOMPARE(p.table->currentRow(), 0);
    p.Click("remove");
    QCOMPARE(texts(), (QStringList{"a", "c", "d"}));
    // Removing the last row leaves no row 2 to stay on; the selection moves up to the new last
    // one, row 1.
    p.table->setCurrentCell(2, QuickPage::ColText);
    p.Click("remove");
    QCOMPARE(texts(), (QStringList{"a", "c"}));
    QCOMPARE(p.table->currentRow(), 1);
}

void QuickPageTest::sendButtonSendsItsEntryOnce()
{
    Page p;
    p.host.options = {true, LineEnd::None};  // the send area's, not the entry's
    p.host.quick.setEntries({Entry("AT", false, LineEnd::CrLf), Entry("41 0x42", true, LineEnd::Cr)});
    p.Show();
    // The second row goes first, so a button tied to the top row would be found out. "41 0x42"
    // gives the bytes A and B, and its CR makes three.
    p.SendRow(1);
    QCOMPARE(p.pty.ReadExactly(3), QByteArray("AB\r"));
    p.SendRow(0);
    QCOMPARE(p.pty.ReadExactly(4), QByteArray("AT\r\n"));
    // The host is handed the text as the entry has it, not the bytes made from it.
    QCOMPARE(p.host.sends, (QStringList{"41 0x42", "AT"}));
}

void QuickPageTest::sequenceRunsTheTickedEntriesAndStops()
{
    Page p;
    // A round is "one" with LF, 4 bytes, then hex 74 77 6f, which is "two", 3 bytes: 7 in all. The
    // unticked "no" between them must leave no trace.
    p.host.quick.setEntries({Entry("one", false, LineEnd::Lf, true, 200), Entry("no", false, LineEnd::None, false, 0),
                            Entry("74 77 6f", true, LineEnd::None, true, 200)});
    p.Show();
    QVERIFY(!p.Button("stop")->isEnabled());
    p.Click("runOnce");
    QCOMPARE(p.pty.ReadExactly(7, 600), QByteArray("one\ntwo"));
    // The last byte may arrive before the run counts as over, hence the wait for the button.
    QTRY_VERIFY(p.Button("runOnce")->isEnabled());
    QCOMPARE(p.State(), QString::fromUtf16(u"序列已结束"));

    // In a loop, round after round, until stop: then nothing more.
    p.Click("runLoop");
    QVERIFY(!p.Button("runOnce")->isEnabled());
    QVERIFY(!p.Button("runLoop")->isEnabled());
    QVERIFY(p.Button("stop")->isEnabled());
    // Two whole rounds of 7 bytes, which proves that the loop starts again after its last entry.
    QByteArray got = p.pty.Read(14);
    p.Click("stop");
    QVERIFY(!p.Button("stop")->isEnabled());
    got += p.pty.Drain(600);
    QVERIFY(got.size() >= 14);
    QCOMPARE(got, QByteArray("one\ntwo").repeated(got.size() / 7).left(got.size()));
    QCOMPARE(got.size() % 7 == 0 || got.size() % 7 == 4, true);
    QCOMPARE(p.State(), QString::fromUtf16(u"序列已结束"));

    // Nothing ticked: refused, with the reason.
    Boxes boxes;
    // Both ticked rows are unticked; row 1 never had a tick, so nothing is left to run.
    p.Tick(0);
    p.Tick(2);
    p.Click("runOnce");
    QTRY_COMPARE(boxes.texts, QStringList{QString::fromUtf16(u"没有勾选要按序列发送的条目")});
    QVERIFY(p.Button("runOnce")->isEnabled());
}

void QuickPageTest::sequenceStoppedByARefusal()
{
    Page p;
    // The 1000 ms after "a" leave time to close the port before "b" is due.
    p.host.quick.setEntries({Entry("a", false, LineEnd::None, true, 1000), Entry("b", false, LineEnd::None, true, 0)});
    p.Show();
    p.Click("runLoop");
    QCOMPARE(p.pty.Read(1), QByteArray("a"));
    p.host.control.setPortOpen(false);
    QTRY_VERIFY(p.Button("runLoop")->isEnabled());
    // The message counts entries from 1, so "b" at index 1 is number 2.
    QCOMPARE(p.State(), QString::fromUtf16(u"第 2 条未能发出，序列已停止"));
    // One refusal ends even a looping run: the entry is not tried again and no further round
    // begins.
    QCOMPARE(p.host.refused, 1);
}

void QuickPageTest::loadsAndSaves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mine.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Five lines: a comment, a good entry, one without the opening tick box, one with bad hex
        // and another good entry. The block around it closes the file, so everything is written
        // before the page reads it.
        f.write("# by hand\n[x] text crlf 100 | AT\nnonsense\n[ ] hex none 0 | 0g\n[ ] hex lf 0 | 7e\n");
    }
    Page p;
    p.host.quick.setEntries({Entry("replaced")});
    p.Show();
    QString box;
    {
        // One function for each window in the order they open: first the file dialog, then the box
        // about the bad lines. The script stands before the click, as the windows open in answer
        // to it.
        ModalScript script({[&](QWidget* w) {
                                GoTo(w, dir.path(), QStringLiteral("mine.txt"));
                                TypeAndEnter(w, QStringLiteral("mine.txt"));
                            },
                            [&](QWidget* w) {
                                auto* b = qobject_cast<QMessageBox*>(w);
                                QVERIFY(b);
                                box = b->text();
                                b->accept();
                            }});
        p.Click("load");
        QTRY_VERIFY(script.Finished());
        QVERIFY(!script.RejectedAny());
    }
    // The good lines, and one box naming the bad ones.
    const QList<QuickSendEntry> loaded{Entry("AT", false, LineEnd::CrLf, true, 100), Entry("7e", true, LineEnd::Lf)};
    // Loading replaces the list, so the entry set before is gone.
    QCOMPARE(p.host.quick.entries(), loaded);
    QCOMPARE(p.table->rowCount(), 2);
    QCOMPARE(box, QString::fromUtf16(u"“mine.txt”中有 2 行未载入：\n第 3 行：开头应是 [x] 或 [ ]\n"
                                     u"第 4 行：十六进制发送无法读取第 1 个字符处的“0g”"));

    // Saved under a new name, without the suffix: the file loads back the same.
    {
        ModalScript script({[&](QWidget* w) {
            GoTo(w, dir.path(), QStringLiteral("mine.txt"));
            TypeAndEnter(w, QStringLiteral("saved"));
        }});
        p.Click("save");
        QTRY_VERIFY(script.Finished());
        QVERIFY(!script.RejectedAny());
    }
    QuickListRead read;
    QString why;
    // Read back without the page, so the check rests on what the file holds and not on the list
    // still in memory. That saved.txt exists shows that the suffix was added.
    QVERIFY2(LoadQuickListFile(dir.filePath(QStringLiteral("saved.txt")), &read, &why), qPrintable(why));
    QVERIFY(read.problems.isEmpty());
    QCOMPARE(read.entries, loaded);
}

// The moc file is included below because a class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(QuickPageTest)
#include "quickpage_test.moc"
