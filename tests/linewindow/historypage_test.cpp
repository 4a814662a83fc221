// The page of sent texts: the newest first, following sends as they go
// out, and an entry put back into the send area by double click or Enter.
#include "fakelinehost.h"
#include "historypage.h"
#include "ptypair.h"

#include <QListWidget>
#include <QTest>

namespace {

constexpr short kPort = 9;

QStringList Shown(QListWidget* list)
{
    QStringList out;
    for (int k = 0; k < list->count(); ++k)
        out << list->item(k)->text();
    return out;
}

} // namespace

class HistoryPageTest : public QObject {
    Q_OBJECT
private slots:
    void showsAndFollowsTheSends();
    void putsAnEntryBackIntoTheSendArea();
};

void HistoryPageTest::showsAndFollowsTheSends()
{
    Pty pty;
    FakeLineHost host(kPort);
    host.open(pty.path);
    QVERIFY(host.control.portOpen());
    host.sentTexts.add(QStringLiteral("old"));
    HistoryPage page(&host);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<QListWidget*>(QStringLiteral("historyList"));
    QVERIFY(list);
    QCOMPARE(Shown(list), QStringList{"old"});

    QVERIFY(host.sendNow(QStringLiteral("AT\r\n"), {}));
    QVERIFY(host.sendNow(QStringLiteral("01\t02"), {true, LineEnd::None}));
    QCOMPARE(pty.ReadExactly(6), QByteArray("AT\r\n\x01\x02"));
    // Line breaks and tabs show as escapes, so that texts that differ
    // only in them can be told apart.
    QCOMPARE(Shown(list), (QStringList{"01\\t02", "AT\\r\\n", "old"}));
    // Sent again: to the top, not twice.
    QVERIFY(host.sendNow(QStringLiteral("old"), {}));
    QCOMPARE(Shown(list), (QStringList{"old", "01\\t02", "AT\\r\\n"}));
    // A refused send is no entry.
    QVERIFY(!host.sendNow(QStringLiteral("0g"), {true, LineEnd::None}));
    QCOMPARE(list->count(), 3);
}

void HistoryPageTest::putsAnEntryBackIntoTheSendArea()
{
    Pty pty;
    FakeLineHost host(kPort);
    host.open(pty.path);
    for (const char* text : {"first", "two\r\nlines", "third"})
        host.sentTexts.add(QString::fromLatin1(text));
    HistoryPage page(&host);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<QListWidget*>(QStringLiteral("historyList"));
    QVERIFY(list);

    // Double click: the text as it was sent, line break and all.
    const QRect r = list->visualItemRect(list->item(1));
    // A user's double click starts with a click, which the view needs.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(host.areaSets, QStringList{"two\r\nlines"});

    // Enter on the entry the keyboard is on.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(host.areaSets, (QStringList{"two\r\nlines", "third"}));
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(host.area, QStringLiteral("first"));
    // Nothing was sent by it.
    QVERIFY(host.sends.isEmpty());
    QCOMPARE(pty.ReadExactly(0), QByteArray());
}

QTEST_MAIN(HistoryPageTest)
#include "historypage_test.moc"
