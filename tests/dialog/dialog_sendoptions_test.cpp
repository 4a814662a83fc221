// Sending with the options the command line sets: the send area read as
// hex bytes, a line end after every send, once and on a timer, on a real
// pseudo-terminal; and a refused hex text that sends nothing and holds
// timed sending until the text changes.
#include "dialogfixture.h"
#include "sendkeys.h"

#include <QLineEdit>


Q_DECLARE_METATYPE(LineEnd)

namespace {

// Replaces the send area's text in one edit of the user's.
void ReplaceSendText(DialogFixture& f, const QString& text)
{
    f.dlg->SetDlgItemText(IDC_EDIT_SEND, text);
}

void SetPeriod(DialogFixture& f, int ms)
{
    auto* box = qobject_cast<QLineEdit*>(f.Item(IDC_EDIT_INTERVAL));
    QVERIFY(box && box->isEnabled());
    box->setFocus();
    box->selectAll();
    box->insert(QString::number(ms));
    QCOMPARE(f.dlg->TimerInterval(CtavoDlg::TIMER_AUTOSEND), ms);
}

// The dialog as the program makes it: the options set before it is created.
void StartWith(DialogFixture& f, SendOptions options)
{
    f.Build();
    f.dlg->m_sendOptions = options;
    QVERIFY(f.dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(f.dlg->hostWidget()));
}

QByteArray Repeated(const QByteArray& unit, qsizetype times)
{
    QByteArray out;
    for (qsizetype k = 0; k < times; ++k)
        out += unit;
    return out;
}

} // namespace

class DialogSendOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void sendOnce_data();
    void sendOnce();
    void sendTimed_data();
    void sendTimed();
    void refusedHexSendsNothing_data();
    void refusedHexSendsNothing();
    void refusedHexHoldsTimedSendingUntilTheTextChanges();
    void refusedHexWhileClosedTellsNothing();
};

// The keys typed, what the line must carry and the sent counter's gain.
static void AddSendRows()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    const LineEnd none = LineEnd::None, cr = LineEnd::Cr, lf = LineEnd::Lf, crlf = LineEnd::CrLf;

    QTest::newRow("text, no line end") << false << none << "AB\nC" << QByteArray("AB\r\nC") << 5;
    QTest::newRow("text, cr") << false << cr << "AB" << QByteArray("AB\r") << 3;
    QTest::newRow("text, lf") << false << lf << "AB" << QByteArray("AB\n") << 3;
    QTest::newRow("text, crlf") << false << crlf << "AB\nC" << QByteArray("AB\r\nC\r\n") << 7;
    QTest::newRow("text, empty, crlf") << false << crlf << "" << QByteArray("\r\n") << 2;
    QTest::newRow("hex, no line end") << true << none << "1 2 3" << QByteArray("\x01\x02\x03") << 3;
    QTest::newRow("hex, cr") << true << cr << "0x41,0x42" << QByteArray("AB\r") << 3;
    QTest::newRow("hex, lf") << true << lf << "0102FF" << QByteArray("\x01\x02\xff\n") << 4;
    QTest::newRow("hex, crlf") << true << crlf << "ab CD 0XeF" << QByteArray("\xab\xcd\xef\r\n") << 5;
    QTest::newRow("hex over lines") << true << none << "00 41\n42,0d" << QByteArray("\x00" "AB\r", 4) << 4;
    // Bytes above 0x7F reach the line as they are, not as text would send them.
    QString everyDigit;
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b) {
        everyDigit += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
        everyByte.append(char(b));
    }
    QTest::newRow("hex, every byte value") << true << crlf << everyDigit << everyByte + "\r\n" << 258;
    QTest::newRow("hex, empty") << true << none << "" << QByteArray() << 0;
    QTest::newRow("hex, separators only") << true << none << "  ,\n" << QByteArray() << 0;
    QTest::newRow("hex, separators only, lf") << true << lf << " ,\n" << QByteArray("\n") << 1;
}

void DialogSendOptionsTest::sendOnce_data() { AddSendRows(); }

void DialogSendOptionsTest::sendOnce()
{
    QFETCH(bool, hex);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QString, keys);
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    DialogFixture f;
    StartWith(f, {hex, lineEnd});
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, keys);
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(int(line.size())), line);
    QCOMPARE(d.m_nSendCount, count);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(count));
    // Again: the same bytes, the counter doubles.
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(int(line.size())), line);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(2 * count));
    // The send area keeps what was typed.
    QCOMPARE(f.Text(IDC_EDIT_SEND), QString(keys).replace(u'\n', QStringLiteral("\r\n")));
    QVERIFY(f.boxes.empty());
}

void DialogSendOptionsTest::sendTimed_data() { AddSendRows(); }

void DialogSendOptionsTest::sendTimed()
{
    QFETCH(bool, hex);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QString, keys);
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    DialogFixture f;
    StartWith(f, {hex, lineEnd});
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, keys);
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    SetPeriod(f, 20);
    QByteArray got;
    if (line.isEmpty()) {
        // Ticks that send nothing count nothing, and tell nothing.
        QTest::qWait(200);
    } else {
        got = f.pty.Read(int(3 * line.size()));
    }
    f.Click(IDC_CHECK_TIMEDSEND);
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    // Now that no more ticks come: whole sends only, and the counter has
    // exactly the bytes the line carried.
    got += f.pty.Drain(300);
    if (line.isEmpty()) {
        QCOMPARE(got, QByteArray());
    } else {
        QVERIFY(got.size() >= 3 * line.size());
        QCOMPARE(got, Repeated(line, got.size() / line.size()));
    }
    QCOMPARE(d.m_nSendCount, int(got.size()));
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QString::number(got.size()));
    QCOMPARE(count == 0, got.isEmpty());
    QVERIFY(f.boxes.empty());
}

void DialogSendOptionsTest::refusedHexSendsNothing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a digit") << "1 0g" << QString::fromUtf16(u"十六进制发送无法读取第 3 个字符处的“0g”");
    QTest::newRow("odd run") << "123" << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“123”");
    QTest::newRow("prefix alone") << "0x" << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“0x”");
    // Enter is two characters, CR and LF.
    QTest::newRow("after a good line") << "01 02\n0x" << QString::fromUtf16(u"十六进制发送无法读取第 8 个字符处的“0x”");
}

void DialogSendOptionsTest::refusedHexSendsNothing()
{
    QFETCH(QString, keys);
    QFETCH(QString, message);
    DialogFixture f;
    StartWith(f, {true, LineEnd::CrLf});
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, keys);
    f.OpenPort();
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.boxes.size(), size_t(1));
    QCOMPARE(f.boxes[0].text, message);
    QCOMPARE(f.boxes[0].caption, QStringLiteral("提醒你"));
    QCOMPARE(f.boxes[0].type, fw::UINT(fw::MB_OK));
    // Not the good tokens before the bad one, nor the line end.
    QCOMPARE(f.pty.ReadExactly(0), QByteArray());
    QCOMPARE(d.m_nSendCount, 0);
    QCOMPARE(f.Text(IDC_EDIT_SENDCOUNT), QStringLiteral("0"));
    // A refusal by hand holds nothing: put right, the text goes out.
    ReplaceSendText(f, QStringLiteral("7e"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    f.Click(IDC_BUTTON_SEND);
    QCOMPARE(f.pty.ReadExactly(3), QByteArray("\x7e\r\n"));
    QCOMPARE(d.m_nSendCount, 3);
    QCOMPARE(f.boxes.size(), size_t(1));
}

void DialogSendOptionsTest::refusedHexHoldsTimedSendingUntilTheTextChanges()
{
    DialogFixture f;
    StartWith(f, {true, LineEnd::Lf});
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("41 4"));  // the user has not finished typing
    TypeIntoSendArea(f, QStringLiteral("g"));
    f.OpenPort();
    f.Click(IDC_CHECK_TIMEDSEND);
    SetPeriod(f, 10);

    // One tick tells; then no tick comes, whatever else happens, until the
    // send area changes.
    QVERIFY(DialogFixture::WaitFor([&] { return !f.boxes.empty(); }));
    QCOMPARE(f.boxes[0].text, QString::fromUtf16(u"十六进制发送无法读取第 4 个字符处的“4g”"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QVERIFY(f.Checked(IDC_CHECK_TIMEDSEND));
    // Received bytes refresh the areas, and the send area is set to the
    // same text again: neither is a change.
    f.pty.Write("in");
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 2; }));
    ReplaceSendText(f, QStringLiteral("41 4g"));
    d.UpdateData(false);
    QTest::qWait(200);
    QCOMPARE(f.boxes.size(), size_t(1));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QCOMPARE(f.pty.ReadExactly(0), QByteArray());
    QCOMPARE(d.m_nSendCount, 0);

    // Put right: sending resumes at the period in force.
    QWidget* area = f.Item(IDC_EDIT_SEND);
    area->setFocus();
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Backspace);
    QCOMPARE(d.TimerInterval(CtavoDlg::TIMER_AUTOSEND), 10);
    QByteArray resumed = f.pty.Read(6);
    QCOMPARE(f.boxes.size(), size_t(1));

    // Wrong again: told once more, held again; the period box's change
    // also lets it go, as after a bad period.
    TypeIntoSendArea(f, QStringLiteral("z"));
    QVERIFY(DialogFixture::WaitFor([&] { return f.boxes.size() == 2; }));
    QCOMPARE(f.boxes[1].text, QString::fromUtf16(u"十六进制发送无法读取第 4 个字符处的“4z”"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    resumed += f.pty.Drain(300);
    QVERIFY(resumed.size() >= 6);
    QCOMPARE(resumed, Repeated(QByteArray("A\x04\n"), resumed.size() / 3));
    QCOMPARE(d.m_nSendCount, int(resumed.size()));
    SetPeriod(f, 20);
    QVERIFY(DialogFixture::WaitFor([&] { return f.boxes.size() == 3; }));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));

    // Switched off while held, a change of the text starts nothing.
    f.Click(IDC_CHECK_TIMEDSEND);
    ReplaceSendText(f, QStringLiteral("41"));
    QVERIFY(!d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    QCOMPARE(f.boxes.size(), size_t(3));
}

void DialogSendOptionsTest::refusedHexWhileClosedTellsNothing()
{
    // Ticks on a closed port send nothing silently; a bad hex text is not
    // even read.
    DialogFixture f;
    StartWith(f, {true, LineEnd::None});
    CtavoDlg& d = *f.dlg;
    TypeIntoSendArea(f, QStringLiteral("0g"));
    f.Click(IDC_CHECK_TIMEDSEND);
    SetPeriod(f, 10);
    QTest::qWait(200);
    QVERIFY(f.boxes.empty());
    QVERIFY(d.IsTimerRunning(CtavoDlg::TIMER_AUTOSEND));
    f.Click(IDC_CHECK_TIMEDSEND);
}

QTEST_MAIN(DialogSendOptionsTest)
#include "dialog_sendoptions_test.moc"
