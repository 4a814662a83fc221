// The receive area always shows exactly the receive text, whether the data
// exchange appended a tail or rewrote it, and reading it back costs nothing.
// A user who scrolled it up to read keeps the view while the board goes on.
#include "dialogfixture.h"

#include "logarea.h"
#include "textcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QRandomGenerator>
#include <QWheelEvent>

class DialogViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsExactlyTheReceiveText_data();
    void showsExactlyTheReceiveText();
    void readingBackAnUnchangedAreaKeepsTheMember();
    void scrolledUpAreaHoldsWhileTheBoardWrites();
};

void DialogViewTest::showsExactlyTheReceiveText_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

void DialogViewTest::showsExactlyTheReceiveText()
{
    QFETCH(bool, hex);
    DialogFixture f;
    f.Start();
    f.OpenPort();
    CtavoDlg& d = *f.dlg;
    d.GetDlgItem(IDC_CHECK_HEXDISPLAY)->SendMessage(fw::BM_SETCHECK, hex ? fw::BST_CHECKED : fw::BST_UNCHECKED);
    fw::TextControl* area = fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);

    // Bytes of every value, CR and LF split across writes among them.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    all += QByteArray("line\r\nsplit\r") + QByteArray("\nend\n");
    auto feed = [&](const QByteArray& bytes) {
        const int before = d.m_nReceiveCount;
        f.pty.Write(bytes);
        QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == before + bytes.size(); }));
        QCoreApplication::processEvents();
        QCOMPARE(area->textLength(), d.m_strReceive.GetLength());
        QCOMPARE(area->text(), d.m_strReceive.str());
    };
    for (int round = 0; round < 3; ++round)
        feed(all);
    QRandomGenerator rng(7);
    QByteArray noise(5000, Qt::Uninitialized);
    for (char& c : noise)
        c = char(rng.bounded(256));
    feed(noise);

    f.Click(IDC_BUTTON_CLEARRECEIVE);  // clear, then more
    QCOMPARE(area->text(), QString());
    QVERIFY(d.m_strReceive.IsEmpty());
    feed(all);
    feed(noise);
    // The member itself holds the rendering of exactly the bytes sent since
    // the clear.
    QString expected;
    for (const QByteArray& part : {all, noise})
        for (unsigned char b : part) {
            if (hex)
                expected += QString::number(b, 16) + QLatin1Char(' ');
            else if (b)
                expected += QChar(char16_t(b));
        }
    QCOMPARE(d.m_strReceive.str(), expected);
}

void DialogViewTest::readingBackAnUnchangedAreaKeepsTheMember()
{
    DialogFixture f;
    f.Start();
    f.OpenPort();
    CtavoDlg& d = *f.dlg;
    f.pty.Write(QByteArray(3000, 'x'));
    QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == 3000; }));
    const quint64 epoch = d.m_strReceive.Epoch();
    // Each keystroke in the send area reads every control back; the
    // read-only receive area is not copied into its member.
    QTest::keyClicks(f.Item(IDC_EDIT_SEND), QStringLiteral("abc"));
    QVERIFY(d.UpdateData(true));
    QCOMPARE(d.m_strReceive.Epoch(), epoch);
    QCOMPARE(d.m_strReceive.GetLength(), 3000);
    QCOMPARE(d.m_strSend.str(), QStringLiteral("abc"));
    // After the member is replaced (cleared) and grown again, the area is
    // rewritten, not appended to.
    d.m_strReceive = u"new";
    d.UpdateData(false);
    QCOMPARE(fw::TextControlOf(f.Item(IDC_EDIT_RECEIVE))->text(), QStringLiteral("new"));
}

void DialogViewTest::scrolledUpAreaHoldsWhileTheBoardWrites()
{
    DialogFixture f;
    f.Start();
    f.OpenPort();
    CtavoDlg& d = *f.dlg;
    auto* area = qobject_cast<fw::LogArea*>(f.Item(IDC_EDIT_RECEIVE));
    QVERIFY(area);
    int line = 0;
    // Lines from the board, each write counted and its posted scroll to
    // the end and the refresh let run.
    auto board = [&](int lines) {
        for (int i = 0; i < lines; i += 4) {
            QByteArray bytes;
            for (int k = 0; k < 4; ++k)
                bytes += QByteArray("board line ") + QByteArray::number(++line) + "\r\n";
            const int before = d.m_nReceiveCount;
            f.pty.Write(bytes);
            QVERIFY(DialogFixture::WaitFor([&] { return d.m_nReceiveCount == before + bytes.size(); }));
            QTest::qWait(10);
        }
        QTest::qWait(60);
        QCOMPARE(area->text(), d.m_strReceive.str());
    };
    auto endTop = [&] { return std::max<qint64>(0, area->model().rowCount() - area->visibleRows()); };
    auto wheelUp = [&] {
        QWidget* vp = area->viewport();
        const QPointF at(vp->width() / 2, vp->height() / 2);
        QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    };
    auto markerPixels = [&](const QRect& r) {
        const QImage img = area->viewport()->grab().toImage();
        const QRgb hl = area->palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == hl;
        return n;
    };
    // Scrolled up, the view keeps its first row over the next writes.
    auto holds = [&] {
        wheelUp();
        const qint64 top = area->firstVisibleRow();
        QVERIFY(top < endTop());
        for (int round = 0; round < 5; ++round) {
            board(12);
            QCOMPARE(area->firstVisibleRow(), top);
        }
        const QRect marker = area->moreArrivedMarker();
        QVERIFY(!marker.isEmpty());
        QVERIFY(markerPixels(marker) > marker.width() * marker.height() / 3);
    };
    auto followsAgain = [&] {
        board(8);
        QVERIFY(endTop() > 0);
        QTRY_COMPARE(area->firstVisibleRow(), endTop());
        QTRY_VERIFY(area->moreArrivedMarker().isEmpty());
    };

    board(60);
    QTRY_COMPARE(area->firstVisibleRow(), endTop());   // following, as before
    holds();
    const QString shown = d.m_strReceive.str();
    f.Click(IDC_BUTTON_COPYALL);   // "全选复制"
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    followsAgain();
    holds();
    f.Click(IDC_BUTTON_CLEARRECEIVE);   // "清接收区"
    QVERIFY(d.m_strReceive.IsEmpty());
    board(40);
    QTRY_COMPARE(area->firstVisibleRow(), endTop());
    holds();
    area->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    followsAgain();
}

QTEST_MAIN(DialogViewTest)
#include "dialog_view_test.moc"
