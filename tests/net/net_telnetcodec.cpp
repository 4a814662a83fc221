// The telnet layer of a network port as a table: what a server sends,
// read whole, split at every byte and one byte at a time, gives the same
// data and commands; and what we send is escaped and framed as a server
// reads it.
#include "telnetcodec.h"

#include <QTest>

using namespace comm::net;
using namespace comm::net::telnet;

// Lets the list be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<TelnetEvent>)

namespace {

// Takes ints so that 0xFF, characters and the telnet constants can share one list; as chars, 0xFF
// would be a narrowing error where char is signed. Each value keeps its low 8 bits.
QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// Fields not set here keep their defaults, and the events are compared with ==.
TelnetEvent Opt(unsigned char verb, unsigned char option)
{
    TelnetEvent e;
    e.kind = TelnetEvent::Kind::Option;
    e.verb = verb;
    e.option = option;
    return e;
}

// The payload is what remains after unescaping, without the option byte or the framing. For the
// com port option it begins with the command, such as 107.
TelnetEvent Sub(unsigned char option, const QByteArray& payload)
{
    TelnetEvent e;
    e.kind = TelnetEvent::Kind::Subnegotiation;
    e.option = option;
    e.payload = payload;
    return e;
}

// 0xFF comes last, so the escaped form is 257 bytes and ends in a doubled 0xFF. The split at 256
// falls between those two.
QByteArray AllBytes()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

struct Result {
    QByteArray data;
    QList<TelnetEvent> events;
    bool ok = true;
    bool inSub = false;
};

// One decoder takes all the reads in order, so a sequence cut between two reads depends on the
// state it keeps.
Result Decode(const QList<QByteArray>& reads)
{
    TelnetDecoder d;
    Result r;
    // decode() stands left of the && so that it runs for every read, even after a failure. The
    // other way round, later reads would be skipped and data wrongly delivered after an error
    // would go unseen.
    for (const QByteArray& in : reads)
        r.ok = d.decode(in, &r.data, &r.events) && r.ok;
    r.inSub = d.inSubnegotiation();
    return r;
}

} // namespace

class NetTelnetCodecTest : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void encodes_data();
    void encodes();
};

void NetTelnetCodecTest::decodes_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<TelnetEvent>>("events");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("inSub");
    using L = QList<TelnetEvent>;
    QTest::newRow("plain") << QByteArray("hello\r\n") << QByteArray("hello\r\n") << L{} << true << false;
    QTest::newRow("IAC IAC is 0xFF") << B({'a', kIac, kIac, 'b'}) << B({'a', 0xFF, 'b'}) << L{} << true << false;
    QTest::newRow("all 256 values") << TelnetEscape(AllBytes()) << AllBytes() << L{} << true << false;
    // The events must come in stream order, and the x between two commands must still reach the
    // data.
    QTest::newRow("WILL WONT DO DONT")
        << B({kIac, kWill, kComPort, kIac, kWont, 1, 'x', kIac, kDo, kBinary, kIac, kDont, 34})
        << QByteArray("x") << L{Opt(kWill, kComPort), Opt(kWont, 1), Opt(kDo, kBinary), Opt(kDont, 34)} << true
        << false;
    QTest::newRow("NOTIFY-MODEMSTATE")
        << B({'<', kIac, kSb, kComPort, 107, 0x30, kIac, kSe, '>'}) << QByteArray("<>")
        << L{Sub(kComPort, B({107, 0x30}))} << true << false;
    QTest::newRow("NOTIFY-LINESTATE") << B({kIac, kSb, kComPort, 106, kLineFraming | kLineBreak, kIac, kSe})
                                      << QByteArray() << L{Sub(kComPort, B({106, 0x18}))} << true << false;
    // Five IACs in a row: the first four are two escaped 0xFF of the value, and the fifth pairs
    // with SE to end the subnegotiation. A decoder that looked for IAC SE without pairing from the
    // left could get this wrong.
    QTest::newRow("SET-BAUDRATE answer with 0xFF in it")
        << B({kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe})
        << QByteArray() << L{Sub(kComPort, B({101, 0, 0, 0xFF, 0xFF}))} << true << false;
    // These commands are two bytes long with no option after them, so b and c are data.
    QTest::newRow("NOP and GA carry nothing") << B({'a', kIac, 241, 'b', kIac, 249, 'c'}) << QByteArray("abc")
                                              << L{} << true << false;
    // With no option byte before the IAC SE, the event is expected with option 0 and an empty
    // payload.
    QTest::newRow("empty subnegotiation") << B({kIac, kSb, kIac, kSe, 'z'}) << QByteArray("z")
                                          << L{Sub(0, {})} << true << false;
    // The data after an SE that never comes is the subnegotiation's: it
    // never reaches the receive area.
    QTest::newRow("unterminated subnegotiation")
        << (B({'a', kIac, kSb, kComPort, 107}) + QByteArray(100, 'q')) << QByteArray("a") << L{} << true << true;
    // The b after the SE must not arrive: once the limit is passed the decoder has failed and
    // delivers no more data, however the stream is cut. The inSub value of this row is not
    // compared.
    QByteArray huge = B({'a', kIac, kSb, kComPort, 0});
    huge += QByteArray(TelnetDecoder::kMaxSubnegotiation + 10, 's');
    huge += B({kIac, kSe, 'b'});
    QTest::newRow("oversized subnegotiation") << huge << QByteArray("a") << L{} << false << false;
}

void NetTelnetCodecTest::decodes()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QList<TelnetEvent>, events);
    QFETCH(bool, ok);
    QFETCH(bool, inSub);
    // QVERIFY2 returns from the lambda alone, not from the test, so the loop below has to ask for
    // a failure itself.
    auto check = [&](const Result& r, const QByteArray& how) {
        QVERIFY2(r.data == data, how.constData());
        QVERIFY2(r.events == events, how.constData());
        QVERIFY2(r.ok == ok, how.constData());
        // After a failure it is left open whether the decoder still counts as inside a
        // subnegotiation.
        if (ok)
            QVERIFY2(r.inSub == inSub, how.constData());
    };
    check(Decode({stream}), "whole");
    // Both parts are never empty: the 7 bytes of the plain row give the splits 1 to 6.
    for (qsizetype at = 1; at < stream.size(); ++at) {
        check(Decode({stream.left(at), stream.mid(at)}), "split at " + QByteArray::number(at));
        if (QTest::currentTestFailed())
            return;
    }
    QList<QByteArray> bytes;
    for (const char c : stream)
        bytes << QByteArray(1, c);
    check(Decode(bytes), "byte by byte");
}

// The encoders run here, while the table is built; encodes() just compares. The expected side
// spells out the option and command numbers, so a wrong constant in the codec shows.
void NetTelnetCodecTest::encodes_data()
{
    QTest::addColumn<QByteArray>("got");
    QTest::addColumn<QByteArray>("want");
    QTest::newRow("data without 0xFF unchanged") << TelnetEscape("abc") << QByteArray("abc");
    QTest::newRow("0xFF doubled") << TelnetEscape(B({1, 0xFF, 2, 0xFF, 0xFF}))
                                  << B({1, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0xFF, 0xFF});
    QTest::newRow("WILL COM-PORT-OPTION") << TelnetCommand(kWill, kComPort) << B({kIac, kWill, 44});
    // The rate goes out as four bytes, highest first: 115200 is 0x0001C200, so 00 01 C2 00.
    QTest::newRow("SET-BAUDRATE 115200") << ComPortBaud(115200)
                                         << B({kIac, kSb, 44, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe});
    // The value is 00 00 FF FF; each FF is doubled, making six bytes between the command and the
    // closing IAC SE.
    QTest::newRow("SET-BAUDRATE with 0xFF escaped")
        << ComPortBaud(0x0000FFFF) << B({kIac, kSb, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe});
    QTest::newRow("SET-DATASIZE 7") << ComPortCommand(kSetDataSize, 7) << B({kIac, kSb, 44, 2, 7, kIac, kSe});
    QTest::newRow("SET-PARITY even") << ComPortCommand(kSetParity, 3) << B({kIac, kSb, 44, 3, 3, kIac, kSe});
    QTest::newRow("SET-STOPSIZE 2") << ComPortCommand(kSetStopSize, 2) << B({kIac, kSb, 44, 4, 2, kIac, kSe});
    QTest::newRow("SET-CONTROL DTR off") << ComPortCommand(kSetControl, kControlDtrOff)
                                         << B({kIac, kSb, 44, 5, 9, kIac, kSe});
    QTest::newRow("SET-CONTROL break on") << ComPortCommand(kSetControl, kControlBreakOn)
                                          << B({kIac, kSb, 44, 5, 5, kIac, kSe});
    // The one-byte values are escaped as well: the mask 0xFF goes out twice.
    QTest::newRow("SET-MODEMSTATE-MASK") << ComPortCommand(kSetModemStateMask, 0xFF)
                                         << B({kIac, kSb, 44, 11, 0xFF, 0xFF, kIac, kSe});
}

void NetTelnetCodecTest::encodes()
{
    QFETCH(QByteArray, got);
    QFETCH(QByteArray, want);
    // Spaced hex makes a differing byte easy to find in the failure message.
    QCOMPARE(got.toHex(' '), want.toHex(' '));
}

QTEST_GUILESS_MAIN(NetTelnetCodecTest)
#include "net_telnetcodec.moc"
