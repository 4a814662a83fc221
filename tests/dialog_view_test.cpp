// The receive area always shows exactly the receive text, whether the data
// exchange appended a tail or rewrote it, and reading it back costs nothing.
#include "dialogfixture.h"

#include "textcontrol.h"

#include <QRandomGenerator>

class DialogViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsExactlyTheReceiveText_data();
    void showsExactlyTheReceiveText();
    void readingBackAnUnchangedAreaKeepsTheMember();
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
    d.GetDlgItem(1027)->SendMessage(fw::BM_SETCHECK, hex ? fw::BST_CHECKED : fw::BST_UNCHECKED);
    fw::TextControl* area = fw::TextControlOf(f.Item(1006));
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

    f.Click(1008);  // clear, then more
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
    QTest::keyClicks(f.Item(1001), QStringLiteral("abc"));
    QVERIFY(d.UpdateData(true));
    QCOMPARE(d.m_strReceive.Epoch(), epoch);
    QCOMPARE(d.m_strReceive.GetLength(), 3000);
    QCOMPARE(d.m_strSend.str(), QStringLiteral("abc"));
    // After the member is replaced (cleared) and grown again, the area is
    // rewritten, not appended to.
    d.m_strReceive = u"new";
    d.UpdateData(false);
    QCOMPARE(fw::TextControlOf(f.Item(1006))->text(), QStringLiteral("new"));
}

QTEST_MAIN(DialogViewTest)
#include "dialog_view_test.moc"
