// The history of sent texts: distinct, newest first, bounded; and stepping
// through it from the send area as a shell does.
#include "sendhistory.h"

#include <QSignalSpy>
#include <QTest>

class SendHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void keepsDistinctTextsNewestFirst_data();
    void keepsDistinctTextsNewestFirst();
    void keepsTheNewestHundred();
    void recall_data();
    void recall();
    void aSendDuringRecallStartsItAgain();
};

void SendHistoryTest::keepsDistinctTextsNewestFirst_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("changes");
    using L = QStringList;
    QTest::newRow("one") << L{"AT"} << L{"AT"} << 1;
    QTest::newRow("newest first") << L{"a", "b", "c"} << L{"c", "b", "a"} << 3;
    QTest::newRow("again moves to the front") << L{"a", "b", "c", "a"} << L{"a", "c", "b"} << 4;
    QTest::newRow("the newest again changes nothing") << L{"a", "b", "b"} << L{"b", "a"} << 2;
    QTest::newRow("empty is not kept") << L{"a", "", "b"} << L{"b", "a"} << 2;
    QTest::newRow("case and line breaks count") << L{"at", "AT", "AT\r\n"} << L{"AT\r\n", "AT", "at"} << 3;
}

void SendHistoryTest::keepsDistinctTextsNewestFirst()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, kept);
    QFETCH(int, changes);
    SendHistory h;
    QSignalSpy spy(&h, &SendHistory::changed);
    for (const QString& s : sent)
        h.add(s);
    QCOMPARE(h.entries(), kept);
    QCOMPARE(int(spy.count()), changes);
}

void SendHistoryTest::keepsTheNewestHundred()
{
    SendHistory h;
    for (int k = 0; k < 150; ++k)
        h.add(QString::number(k));
    QCOMPARE(h.size(), SendHistory::kMaxEntries);
    QCOMPARE(h.entries().front(), QStringLiteral("149"));
    QCOMPARE(h.entries().back(), QStringLiteral("50"));
    // An entry near the end sent again comes to the front; the one that
    // dropped out does not come back.
    h.add(QStringLiteral("50"));
    QCOMPARE(h.size(), SendHistory::kMaxEntries);
    QCOMPARE(h.entries().front(), QStringLiteral("50"));
    QCOMPARE(h.entries().back(), QStringLiteral("51"));
    QVERIFY(!h.entries().contains(QStringLiteral("49")));
}

// Keys: 'u' older, 'd' newer, anything else in {...} types that text
// into the area in place of what it holds. `shown` is the area after each
// key, '=' where the key left it as it was.
void SendHistoryTest::recall_data()
{
    QTest::addColumn<QStringList>("history");  // oldest first, as sent
    QTest::addColumn<QString>("typed");        // the area before the first key
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("shown");
    using L = QStringList;
    QTest::newRow("up through all, then nothing older")
        << L{"a", "b", "c"} << "" << L{"u", "u", "u", "u"} << L{"c", "b", "a", "="};
    QTest::newRow("down back to what was typed")
        << L{"a", "b", "c"} << "draft" << L{"u", "u", "d", "d", "d"} << L{"c", "b", "c", "draft", "="};
    QTest::newRow("down before any up does nothing") << L{"a"} << "x" << L{"d", "u"} << L{"=", "a"};
    QTest::newRow("empty history") << L{} << "x" << L{"u", "d"} << L{"=", "="};
    QTest::newRow("the text just sent is skipped")
        << L{"a", "b"} << "b" << L{"u", "d", "d"} << L{"a", "b", "b"};
    QTest::newRow("an edit starts again from the newest, keeping the edit")
        << L{"a", "b", "c"} << "" << L{"u", "u", "{b!}", "d", "u", "d"} << L{"c", "b", "b!", "=", "c", "b!"};
    QTest::newRow("after going back down, up starts again")
        << L{"a", "b"} << "t" << L{"u", "d", "u", "u"} << L{"b", "t", "b", "a"};
}

void SendHistoryTest::recall()
{
    QFETCH(QStringList, history);
    QFETCH(QString, typed);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, shown);
    SendHistory h;
    for (const QString& s : history)
        h.add(s);
    HistoryRecall r(&h);
    QString area = typed;
    QStringList got;
    for (const QString& key : keys) {
        QString show;
        if (key.startsWith(u'{')) {
            area = key.mid(1, key.size() - 2);
            got << area;
            continue;
        }
        const bool moved = key == u"u" ? r.older(area, &show) : r.newer(area, &show);
        if (moved)
            area = show;
        got << (moved ? show : QStringLiteral("="));
    }
    QCOMPARE(got, shown);
}

void SendHistoryTest::aSendDuringRecallStartsItAgain()
{
    SendHistory h;
    h.add(QStringLiteral("a"));
    h.add(QStringLiteral("b"));
    HistoryRecall r(&h);
    QString show;
    QVERIFY(r.older(QString(), &show));
    QVERIFY(r.older(show, &show));
    QCOMPARE(show, QStringLiteral("a"));
    // "a" goes out again: it is the newest now, and the area holds it.
    h.add(show);
    QVERIFY(!r.newer(show, &show));
    QVERIFY(r.older(QStringLiteral("a"), &show));
    QCOMPARE(show, QStringLiteral("b"));
}

QTEST_MAIN(SendHistoryTest)
#include "sendhistory_test.moc"
