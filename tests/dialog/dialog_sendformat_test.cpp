// Reading the send area's text as hex bytes: what is taken, what is
// refused, where the refusal points, and what its message says.
#include "sendformat.h"

#include <QTest>

// Checks ParseHexSend and HexSendMessage through data tables: Qt Test runs each _data slot first,
// then its partner slot once per row. The parser rows pair a text with either the bytes it gives
// or the position and token of the refusal. The message rows feed a position and token straight to
// HexSendMessage, so wording is tested apart from parsing. largeInput has no table and builds its
// own text.
class DialogSendFormatTest : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void largeInput();
    void messageNamesTokenAndPlace_data();
    void messageNamesTokenAndPlace();
};

void DialogSendFormatTest::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The QByteArray constructor without a length stops at the first zero byte, so expected values
    // that contain one need an explicit size, as in the rows below.
    QTest::newRow("single digits") << "1 2 3" << QByteArray("\x01\x02\x03");
    QTest::newRow("prefixed, commas") << "0x1,0x2" << QByteArray("\x01\x02");
    QTest::newRow("even run") << "0102FF" << QByteArray("\x01\x02\xff");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("separators only") << "  ,\n" << QByteArray();
    QTest::newRow("either case") << "ab CD 0XeF" << QByteArray("\xab\xcd\xef");
    QTest::newRow("zero bytes") << "0 00 0x0 0x00" << QByteArray(4, '\0');
    QTest::newRow("tabs, CR LF, runs of separators")
        << "\t41\r\n42,,43 ,\t 44\n" << QByteArray("ABCD");
    QTest::newRow("two-digit prefixed") << "0xFF 0X7f" << QByteArray("\xff\x7f");
    QTest::newRow("run mixed with tokens") << "de ADBEEF 0x1" << QByteArray("\xde\xad\xbe\xef\x01");
    QTest::newRow("long even run") << "000102030405060708090a0b0c0d0e0f"
                                   << QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    QTest::newRow("leading zero pair") << "00FF" << QByteArray("\x00\xff", 2);
}

void DialogSendFormatTest::accepted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Starts non-empty so that a parser that appends, or leaves the output alone on empty text,
    // fails the comparison.
    QByteArray out("left over");
    HexSendError err;
    QVERIFY2(ParseHexSend(text, &out, &err), qPrintable(err.token));
    QCOMPARE(out, bytes);
}

void DialogSendFormatTest::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("token");
    QTest::newRow("not a digit") << "0g" << 1 << "0g";
    QTest::newRow("odd run") << "123" << 1 << "123";
    QTest::newRow("prefix alone") << "0x" << 1 << "0x";
    QTest::newRow("prefix alone after a good one") << "1 0x" << 3 << "0x";
    // A prefix takes one or two digits. A longer run is refused even when its length is even, so
    // 0x0102 is not two bytes.
    QTest::newRow("prefix with three digits") << "0x123" << 1 << "0x123";
    QTest::newRow("prefix with an even run") << "0x0102" << 1 << "0x0102";
    QTest::newRow("prefix twice") << "0x0x1" << 1 << "0x0x1";
    QTest::newRow("upper prefix alone") << "ff 0X" << 4 << "0X";
    QTest::newRow("first bad of two") << "01 zz 0g" << 4 << "zz";
    // Positions start at 1 and CR and LF count separately: two lines of four characters each put q
    // at 9.
    QTest::newRow("after line breaks") << "01\r\n02\r\nq" << 9 << "q";
    QTest::newRow("semicolon is no separator") << "01;02" << 1 << "01;02";
    // QChar classes this as a digit and U+3000 below as a space, so a parser relying on those
    // Unicode tests would wrongly take both rows.
    QTest::newRow("full-width digit") << QString::fromUtf16(u"1 \uff11") << 3 << QString::fromUtf16(u"\uff11");
    QTest::newRow("ideographic space is no separator")
        << QString::fromUtf16(u"01\u300002") << 1 << QString::fromUtf16(u"01\u300002");
    // A character outside the BMP counts once in the position.
    QTest::newRow("after an emoji token") << QString::fromUtf16(u"\U0001F600 1") << 1
                                          << QString::fromUtf16(u"\U0001F600");
    QTest::newRow("position past an emoji") << QString::fromUtf16(u"1 2,\U0001F600x") << 5
                                            << QString::fromUtf16(u"\U0001F600x");
    // The position is where the whole run starts, not its unpaired last digit: six digits and a
    // space come first, giving 8.
    QTest::newRow("odd run at the end") << "0102FF 0102F" << 8 << "0102F";
}

void DialogSendFormatTest::refused()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(QString, token);
    QByteArray out("left over");
    HexSendError err;
    QVERIFY(!ParseHexSend(text, &out, &err));
    QCOMPARE(err.position, position);
    QCOMPARE(err.token, token);
    // Nothing of the good tokens before it is handed out.
    QCOMPARE(out, QByteArray());
}

void DialogSendFormatTest::largeInput()
{
    // A megabyte of every byte value in every form, and one bad token at
    // its very end: all taken, then all refused.
    QByteArray expected;
    QString text;
    for (int round = 0; round < 1024; ++round) {
        for (int b = 0; b < 256; ++b) {
            const QString two = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
            // Adding round shifts the form, so over the rounds each byte value appears in all
            // four. Round 0 begins "00 0x1,02", a tab, then "0304 ".
            switch ((round + b) % 4) {
            case 0: text += two + u' '; break;
            case 1: text += QStringLiteral("0x") + QString::number(b, 16) + u','; break;
            case 2: text += two.toUpper() + u'\t'; break;
            default: text += two; break;  // joins the next token into a run
            }
            expected.append(char(b));
        }
        // Ends any run left open by byte 255, and keeps the "abc" added later a token of its own.
        text += u'\n';
    }
    QByteArray out;
    HexSendError err;
    QVERIFY2(ParseHexSend(text, &out, &err), qPrintable(QString::number(err.position)));
    QCOMPARE(out.size(), expected.size());
    QCOMPARE(out, expected);

    const QString bad = text + QStringLiteral("abc");
    QVERIFY(!ParseHexSend(bad, &out, &err));
    // The text is all ASCII, so its UTF-16 size equals its character count and the bad token
    // starts one past it.
    QCOMPARE(err.position, int(text.size()) + 1);
    QCOMPARE(err.token, QStringLiteral("abc"));
    // out still held the 262144 bytes of the successful parse, so this shows that a refusal clears
    // them.
    QVERIFY(out.isEmpty());
}

void DialogSendFormatTest::messageNamesTokenAndPlace_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");
    QTest::newRow("short") << 3 << "0g" << QString::fromUtf16(u"十六进制发送无法读取第 3 个字符处的“0g”");
    // Place markers inside the token must survive; filling the message with chained arg() calls
    // could replace them.
    QTest::newRow("percent signs kept") << 12 << "%1%2" << QString::fromUtf16(u"十六进制发送无法读取第 12 个字符处的“%1%2”");
    QTest::newRow("long run cut") << 1 << QString(40, u'a') + u'b'
                                  << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“aaaaaaaaaaaaaaaa…”");
    // The cut falls after 16 UTF-16 units. Here unit 16 is the first half of the emoji's surrogate
    // pair, so only the 15 letters stay.
    QTest::newRow("cut keeps a pair whole")
        << 1 << QString(15, u'a') + QString::fromUtf16(u"\U0001F600") + u'z'
        << QString::fromUtf16(u"十六进制发送无法读取第 1 个字符处的“aaaaaaaaaaaaaaa…”");
}

void DialogSendFormatTest::messageNamesTokenAndPlace()
{
    QFETCH(int, position);
    QFETCH(QString, token);
    QFETCH(QString, message);
    QCOMPARE(HexSendMessage(HexSendError{position, token}), message);
}

// No application object is created, as these tests use neither events nor widgets.
QTEST_APPLESS_MAIN(DialogSendFormatTest)
#include "dialog_sendformat_test.moc"
