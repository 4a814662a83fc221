// The board's logic on a line of the test's own, with a clock the test
// moves: what any line the board runs on relies on (the settle before the
// greeting, the idle end of a command, pacing by the line's settings, a
// line that takes nothing now or fails), and the frames that carry the
// port's bytes and settings over a pipe.
#include "boardframes.h"
#include "boardlogic.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include <string>

namespace {

using namespace std::chrono_literals;

class FakeLine : public demo::BoardLine {
public:
    demo::LineParams Settings() override { return params; }
    long Write(const char* bytes, std::size_t n) override
    {
        if (fail)
            return -1;
        const std::size_t taken = n < room ? n : room;
        written.append(bytes, taken);
        room -= taken;
        return long(taken);
    }
    void Discard() override { ++discards; }
    demo::BoardClock::time_point Now() override { return now; }

    demo::LineParams params{19200, 8, 'N', 1};
    std::string written;
    std::size_t room = SIZE_MAX;
    bool fail = false;
    int discards = 0;
    demo::BoardClock::time_point now = demo::BoardClock::time_point() + 1h;
};

// Moves the clock in steps of `step` for `span`, running the board at each.
void RunFor(FakeLine& line, demo::BoardLogic& board, std::chrono::microseconds span,
            std::chrono::microseconds step = 1ms)
{
    const auto end = line.now + span;
    while (line.now < end) {
        bool wantWrite = false;
        board.Next(line.now, &wantWrite);
        board.Run();
        line.now += step;
    }
}

const std::string kGreeting = "Lumeo demo board ready, 19200 8N1, LED off. Type help.\r\n";

} // namespace

class DemoLogicTest : public QObject {
    Q_OBJECT
private slots:
    void greetsOnlyAnOpenThatLasts()
    {
        FakeLine line;
        line.params = {9600, 7, 'E', 2};
        demo::BoardLogic board(line, false);
        // A probe: opened and closed within the settle.
        board.Opened();
        RunFor(line, board, 99ms);
        board.Closed();
        RunFor(line, board, 200ms);
        QCOMPARE(line.written, std::string());
        QVERIFY(!board.Open());

        board.Opened();
        RunFor(line, board, 99ms);
        QCOMPARE(line.written, std::string());
        RunFor(line, board, 2ms);
        QCOMPARE(line.written, std::string("Lumeo demo board ready, 9600 7E2, LED off. Type help.\r\n"));
        QVERIFY(line.discards > 0);  // nothing stale before the greeting
        // A reading a second later.
        RunFor(line, board, 1000ms);
        QVERIFY(QByteArray::fromStdString(line.written).contains("\r\ncount=1 temp="));
    }

    void commandWithoutLineEndEndsAfterAPause()
    {
        FakeLine line;
        demo::BoardLogic board(line, false);
        board.Opened();
        RunFor(line, board, 101ms);
        QCOMPARE(line.written, kGreeting);
        line.written.clear();
        board.Received("led on", 6);
        RunFor(line, board, 199ms);
        QCOMPARE(line.written, std::string("led on"));  // the echo alone
        RunFor(line, board, 2ms);
        QCOMPARE(line.written, std::string("led on\r\nLED on\r\n"));
        // The next wait ends no later than the idle end of a command.
        board.Received("led", 3);
        bool wantWrite = false;
        QVERIFY(board.Next(line.now, &wantWrite) <= line.now + demo::BoardLogic::kCommandIdle);
    }

    void pacedSendsNoFasterThanTheLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<char>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::newRow("1200 8N1") << 1200 << 8 << 'N' << 1;  // 120 bytes a second
        QTest::newRow("2400 7E2") << 2400 << 7 << 'E' << 2;  // 218
        QTest::newRow("9600 8N1") << 9600 << 8 << 'N' << 1;  // 960
    }

    void pacedSendsNoFasterThanTheLine()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(char, parity);
        QFETCH(int, stopBits);
        FakeLine line;
        line.params = {baud, dataBits, parity, stopBits};
        demo::BoardLogic board(line, true);
        board.Opened();
        RunFor(line, board, 101ms, 100us);
        board.Received("flood 4\r\n", 9);  // far more than two seconds take
        line.written.clear();
        RunFor(line, board, 2s, 100us);
        const double perSecond = double(baud) / line.params.BitsPerByte();
        // Two seconds' worth, give or take the 20 ms a UART's FIFO holds.
        QVERIFY2(double(line.written.size()) <= 2 * perSecond + perSecond / 50 + 1,
                 qPrintable(QString::number(line.written.size())));
        QVERIFY2(double(line.written.size()) >= 2 * perSecond - perSecond / 50 - 1,
                 qPrintable(QString::number(line.written.size())));
    }

    void lineThatTakesNothingNowKeepsTheOutput()
    {
        FakeLine line;
        line.room = 10;
        demo::BoardLogic board(line, false);
        board.Opened();
        RunFor(line, board, 101ms);
        QCOMPARE(line.written, kGreeting.substr(0, 10));
        bool wantWrite = false;
        board.Next(line.now, &wantWrite);
        QVERIFY(wantWrite);  // the owner waits for room
        line.room = SIZE_MAX;
        board.Run();
        QCOMPARE(line.written, kGreeting);
    }

    // A line that takes all that is written at once (the pipe of the
    // Windows board) leaves nothing pending between the flood's refills:
    // the flood still goes on at once, without waiting for the clock.
    void floodGoesOnOnALineThatTakesEverything()
    {
        FakeLine line;
        demo::BoardLogic board(line, false);
        board.Opened();
        RunFor(line, board, 101ms);
        board.Received("flood 1024\r", 11);
        board.Run();
        int turns = 0;
        for (;; ++turns) {
            bool wantWrite = false;
            const auto next = board.Next(line.now, &wantWrite);
            if (!wantWrite) {
                QVERIFY(next > line.now);
                break;
            }
            board.Run();  // the clock stands still
            QVERIFY(turns < 100000);
        }
        QVERIFY2(line.written.size() >= kGreeting.size() + 1024 * 1024,
                 qPrintable(QString::number(line.written.size())));
        QVERIFY(line.written.find("flood 00016384/00016384") != std::string::npos);
    }

    void failedLineDropsTheSessionAndTheNextOpenIsGreeted()
    {
        FakeLine line;
        line.fail = true;
        demo::BoardLogic board(line, false);
        board.Opened();
        RunFor(line, board, 101ms);
        QVERIFY(!board.Open());
        line.fail = false;
        board.Opened();
        RunFor(line, board, 101ms);
        QCOMPARE(line.written, kGreeting);
    }

    void framesArriveWholeFromPiecesOfAnySize()
    {
        const std::string data(70000, 'x');
        const std::string stream = demo::frames::Frame(demo::frames::kData, "led on")
                                   + demo::frames::LineFrame({921600, 7, 'O', 2})
                                   + demo::frames::Frame(demo::frames::kData, data)
                                   + demo::frames::Frame(demo::frames::kData, std::string(1, '\0'));
        for (const std::size_t piece : {std::size_t(1), std::size_t(4), std::size_t(5), std::size_t(4096)}) {
            demo::frames::Reader reader;
            std::vector<std::pair<char, std::string>> got;
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
                char kind = 0;
                std::string payload;
                while (reader.Next(&kind, &payload))
                    got.emplace_back(kind, payload);
            }
            QCOMPARE(got.size(), std::size_t(4));
            QCOMPARE(got[0].first, char(demo::frames::kData));
            QCOMPARE(got[0].second, std::string("led on"));
            demo::LineParams line;
            QCOMPARE(got[1].first, char(demo::frames::kLine));
            QVERIFY(demo::frames::ReadLine(got[1].second, &line));
            QCOMPARE(line.baud, 921600);
            QCOMPARE(line.dataBits, 7);
            QCOMPARE(line.parity, 'O');
            QCOMPARE(line.stopBits, 2);
            QVERIFY(got[2].second == data);
            QCOMPARE(got[3].second, std::string(1, '\0'));
        }
    }
};

QTEST_MAIN(DemoLogicTest)
#include "demo_logic_test.moc"
