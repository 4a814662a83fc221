// The main dialog's history of sent texts: filled by the sends that went
// out (button and timer), and recalled into the send area with Ctrl+Up and
// Ctrl+Down pressed in it, while the plain keys do what they always did.
#include "dialogfixture.h"

#include <QApplication>
#include <QLineEdit>

namespace {

// The widget that has the focus now: where a real key goes.
QWidget* Focused()
{
    QWidget* w = QApplication::focusWidget();
    return w;
}

void FocusSendArea(DialogFixture& f)
{
    f.Item(IDC_EDIT_SEND)->setFocus();
    QTRY_COMPARE(Focused(), f.Item(IDC_EDIT_SEND));
}

// Replaces the area's text by typing, as a user does: select all, type;
// '\n' stands for the Enter key.
void TypeInstead(DialogFixture& f, const QString& text)
{
    FocusSendArea(f);
    QTest::keyClick(Focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Focused(), Qt::Key_Delete);
    for (QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(Focused(), Qt::Key_Return);
        else
            QTest::keyClicks(Focused(), QString(c));
    }
}

void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* w = Focused();
    QVERIFY(w);
    QTest::keyClick(w, key, mods);
}

void SendTyped(DialogFixture& f, const QString& text)
{
    TypeInstead(f, text);
    f.Click(IDC_BUTTON_SEND);
}

} // namespace

class DialogSendListsTest : public QObject {
    Q_OBJECT
private slots:
    void historyHoldsWhatWentOut();
    void timedSendsAreKeptOnce();
    void ctrlArrowsRecallSentTexts();
    void recalledTextGoesOutAsTyped();
    void plainKeysDoWhatTheyDid();
};

void DialogSendListsTest::historyHoldsWhatWentOut()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    // Refused on a closed port: not sent, not kept.
    SendTyped(f, QStringLiteral("early"));
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY(d.history().entries().isEmpty());

    f.OpenPort();
    SendTyped(f, QStringLiteral("AT"));
    SendTyped(f, QStringLiteral("AT+GMR"));
    SendTyped(f, QStringLiteral("AT"));
    QCOMPARE(f.pty.ReadExactly(10), QByteArray("ATAT+GMRAT"));
    QCOMPARE(d.history().entries(), (QStringList{"AT", "AT+GMR"}));
    QCOMPARE(&d.history(), &d.m_sendHistory);
    QCOMPARE(f.boxes.size(), size_t(1));
}

void DialogSendListsTest::timedSendsAreKeptOnce()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeInstead(f, QStringLiteral("tick"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(box);
    box->setFocus();
    box->selectAll();
    box->insert(QStringLiteral("20"));
    QVERIFY(f.pty.Read(12).size() >= 12);
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.history().entries(), QStringList{"tick"});
}

void DialogSendListsTest::ctrlArrowsRecallSentTexts()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    // Nothing sent yet: the keys change nothing.
    TypeInstead(f, QStringLiteral("x"));
    Press(Qt::Key_Up, Qt::ControlModifier);
    Press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("x"));

    for (const char* text : {"one", "two\r\nlines", "three"})
        SendTyped(f, QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    QCOMPARE(d.history().size(), 3);
    TypeInstead(f, QStringLiteral("draft"));

    // Key, then what the area holds.
    const struct {
        Qt::Key key;
        const char* shows;
    } steps[] = {
        {Qt::Key_Up, "three"}, {Qt::Key_Up, "two\r\nlines"}, {Qt::Key_Up, "one"},
        {Qt::Key_Up, "one"},  // nothing older
        {Qt::Key_Down, "two\r\nlines"}, {Qt::Key_Down, "three"},
        {Qt::Key_Down, "draft"},  // back to what was being typed
        {Qt::Key_Down, "draft"},
        {Qt::Key_Up, "three"},
    };
    for (const auto& step : steps) {
        Press(step.key, Qt::ControlModifier);
        QCOMPARE(f.Text(IDC_EDIT_SEND), QString::fromLatin1(step.shows));
        QCOMPARE(Focused(), f.Item(IDC_EDIT_SEND));
    }
    // Typing goes on after the recalled text; the edit is what Ctrl+Down
    // comes back to after going up again.
    QTest::keyClicks(Focused(), QStringLiteral("!"));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("three!"));
    Press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("three"));
    Press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("three!"));
    // Nothing went out meanwhile, and no box was shown.
    QCOMPARE(f.pty.ReadExactly(3 + 9 + 5), QByteArray("onetwo\r\nlinesthree"));
    QVERIFY(f.boxes.empty());
}

void DialogSendListsTest::recalledTextGoesOutAsTyped()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    SendTyped(f, QStringLiteral("first"));
    SendTyped(f, QStringLiteral("second"));
    QCOMPARE(f.pty.ReadExactly(11), QByteArray("firstsecond"));
    // The area still holds "second": the first Ctrl+Up goes past it.
    FocusSendArea(f);
    Press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("first"));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(5), QByteArray("first"));
    QCOMPARE(d.history().entries(), (QStringList{"first", "second"}));
    QCOMPARE(d.m_nSendCount, 16);
}

void DialogSendListsTest::plainKeysDoWhatTheyDid()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    SendTyped(f, QStringLiteral("sent"));
    QCOMPARE(f.pty.ReadExactly(4), QByteArray("sent"));
    // Up and Down move the caret between lines, Enter breaks the line.
    TypeInstead(f, QStringLiteral("ab"));
    Press(Qt::Key_Return);
    QTest::keyClicks(Focused(), QStringLiteral("cd"));
    Press(Qt::Key_Up);
    QTest::keyClicks(Focused(), QStringLiteral("X"));
    Press(Qt::Key_Down);
    QTest::keyClicks(Focused(), QStringLiteral("Y"));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("abX\r\ncdY"));
    // Shift+Ctrl+Up is not the recall key: it reaches the area.
    Press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("abX\r\ncdY"));
    QVERIFY(!d.IsEnded());
    // Esc still ends the dialog, from the send area too.
    FocusSendArea(f);
    Press(Qt::Key_Escape);
    QVERIFY(d.IsEnded());
    QCOMPARE(d.Result(), int(fw::IDCANCEL));
}

QTEST_MAIN(DialogSendListsTest)
#include "dialog_sendlists_test.moc"
