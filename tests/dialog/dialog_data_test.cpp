// The main window's data handling: rendering received bytes, the byte
// counters, sending by hand and on a timer, and the send area's text
// surviving the refresh that every receive event does.
#include "dialogfixture.h"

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

// Types into the send area; '\n' stands for the Enter key. Characters a
// keyboard has no key for come as an input method hands them over.
void TypeIntoSendArea(DialogFixture& f, const QString& keys)
{
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    for (qsizetype i = 0; i < keys.size();) {
        const QChar c = keys[i];
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(area, Qt::Key_Return);
            ++i;
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(area, QString(c));
            ++i;
        } else {
            const qsizetype n = c.isHighSurrogate() ? 2 : 1;
            QInputMethodEvent commit;
            commit.setCommitString(keys.mid(i, n));
            QCoreApplication::sendEvent(area, &commit);
            i += n;
        }
    }
}

// Replaces the period box's text in one edit of the user's: a deletion
// of everything for an empty text, else a paste over everything.
void ReplacePeriod(DialogFixture& f, const QString& text)
{
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(box && box->isEnabled());
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        box->insert(text);
}

// Everything the peer has got within `ms`.
QByteArray Drain(DialogFixture& f, int ms) { return f.pty.Read(INT_MAX, ms); }

// What text mode shows for these bytes: one Latin-1 character each, none
// for a 0 byte.
QString AsText(const QByteArray& bytes)
{
    QString s;
    for (char b : bytes)
        if (b != 0)
            s += QChar(char16_t(uchar(b)));
    return s;
}

} // namespace

class DialogDataTest : public QObject {
    Q_OBJECT

private slots:
    void rendering_data();
    void rendering();
    void hexTickedBetweenEvents();
    void counterFrozenWhileUnticked();
    void otherEventCodes_data();
    void otherEventCodes();
    void burstArrivesWholeInEventsOfAtMost1024();
    void send_data();
    void send();
    void sendWithBadPeriodStillGoesOut();
    void sendWhileClosed();
    void counterWrap_data();
    void counterWrap();
    void timedSending();
    void periodBoxWhileTimed_data();
    void periodBoxWhileTimed();
    void tickingSendsNothingAtOnce();
    void lateTickSendsOnce();
    void tickValidationMessageDoesNotStack();
    void badPeriodStopsTicksUntilTheBoxChanges();
    void refreshKeepsWhatIsTyped();
    void areaTools();
    void receivedTextHeldOnce();
};

void DialogDataTest::rendering_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("shown");

    QTest::newRow("hex 00 0A FF 41") << QByteArray("\x00\x0a\xff\x41", 4) << true << "0 a ff 41 ";
    QTest::newRow("hex one and two digits") << QByteArray("\x10\x0f\xf0\x01", 4) << true
                                            << "10 f f0 1 ";
    QTest::newRow("hex text bytes") << QByteArray("AB\r\n") << true << "41 42 d a ";
    QTest::newRow("text letters and CR LF") << QByteArray("AB\r\n") << false << "AB\r\n";
    QTest::newRow("text zero byte alone") << QByteArray("\x00", 1) << false << "";
    QTest::newRow("text zero between") << QByteArray("A\x00" "B", 3) << false << "AB";
    QTest::newRow("text degree sign") << QByteArray("\xb0") << false << QString(QChar(0xB0));
    QTest::newRow("text GBK pair") << QByteArray("\xd6\xd0") << false
                                   << QString::fromUtf16(u"\u00d6\u00d0");
    QByteArray all(256, Qt::Uninitialized);
    QString allHex;
    for (int b = 0; b < 256; ++b) {
        all[b] = char(b);
        allHex += QString::number(b, 16) + QLatin1Char(' ');
    }
    QTest::newRow("hex every byte value") << all << true << allHex;
    QTest::newRow("text every byte value") << all << false << AsText(all);
    QTest::newRow("text control codes") << QByteArray("\x01\x1b\x7f\x09") << false
                                        << QString::fromUtf16(u"\u0001\u001b\u007f\t");
}

void DialogDataTest::rendering()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hex);
    QFETCH(QString, shown);

    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    if (hex)
        f.Click(IDC_CHECK_HEXDISPLAY);
    QCOMPARE(f.Checked(IDC_CHECK_HEXDISPLAY), hex);
    f.OpenPort();
    f.pty.Write(bytes);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == bytes.size(); }));
    QCOMPARE(d.m_strReceive.str(), shown);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), shown);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QString::number(bytes.size()));
    QVERIFY(f.boxes.empty());
}

void DialogDataTest::hexTickedBetweenEvents()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    f.pty.Write("A\xff");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 2; }));
    f.Click(IDC_CHECK_HEXDISPLAY);
    f.pty.Write("A\xff");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 4; }));
    f.Click(IDC_CHECK_HEXDISPLAY);
    f.pty.Write("B");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 5; }));
    // What came before stays as it was shown.
    const QString expected = QStringLiteral("A") + QChar(0xFF) + QStringLiteral("41 ff B");
    QCOMPARE(d.m_strReceive.str(), expected);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), expected);
}

void DialogDataTest::counterFrozenWhileUnticked()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("xy"));
    f.OpenPort();
    f.pty.Write("abc");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.GetLength() == 3; }));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("3"));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("2"));

    f.Click(IDC_CHECK_BYTECOUNTER);
    QVERIFY(!f.Checked(IDC_CHECK_BYTECOUNTER));
    f.pty.Write("de");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.GetLength() == 5; }));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(4), QByteArray("xyxy"));
    QCOMPARE(d.m_nReceiveCount, 3);
    QCOMPARE(d.m_nSendCount, 2);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("3"));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("2"));

    f.Click(IDC_CHECK_BYTECOUNTER);
    f.pty.Write("fghi");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.GetLength() == 9; }));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(d.m_nReceiveCount, 7);
    QCOMPARE(d.m_nSendCount, 4);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("7"));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("4"));
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("abcdefghi"));
}

void DialogDataTest::otherEventCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("none") << int(comm::CommEvNone);
    QTest::newRow("break") << int(comm::CommEvBreak);
    QTest::newRow("frame") << int(comm::CommEvFrame);
    QTest::newRow("overrun") << int(comm::CommEvOverrun);
    QTest::newRow("parity") << int(comm::CommEvRxParity);
    QTest::newRow("device lost") << int(comm::CommEvDeviceLost);
    QTest::newRow("receive, nothing waiting") << int(comm::CommEvReceive);
}

void DialogDataTest::otherEventCodes()
{
    QFETCH(int, code);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    SerialControl* s = f.Serial();
    const bool receive = code == comm::CommEvReceive;
    // Bytes wait in the component, which raises no receive event of its own.
    s->setRThreshold(0);
    if (!receive) {
        f.pty.Write("wait");
        QVERIFY(DialogFixture::WaitFor([&] { return s->bytesWaiting() == 4; }));
    }
    // Members that differ from their controls: the refresh shows them.
    d.m_strSend = u"member send";
    d.m_nInterval = 777;
    d.m_strReceive = u"member receive";
    s->raiseCommEvent(short(code));
    QCOMPARE(f.Text(IDC_EDIT_SEND), QStringLiteral("member send"));
    QCOMPARE(f.Text(IDC_EDIT_INTERVAL), QStringLiteral("777"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("member receive"));
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("member receive"));
    QCOMPARE(d.m_nReceiveCount, 0);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("0"));
    QCOMPARE(s->bytesWaiting(), qint64(receive ? 0 : 4));
    QVERIFY(f.boxes.empty());

    if (!receive) {
        // The bytes were left for the next receive event.
        s->setRThreshold(1);
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 4; }));
        QCOMPARE(d.m_strReceive.str(), QStringLiteral("member receivewait"));
    }
}

void DialogDataTest::burstArrivesWholeInEventsOfAtMost1024()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();

    // Watches each event on its way to the dialog.
    int events = 0;
    int most = 0;
    f.Serial()->setEventSink([&](int dispid) {
        const int before = d.m_nReceiveCount;
        d.Dispatch(fw::WM_CONTROLEVENT, IDC_SERIALCONTROL, fw::LPARAM(dispid));
        const int n = d.m_nReceiveCount - before;
        if (n > 0)
            ++events;
        most = std::max(most, n);
    });

    QByteArray burst(100 * 1024, Qt::Uninitialized);
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = char((i * 7 + i / 251) & 0xFF);
    f.pty.Write(burst);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount >= burst.size(); }, 30000));
    QTest::qWait(50);
    QCOMPARE(d.m_nReceiveCount, int(burst.size()));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QString::number(burst.size()));
    const QString expected = AsText(burst);
    QVERIFY(d.m_strReceive.str() == expected);
    QVERIFY(f.Text(IDC_EDIT_RECEIVE) == expected);
    QVERIFY(most <= 1024);
    QVERIFY(events >= int(burst.size() / 1024));
    // The receive area follows the end.
    auto* area = qobject_cast<QAbstractScrollArea*>(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);
    // (the scroll bar may catch up a little after the text)
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
}

void DialogDataTest::send_data()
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

void DialogDataTest::send()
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

void DialogDataTest::sendWithBadPeriodStillGoesOut()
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

void DialogDataTest::sendWhileClosed()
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

void DialogDataTest::counterWrap_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("after");

    QTest::newRow("receive past INT_MAX") << false << INT_MAX << QByteArray("a") << INT_MIN;
    QTest::newRow("receive past 2^32-1") << false << -1 << QByteArray("ab") << 1;
    QTest::newRow("send past INT_MAX") << true << INT_MAX << QByteArray("ab") << INT_MIN + 1;
    QTest::newRow("send past 2^32-1") << true << -1 << QByteArray("abc") << 2;
}

void DialogDataTest::counterWrap()
{
    QFETCH(bool, sending);
    QFETCH(int, preset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, after);
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    f.OpenPort();
    if (sending) {
        d.m_nSendCount = preset;
        TypeIntoSendArea(f, QString::fromLatin1(bytes));
        f.Click(IDC_BUTTON_SEND);
        QCOMPARE(f.pty.Read(bytes.size()), bytes);
        QCOMPARE(d.m_nSendCount, after);
        QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(after));
    } else {
        d.m_nReceiveCount = preset;
        f.pty.Write(bytes);
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_strReceive.GetLength() == bytes.size(); }));
        QCOMPARE(d.m_nReceiveCount, after);
        QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QString::number(after));
    }
}

void DialogDataTest::timedSending()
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

void DialogDataTest::periodBoxWhileTimed_data()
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

void DialogDataTest::periodBoxWhileTimed()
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

void DialogDataTest::tickingSendsNothingAtOnce()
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

void DialogDataTest::badPeriodStopsTicksUntilTheBoxChanges()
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

void DialogDataTest::lateTickSendsOnce()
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

void DialogDataTest::tickValidationMessageDoesNotStack()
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

void DialogDataTest::refreshKeepsWhatIsTyped()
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

void DialogDataTest::areaTools()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("out"));
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.Read(3), QByteArray("out"));
    const QByteArray in("one\r\ntwo\xb0", 9);
    f.pty.Write(in);
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 9; }));
    const QString received = AsText(in);

    // Copy all: the receive area's whole text to the clipboard.
    QGuiApplication::clipboard()->clear();
    f.Click(IDC_BUTTON_COPYALL);
    QCOMPARE(QGuiApplication::clipboard()->text(), received);

    // Save: UTF-16LE code units, nothing before or after.
    const QString path = tmp.filePath(QStringLiteral("saved.txt"));
    fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return path; });
    f.Click(IDC_BUTTON_SAVEFILE);
    fw::testing::SetFileDialogHook({});
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), received.size() * 2);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                bytes.size() / 2),
             received);

    // Clearing the send area, the receive area and the counters.
    f.Click(IDC_BUTTON_CLEARSEND);
    QCOMPARE(f.Text(IDC_EDIT_SEND), QString());
    QCOMPARE(d.m_strSend.str(), QString());
    f.Click(IDC_BUTTON_CLEARRECEIVE);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QString());
    QCOMPARE(d.m_strReceive.str(), QString());
    f.Click(IDC_CHECK_BYTECOUNTER);  // counter off
    f.Click(IDC_BUTTON_CLEARCOUNT);
    QVERIFY(f.Checked(IDC_CHECK_BYTECOUNTER));  // and on again
    QCOMPARE(d.m_nSendCount, 0);
    QCOMPARE(d.m_nReceiveCount, 0);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVECOUNT), QStringLiteral("0"));
    // What comes next starts afresh.
    f.pty.Write("new");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 3; }));
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("new"));
    QVERIFY(f.boxes.empty());
}


// The member and the receive area hold one copy of the text: after every
// append both report the same storage, also after a clear, an assignment
// of text above U+00FF and an exchange from the control to the member.
void DialogDataTest::receivedTextHeldOnce()
{
    DialogFixture f;
    f.Start();
    CtavoDlg& d = *f.dlg;
    fw::TextControl* area = fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);
    auto sameStorage = [&] {
        return d.m_strReceive.shared().store() != nullptr &&
               area->sharedText().store() == d.m_strReceive.shared().store();
    };
    f.OpenPort();
    f.pty.Write("one\r");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 4; }));
    QVERIFY(sameStorage());
    f.Click(IDC_CHECK_HEXDISPLAY);
    f.pty.Write("\n\xff");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 6; }));
    QVERIFY(sameStorage());
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("one\ra ff "));
    f.Click(IDC_CHECK_HEXDISPLAY);

    f.Click(IDC_BUTTON_CLEARRECEIVE);
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QString());
    f.pty.Write("after");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 11; }));
    QVERIFY(sameStorage());
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("after"));

    const QString wide = QString::fromUtf16(u"\u4E2D\u6587 \u20AC\r\n");
    d.m_strReceive = wide;
    d.UpdateData(false);
    QVERIFY(sameStorage());
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), wide);

    // From the control to the member: the member takes the area's storage,
    // and what arrives next is appended to it in place.
    d.GetDlgItem(IDC_EDIT_RECEIVE)->SetWindowText(QStringLiteral("set on the control"));
    d.UpdateData(true);
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("set on the control"));
    QVERIFY(sameStorage());
    f.pty.Write("!");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 12; }));
    QVERIFY(sameStorage());
    QCOMPARE(f.Text(IDC_EDIT_RECEIVE), QStringLiteral("set on the control!"));
    QCOMPARE(d.m_strReceive.str(), QStringLiteral("set on the control!"));
}

QTEST_MAIN(DialogDataTest)
#include "dialog_data_test.moc"
