// The main window's data handling: rendering received bytes, the byte
// counters and the receive area's tools (sending is in dialog_send_test).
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
    void counterWrap_data();
    void counterWrap();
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
