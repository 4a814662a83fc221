// The main window's sending: by hand and on a timer, the period box while
// timed, and the send area's text surviving the refresh that every
// receive event does.
#include "dialogfixture.h"
#include "sendkeys.h"

#include "commevents.h"
#include "textcontrol.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <climits>

namespace {

// Everything the peer has got within `ms`.
QByteArray Drain(DialogFixture& f, int ms) { return f.pty.Read(INT_MAX, ms); }

} // namespace

class DialogSendTest : public QObject {
    Q_OBJECT

private slots:
    void send_data();
    void send();
    void sendWithBadPeriodStillGoesOut();
    void sendWhileClosed();
    void timedSending();
    void periodBoxWhileTimed_data();
    void periodBoxWhileTimed();
    void tickingSendsNothingAtOnce();
    void lateTickSendsOnce();
    void tickValidationMessageDoesNotStack();
    void badPeriodStopsTicksUntilTheBoxChanges();
    void refreshKeepsWhatIsTyped();
};

void DialogSendTest::send_data()
{
    QTest::addColumn<QString>("keys");  // typed; '\n' is the Enter key
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");

    QTest::newRow("CR LF from Enter") << "AB\nC" << QByteArray("AB\r\nC") << 5;
    QTest::newRow("empty") << "" << QByteArray() << 0;
    QTest::newRow("above U+00FF") << QString::fromUtf16(u"\u4e2d") << QByteArray("?") << 1;
    QTest::newRow("degree sign") << QString::fromUtf16(u"\u00b0") << QByteArray("\xb0") << 1;
    QTest::newRow("mixed") << QString::fromUtf16(u"\u00e9\u6587A\u00ff")
                           << QByteArray("\xe9?A\xff") << 4;
    QTest::newRow("outside the BMP") << QString::fromUtf16(u"a\U0001F600b") << QByteArray("a??b")
                                     << 4;
}

void DialogSendTest::send()
{
    QFETCH(QString, keys);
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, keys);
    f.OpenPort();
    QCOMPARE(d.m_strSend.GetLength(), qsizetype(count));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(int(line.size())), line);
    QCOMPARE(d.m_nSendCount, count);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(count));
    // Sent again: the same bytes, the counter doubles.
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(int(line.size())), line);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(2 * count));
    QVERIFY(f.boxes.empty());
}

void DialogSendTest::sendWithBadPeriodStillGoesOut()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("ok"));
    f.OpenPort();
    // Emptied while timed sending was on, the box is left at 0.
    f.Click(IDC_CHECK_TIMEDSEND);
    ReplacePeriod(f, QString());
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("0"));
    f.boxes.clear();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("请输入一个 1 至 3600000 之间的整数。"));
    QCOMPARE(f.pty.Read(2), QByteArray("ok"));
    QCOMPARE(d.m_nSendCount, 2);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("2"));
}

void DialogSendTest::sendWhileClosed()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("never"));
    // Never opened, then opened and closed again.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            f.Click(IDC_BUTTON_OPENPORT);
            f.Click(IDC_BUTTON_OPENPORT);
            QVERIFY(!f.PortOpen());
        }
        f.boxes.clear();
        f.Click(IDC_BUTTON_SEND);
        QCOMPARE(f.boxes.size(), size_t(1));
        QCOMPARE(f.boxes[0].text, QStringLiteral("串口还未打开"));
        QCOMPARE(f.boxes[0].caption, QStringLiteral("提醒你"));
        QCOMPARE(f.boxes[0].type, fw::UINT(fw::MB_OK));
        QCOMPARE(d.m_nSendCount, 0);
        QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
        QCOMPARE(f.pty.Read(1, 100), QByteArray());
    }
}

void DialogSendTest::timedSending()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("x"));
    f.OpenPort();

    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(f.Item(IDC_EDIT_INTERVAL)->isEnabled());
    QVERIFY(!f.Item(IDC_BUTTON_SEND)->isEnabled());
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("50"));
    QCOMPARE(d.m_nInterval, 50);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 50);

    // About one send per period: over a second, 20 expected.
    Drain(f, 20);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = Drain(f, 1000);
    const double period = double(clock.elapsed()) / qMax<qsizetype>(1, got.size());
    QVERIFY2(got.size() >= 6 && got.size() <= 30, qPrintable(QString::number(got.size())));
    QVERIFY2(period > 25 && period < 170, qPrintable(QString::number(period)));
    QCOMPARE(got, QByteArray(got.size(), 'x'));

    // Unticked: it stops.
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QVERIFY(!f.Item(IDC_EDIT_INTERVAL)->isEnabled());
    QVERIFY(f.Item(IDC_BUTTON_SEND)->isEnabled());
    Drain(f, 20);
    const int counted = d.m_nSendCount;
    QCOMPARE(Drain(f, 300), QByteArray());
    QCOMPARE(d.m_nSendCount, counted);

    // A change of the period box starts the timer whatever the check box.
    f.dlg->SetDlgItemText(IDC_EDIT_INTERVAL, QStringLiteral("60"));
    QCOMPARE(d.m_nInterval, 60);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 60);
    QVERIFY(!f.Checked(IDC_CHECK_TIMEDSEND));
    QVERIFY(!f.pty.Read(2, 2000).isEmpty());
    d.KillTimer(CtavoDlg::TIMER_AUTOSEND);
    Drain(f, 100);

    // Ticked again: the period is read again from the box, as it is now.
    box->setText(QStringLiteral("120"));  // without a notification
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.m_nInterval, 120);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 120);
    clock.restart();
    const QByteArray slower = Drain(f, 1200);
    QVERIFY2(slower.size() >= 4 && slower.size() <= 14, qPrintable(QString::number(slower.size())));

    // Closed port: the ticks go on and send nothing, silently.
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    Drain(f, 20);
    const int beforeClosed = d.m_nSendCount;
    QTest::qWait(400);
    QCOMPARE(Drain(f, 20), QByteArray());
    QCOMPARE(d.m_nSendCount, beforeClosed);
    QVERIFY(f.boxes.empty());
    QVERIFY(d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));

    // Open again: it goes on by itself.
    f.OpenPort();
    QVERIFY(!f.pty.Read(2, 2000).isEmpty());
    QVERIFY(d.m_nSendCount > beforeClosed);
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(f.boxes.empty());
}

void DialogSendTest::periodBoxWhileTimed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("timer");
    QTest::newRow("emptied") << "" << "0" << 0 << 10;
    QTest::newRow("negative") << "-5" << "-5" << -5 << 0x7FFFFFFF;
    QTest::newRow("least") << "1" << "1" << 1 << 1;
    QTest::newRow("below ten") << "9" << "9" << 9 << 9;
    QTest::newRow("ten") << "10" << "10" << 10 << 10;
    QTest::newRow("an hour") << "3600000" << "3600000" << 3600000 << 3600000;
    QTest::newRow("not a number") << "abc" << "0" << 0 << 10;
    QTest::newRow("number then text") << "75ms" << "75" << 75 << 75;
    QTest::newRow("too large") << "99999999999" << "0" << 0 << 10;
}

void DialogSendTest::periodBoxWhileTimed()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, interval);
    QFETCH(int, timer);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    ReplacePeriod(f, text);
    QCOMPARE(d.m_nInterval, interval);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), shown);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), timer);
    QVERIFY(d.IsTimerPrecise(CtavoDlg::TIMER_AUTOSEND));
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));

    // Ticking again reads the box as it is now, the same way.
    qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL))->setText(text);  // without a notification
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.m_nInterval, interval);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), timer);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), text);  // no exchange
    f.Click(IDC_CHECK_TIMEDSEND);
}

void DialogSendTest::tickingSendsNothingAtOnce()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("tick"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.m_nInterval, 1000);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 1000);
    QCOMPARE(d.m_nSendCount, 0);
    QCOMPARE(f.pty.Read(1, 300), QByteArray());
    // The first send comes a period later.
    QCOMPARE(f.pty.Read(4, 3000), QByteArray("tick"));
    QCOMPARE(d.m_nSendCount, 4);
    f.Click(IDC_CHECK_TIMEDSEND);
}

void DialogSendTest::badPeriodStopsTicksUntilTheBoxChanges()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("p"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    // The user empties the period box with Backspace: it shows 0 and the
    // timer runs at its least period.
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("0"));
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 10);

    // One tick tells, then timed sending waits instead of telling again
    // right after every dismissal.
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }));
    QTest::qWait(300);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, QStringLiteral("请输入一个 1 至 3600000 之间的整数。"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QVERIFY(f.Checked(IDC_CHECK_TIMEDSEND));
    Drain(f, 50);

    // The box has the focus with its text selected: typing a period
    // replaces it and sending resumes at once.
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->selectedText(), QStringLiteral("0"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("200"));
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("200"));
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 200);
    QVERIFY(f.pty.Read(3, 3000).startsWith("pp"));
    QCOMPARE(f.boxes.size(), size_t(1));

    // Switching timed sending off and on also starts it again.
    box->setText(QStringLiteral("0"));  // bad again, without a notification
    f.boxes.clear();
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    box->setText(QStringLiteral("50"));
    f.Click(IDC_CHECK_TIMEDSEND);
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 50);
    Drain(f, 20);
    QVERIFY(!f.pty.Read(1, 2000).isEmpty());
    QCOMPARE(f.boxes.size(), size_t(1));
    f.Click(IDC_CHECK_TIMEDSEND);
}

void DialogSendTest::lateTickSendsOnce()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("L"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    constexpr int period = 250;
    ReplacePeriod(f, QString::number(period));
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), period);
    const int before = d.m_nSendCount;

    // The loop is held for ten periods, as a long handler elsewhere or a
    // stalled machine would hold it.
    QThread::msleep(10 * period);
    QCOMPARE(d.m_nSendCount, before);

    // The overdue tick comes in the next turns of the loop, alone.
    QElapsedTimer sincePass;  // from the start of the turn that brought it
    QElapsedTimer waited;
    waited.start();
    do {
        sincePass.start();
        QCoreApplication::processEvents();
    } while (d.m_nSendCount == before && waited.elapsed() < 10000);
    QCOMPARE(d.m_nSendCount, before + 1);
    // Ticks keep their grid: within a period of that turn's start lies one
    // point of it at most, so turns that end sooner bring one more tick at
    // most. Missed ticks sent in a burst come in the very next turns.
    while (sincePass.elapsed() < period) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (sincePass.elapsed() < period)
            QVERIFY2(d.m_nSendCount <= before + 2, qPrintable(QString::number(d.m_nSendCount - before)));
    }
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    const int sends = d.m_nSendCount - before;
    // What the board got is what was counted: one send per tick.
    const QByteArray got = f.pty.Read(sends, 5000);
    QCOMPARE(got + Drain(f, 100), QByteArray(sends, 'L'));
}

void DialogSendTest::tickValidationMessageDoesNotStack()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("v"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    ReplacePeriod(f, QStringLiteral("50"));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nSendCount >= 1; }));

    // The box now fails the check, without the change being noticed: the
    // timer keeps its 50 ms.
    qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL))->setText(QStringLiteral("0"));
    Drain(f, 20);
    int depth = 0;
    int nested = 0;
    QByteArray sentWhileOpen;
    int countWhileOpen = -1;
    f.whileBoxOpen = [&](const fw::MessageBoxRequest&) {
        if (++depth > 1) {
            ++nested;
        } else if (countWhileOpen < 0) {
            // The first box stays open for several periods.
            countWhileOpen = d.m_nSendCount;
            QTest::qWait(400);
            sentWhileOpen = f.pty.Read(1, 1);
            countWhileOpen = d.m_nSendCount - countWhileOpen;
        }
        --depth;
    };
    QVERIFY(DialogFixture::WaitFor([&] { return countWhileOpen >= 0 && depth == 0; }));
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(nested, 0);
    QCOMPARE(sentWhileOpen, QByteArray());
    QCOMPARE(countWhileOpen, 0);
    QVERIFY(!f.boxes.empty());
    QCOMPARE(f.boxes[0].text, QStringLiteral("请输入一个 1 至 3600000 之间的整数。"));
    QCOMPARE(f.boxes[0].type & fw::MB_ICONMASK, fw::UINT(fw::MB_ICONEXCLAMATION));
    // The check failed, the tick's send went out all the same.
    QVERIFY(f.pty.Read(1, 500).startsWith('v'));

    // Ticks on a closed port stay silent, even with the box still bad.
    f.Click(IDC_BUTTON_OPENPORT);
    QVERIFY(!f.PortOpen());
    f.boxes.clear();
    f.Click(IDC_CHECK_TIMEDSEND);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 10);
    QTest::qWait(300);
    QVERIFY(f.boxes.empty());
    f.Click(IDC_CHECK_TIMEDSEND);
}

void DialogSendTest::refreshKeepsWhatIsTyped()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    auto* area = qobject_cast<QPlainTextEdit*>(f.Item(IDC_EDIT_SEND));
    QVERIFY(area);
    TypeIntoSendArea(f, QStringLiteral("hello\nworld"));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("hello\r\nworld"));
    // The caret in the middle of the first line.
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Right);
    QTest::keyClick(area, Qt::Key_Right);
    const int caret = area->textCursor().position();

    for (int round = 1; round <= 3; ++round) {
        f.pty.Write("peer");
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 4 * round; }));
        QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("hello\r\nworld").insert(2, QString(round - 1, 'X')));
        QCOMPARE(area->textCursor().position(), caret + round - 1);
        // Typing goes on where the caret is.
        QTest::keyClicks(area, QStringLiteral("X"));
        QCOMPARE(d.m_strSend.str(), f.Text(IDC_EDIT_SEND));
    }
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("heXXXllo\r\nworld"));
    // Deleting is kept as well.
    QTest::keyClick(area, Qt::Key_Backspace);
    f.pty.Write("more");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 16; }));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("heXXllo\r\nworld"));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("heXXllo\r\nworld"));

    // A selection stays selected.
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(area, Qt::Key_Right, Qt::ShiftModifier);
    f.pty.Write("sel");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 19; }));
    QCOMPARE(area->textCursor().selectedText(), QStringLiteral("he"));

    // Undo is the user's too, and is kept; so are cut and paste.
    QTest::keyClicks(area, QStringLiteral("Q"));
    QCOMPARE(d.m_strSend.str(), QStringLiteral("QXXllo\r\nworld"));
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(d.m_strSend.str(), f.Text(IDC_EDIT_SEND));
    const QString undone = f.Text(IDC_EDIT_SEND);
    QCOMPARE(undone, QStringLiteral("heXXllo\r\nworld"));
    f.pty.Write("u");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 20; }));
    QCOMPARE(f.Text(IDC_EDIT_SEND), undone);
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(area, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    const QString pasted = f.Text(IDC_EDIT_SEND);
    QCOMPARE(pasted, QStringLiteral("dheXXllo\r\nworl"));
    QCOMPARE(d.m_strSend.str(), pasted);
    f.pty.Write("p");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 21; }));
    QCOMPARE(f.Text(IDC_EDIT_SEND), pasted);
    QCOMPARE(d.m_strSend.str(), pasted);

    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(int(pasted.size())), pasted.toLatin1());
}

QTEST_MAIN(DialogSendTest)
#include "dialog_send_test.moc"
