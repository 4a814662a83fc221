// The sequence of ticked entries, sent through a real serial component to
// a pseudo-terminal: the order and pauses the other end sees, looping,
// stopping at once, and a refused entry ending the run with its reason.
#include "portmap.h"
#include "quickentry.h"
#include "ptypair.h"
#include "sendformat.h"
#include "sendsequence.h"
#include "serialterminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int kPort = 7;

// The send button's way, on the test's own component: false while closed.
struct Line {
    Pty pty;
    Terminal t{kPort};
    int sends = 0;
    Line()
    {
        comm::SetPortPath(kPort, pty.path);
        t.open();
    }
    ~Line() { comm::ResetPortPaths(); }
    bool Send(const QString& text, const SendOptions& how)
    {
        if (!t.comm.GetPortOpen())
            return false;
        QByteArray bytes;
        if (how.hex) {
            if (!ParseHexSend(text, &bytes, nullptr))
                return false;
        } else {
            bytes = text.toLatin1();
        }
        t.comm.SetOutput(QVariant(bytes + LineEndBytes(how.lineEnd)));
        ++sends;
        return true;
    }
    SendSequence::Sender Sender()
    {
        return [this](const QString& text, const SendOptions& how) { return Send(text, how); };
    }
};

} // namespace

class SendSequenceTest : public QObject {
    Q_OBJECT
private slots:
    void sendsTheTickedEntriesInOrderWithTheirPauses();
    void loopsUntilStopped();
    void stopInAPauseSendsNothingMore();
    void stopFromTheSendItselfSendsNothingMore();
    void refusedEntryStopsWithTheReason();
    void nothingTickedDoesNotStart();
};

void SendSequenceTest::sendsTheTickedEntriesInOrderWithTheirPauses()
{
    Line line;
    QVERIFY(line.t.comm.GetPortOpen());
    const QList<QuickSendEntry> entries{
        Entry("first", false, LineEnd::CrLf, true, 300),
        Entry("skipped", false, LineEnd::None, false, 0),
        Entry("41 42", true, LineEnd::Lf, true, 400),
        Entry("last", false, LineEnd::Cr, true, 5000),  // once: no pause after the last
    };
    SendSequence seq(line.Sender());
    QSignalSpy sent(&seq, &SendSequence::entrySent);
    QSignalSpy finished(&seq, &SendSequence::finished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(seq.start(entries, false));
    // The first goes out at once; each of the others only after the pause
    // before it. The other end sees them later still, never sooner.
    QCOMPARE(line.pty.Read(7), QByteArray("first\r\n"));
    QByteArray second = line.pty.Read(3);
    const qint64 atSecond = clock.elapsed();
    QCOMPARE(second, QByteArray("AB\n"));
    QVERIFY2(atSecond >= 300, qPrintable(QString::number(atSecond)));
    QCOMPARE(line.pty.Read(5), QByteArray("last\r"));
    const qint64 atLast = clock.elapsed();
    QVERIFY2(atLast >= 700, qPrintable(QString::number(atLast)));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished[0][0].toString(), QString());
    QVERIFY(!seq.isRunning());
    QCOMPARE(sent.count(), 3);
    QCOMPARE(sent[0][0].toInt(), 0);
    QCOMPARE(sent[1][0].toInt(), 2);
    QCOMPARE(sent[2][0].toInt(), 3);
    QCOMPARE(line.pty.Drain(300), QByteArray());
}

void SendSequenceTest::loopsUntilStopped()
{
    Line line;
    const QList<QuickSendEntry> entries{Entry("a", false, LineEnd::None, true, 20),
                                        Entry("b", false, LineEnd::None, true, 20)};
    SendSequence seq(line.Sender());
    QVERIFY(seq.start(entries, true));
    QByteArray got = line.pty.Read(6);
    QVERIFY(seq.isRunning());
    seq.stop();
    QVERIFY(!seq.isRunning());
    got += line.pty.Drain(300);
    QVERIFY(got.size() >= 6);
    // Round after round in the list's order, whole entries only.
    for (qsizetype k = 0; k < got.size(); ++k)
        QCOMPARE(got[k], k % 2 == 0 ? 'a' : 'b');
    QCOMPARE(got.size(), qsizetype(line.sends));
}

void SendSequenceTest::stopInAPauseSendsNothingMore()
{
    Line line;
    const QList<QuickSendEntry> entries{Entry("one", false, LineEnd::None, true, 1000),
                                        Entry("two", false, LineEnd::None, true, 0)};
    for (bool loop : {false, true}) {
        SendSequence seq(line.Sender());
        QSignalSpy finished(&seq, &SendSequence::finished);
        QVERIFY(seq.start(entries, loop));
        QCOMPARE(line.pty.Read(3), QByteArray("one"));
        seq.stop();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toString(), QString());
        // Well past the pause: nothing came, nothing was even tried.
        QCOMPARE(line.pty.Drain(1500), QByteArray());
        QCOMPARE(line.sends, loop ? 2 : 1);
        seq.stop();  // stopping a stopped run tells nothing
        QCOMPARE(finished.count(), 1);
    }
}

void SendSequenceTest::stopFromTheSendItselfSendsNothingMore()
{
    // A handler of the send (a page following it) stops the run: the
    // entries with no pause after the stopped one do not go out.
    Line line;
    const QList<QuickSendEntry> entries{Entry("x", false, LineEnd::None, true, 0),
                                        Entry("y", false, LineEnd::None, true, 0),
                                        Entry("z", false, LineEnd::None, true, 0)};
    SendSequence seq(line.Sender());
    connect(&seq, &SendSequence::entrySent, &seq, [&](int index) {
        if (index == 1)
            seq.stop();
    });
    QVERIFY(seq.start(entries, true));
    QCOMPARE(line.pty.ReadExactly(2, 500), QByteArray("xy"));
    QCOMPARE(line.sends, 2);
}

void SendSequenceTest::refusedEntryStopsWithTheReason()
{
    Line line;
    // Bad hex, from a list filled by a program: refused before the sender.
    {
        const QList<QuickSendEntry> entries{Entry("ok", false, LineEnd::None, true, 0),
                                            Entry("41 4g", true, LineEnd::None, true, 0),
                                            Entry("never", false, LineEnd::None, true, 0)};
        SendSequence seq(line.Sender());
        QSignalSpy finished(&seq, &SendSequence::finished);
        QVERIFY(seq.start(entries, true));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toString(),
                 QString::fromUtf16(u"第 2 条：十六进制发送无法读取第 4 个字符处的“4g”，序列已停止"));
        QCOMPARE(line.pty.ReadExactly(2), QByteArray("ok"));
        QVERIFY(!seq.isRunning());
    }
    // The port closed during a pause: the sender refuses, the run ends.
    {
        const QList<QuickSendEntry> entries{Entry("a", false, LineEnd::None, false, 0),
                                            Entry("b", false, LineEnd::None, true, 1000),
                                            Entry("c", false, LineEnd::None, true, 0)};
        SendSequence seq(line.Sender());
        QSignalSpy finished(&seq, &SendSequence::finished);
        QVERIFY(seq.start(entries, false));
        QCOMPARE(line.pty.Read(1), QByteArray("b"));
        line.t.comm.SetPortOpen(false);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toString(), QString::fromUtf16(u"第 3 条未能发出，序列已停止"));
    }
}

void SendSequenceTest::nothingTickedDoesNotStart()
{
    Line line;
    SendSequence seq(line.Sender());
    QSignalSpy finished(&seq, &SendSequence::finished);
    QString why;
    QVERIFY(!seq.start({Entry("a", false, LineEnd::None, false, 0)}, true, &why));
    QCOMPARE(why, QString::fromUtf16(u"没有勾选要按序列发送的条目"));
    QVERIFY(!seq.start({}, false, &why));
    QVERIFY(!seq.isRunning());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(line.pty.ReadExactly(0), QByteArray());
}

QTEST_MAIN(SendSequenceTest)
#include "sendsequence_test.moc"
