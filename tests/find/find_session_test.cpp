// A search in a real log area: next and previous wrap around, the count
// of a large area is made on a worker while the area stays usable, text
// that arrives later is found and counted, and a clear or a new pattern
// during a running search leaves no stale answer (run it under the
// address checker too: the worker reads the store while it is dropped).
#include "findsession.h"
#include "logarea.h"
#include "textcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using fw::LogArea;
using fw::SharedText;

class FindSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    LogArea* m_area = nullptr;
    std::unique_ptr<FindSession> m_session;
    bool m_hex = false;

    // A large area as an overnight run leaves it: a line with "panic" every
    // `every` lines.
    static SharedText Overnight(qint64 size, int every, qint64* panics)
    {
        SharedText s;
        const QString plain = QStringLiteral("t=%1 all well on the bus\r\n");
        *panics = 0;
        for (int i = 0; s.size() < size; ++i) {
            if (i % every == every - 1) {
                s.append(QStringLiteral("t=%1 kernel panic: bus\r\n").arg(i, 8));
                ++*panics;
            } else {
                s.append(plain.arg(i, 8));
            }
        }
        return s;
    }
    QString selected() const { return m_area->selectedText(); }
    qint64 selStart() const { return m_area->selectionStart(); }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_area = static_cast<LogArea*>(fw::CreateLogArea(m_window.get())->widget());
        layout->addWidget(m_area);
        m_window->resize(420, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_hex = false;
        m_session = std::make_unique<FindSession>(m_area, [this] { return m_hex; });
    }
    void cleanup()
    {
        m_session.reset();
        m_window.reset();
    }

    void nextAndPreviousWrapAround()
    {
        m_area->setText(QStringLiteral("one panic\r\ntwo PANIC\r\nthree panic\r\n"));
        m_session->setPattern(QStringLiteral("panic"), false);
        QCOMPARE(m_session->countText(), QStringLiteral("共 3 个"));
        const qint64 at[] = {4, 15, 28};
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 3; ++i) {
                m_session->findNext();
                QCOMPARE(selStart(), at[i]);
                QCOMPARE(selected().toLower(), QStringLiteral("panic"));
                QCOMPARE(m_session->countText(), QStringLiteral("%1 / 3").arg(i + 1));
                QCOMPARE(m_session->noteText(), round > 0 && i == 0 ? QStringLiteral("已从头开始") : QString());
            }
        m_session->findNext();
        QCOMPARE(selStart(), at[0]);
        m_session->findPrevious();
        QCOMPARE(selStart(), at[2]);
        QCOMPARE(m_session->noteText(), QStringLiteral("已从末尾开始"));
        m_session->findPrevious();
        QCOMPARE(selStart(), at[1]);
        QCOMPARE(m_session->countText(), QStringLiteral("2 / 3"));
        // With the case counted only the lower-case ones.
        m_session->setPattern(QStringLiteral("panic"), true);
        QCOMPARE(m_session->countText(), QStringLiteral("共 2 个"));
        // The selection is a plain copy away.
        m_session->findNext();
        m_area->copySelection();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("panic"));
        // Nothing to find.
        m_session->setPattern(QStringLiteral("oops"), false);
        QCOMPARE(m_session->countText(), QStringLiteral("无匹配"));
        m_session->findNext();
        QCOMPARE(m_session->noteText(), QStringLiteral("找不到“oops”"));
    }

    void textArrivingLaterIsFoundAndCounted()
    {
        m_area->setText(QStringLiteral("boot\r\npanic 1\r\n"));
        m_session->setPattern(QStringLiteral("panic"), false);
        m_session->findNext();
        QCOMPARE(m_session->countText(), QStringLiteral("1 / 1"));
        m_area->appendText(QStringLiteral("ok\r\npanic 2\r\n"));
        m_session->findNext();
        QCOMPARE(selStart(), qint64(19));
        QCOMPARE(m_session->countText(), QStringLiteral("2 / 2"));
        // The view holds at the match while more comes.
        for (int i = 0; i < 200; ++i)
            m_area->appendText(QStringLiteral("line %1\r\n").arg(i));
        m_area->scrollToBottom();
        QTest::qWait(50);
        QVERIFY(!m_area->followsEnd());
        QVERIFY(m_area->firstVisibleRow() <= 3);
        // Closing the search follows the end again.
        m_session->release();
        QTRY_VERIFY(m_area->followsEnd());
        QVERIFY(m_area->firstVisibleRow() > 100);
    }

    void hexFollowsTheDisplay()
    {
        m_hex = true;
        m_area->setText(QStringLiteral("31 d a 32 ad a 0 d a "));
        QCOMPARE(int(m_session->setPattern(QStringLiteral("0d 0a"), false)), int(fw::TextSearch::Error::None));
        QCOMPARE(m_session->countText(), QStringLiteral("共 2 个"));
        m_session->findNext();
        QCOMPARE(selected(), QStringLiteral("d a"));
        QCOMPARE(selStart(), qint64(3));
        m_session->findNext();
        QCOMPARE(selStart(), qint64(17));
        QCOMPARE(int(m_session->setPattern(QStringLiteral("zz"), false)), int(fw::TextSearch::Error::BadHex));
        QVERIFY(m_session->noteText().startsWith(QStringLiteral("HEX格式不对")));
        QCOMPARE(m_session->countText(), QString());
        // The display switched back to text: the same box reads as text.
        m_session->setPattern(QStringLiteral("d a"), false);
        QSignalSpy switched(m_session.get(), &FindSession::hexChanged);
        m_hex = false;
        QTRY_COMPARE(switched.size(), 1);
        QVERIFY(!m_session->hex());
        QCOMPARE(m_session->countText(), QStringLiteral("共 3 个"));  // "ad a" reads "d a" as text
    }

    void countsALargeAreaOnAWorker()
    {
        qint64 panics = 0;
        const SharedText big = Overnight(qint64(64) << 20, 100, &panics);
        m_area->setShared(big);
        m_session->setPattern(QStringLiteral("PANIC"), false);
        QVERIFY(m_session->busy());
        QCOMPARE(m_session->countText(), QStringLiteral("计数中…"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), 60000);
        QCOMPARE(m_session->total(), panics);
        // The first one, and back from it to the last, near the end.
        m_session->findNext();
        QTRY_VERIFY_WITH_TIMEOUT(m_session->currentNumber() == 1, 60000);
        QCOMPARE(selected(), QStringLiteral("panic"));
        const qint64 first = selStart();
        m_session->findPrevious();
        QTRY_VERIFY_WITH_TIMEOUT(m_session->currentNumber() == panics, 60000);
        QVERIFY(selStart() > first);
        QCOMPARE(m_session->noteText(), QStringLiteral("已从末尾开始"));
        QCOMPARE(big.mid(selStart() - 7, selStart()), QStringLiteral("kernel "));
        QCOMPARE(m_session->countText(), QStringLiteral("%1 / %1").arg(panics));
        // More lines: the new part alone is counted.
        m_area->appendText(QStringLiteral("panic again\r\n"));
        m_session->findNext();
        QTRY_COMPARE_WITH_TIMEOUT(m_session->countText(), QStringLiteral("%1 / %1").arg(panics + 1), 60000);
    }

    void clearOrNewPatternDuringASearch()
    {
        qint64 panics = 0;
        m_area->setShared(Overnight(qint64(64) << 20, 50, &panics));
        m_session->setPattern(QStringLiteral("panic"), false);
        m_session->findPrevious();
        QVERIFY(m_session->busy());
        // "清接收区": the area's text replaced by an empty one.
        m_area->setText(QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->countText(), QStringLiteral("无匹配"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), 10000);
        QCOMPARE(m_area->selectedText(), QString());
        m_area->appendText(QStringLiteral("a panic\r\n"));
        QTRY_COMPARE(m_session->countText(), QStringLiteral("共 1 个"));

        // A new text while the count runs: only its own answer counts.
        m_area->setShared(Overnight(qint64(64) << 20, 50, &panics));
        m_session->setPattern(QStringLiteral("panic"), false);
        QVERIFY(m_session->busy());
        m_session->setPattern(QStringLiteral("kernel panic: bus"), false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), 60000);
        QCOMPARE(m_session->total(), panics);
        // Cleared once more while it counts, then the area goes.
        m_session->setPattern(QStringLiteral("all well"), false);
        QVERIFY(m_session->busy());
        m_area->setText(QString());
        m_window.reset();
        m_session->findNext();
        m_session.reset();
    }
};

QTEST_MAIN(FindSessionTest)
#include "find_session_test.moc"
