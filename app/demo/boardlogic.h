// What the simulated board says and answers, apart from the line it is on:
// it greets each time the port opens, prints a line of readings every
// second, echoes what it receives and answers a few commands (see
// Help()). Paced, it sends no faster than the line's settings allow. The
// line (a pty master, a pipe) is given as a BoardLine; the owner runs the
// logic from its own wait loop: Next() says until when it may wait,
// Received() and Closed() tell what came, Run() does what is due.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace demo {

using BoardClock = std::chrono::steady_clock;

// The settings of the line as the board sees them.
struct LineParams {
    int baud = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    int BitsPerByte() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
};

class BoardLine {
public:
    virtual ~BoardLine() = default;
    virtual LineParams Settings() = 0;
    // Hands over what the line takes now: the count taken, 0 when it
    // takes nothing now, -1 when it failed (the port is gone).
    virtual long Write(const char* bytes, std::size_t n) = 0;
    // Throws away what was sent and not yet read by the port's user.
    virtual void Discard() = 0;
    virtual BoardClock::time_point Now() = 0;
};

class BoardLogic {
public:
    BoardLogic(BoardLine& line, bool paced) : m_line(line), m_paced(paced), m_creditAt(line.Now()) {}

    // The port was opened: the open is greeted once it has lasted a moment
    // (a probe's open and close is not).
    void Opened();
    // Opened and not closed since.
    bool Open() const { return m_up || m_settling; }
    // The port closed: what waits is for nobody, and must not greet the
    // next user as stale bytes. A new open is greeted as a session of its own.
    void Closed();
    // Bytes the port's user sent.
    void Received(const char* bytes, std::size_t n);
    // Until when the owner may wait for the line, seen at `now`;
    // *wantWrite when output waits that the line may take now (wait for
    // room on the line too).
    BoardClock::time_point Next(BoardClock::time_point now, bool* wantWrite);
    // Does what is due: the greeting, a reading, a command's idle end, more
    // of a flood, and writes what the line takes.
    void Run();

    static constexpr std::chrono::milliseconds kSettle{100};  // an open must last this long to be greeted
    static constexpr std::chrono::milliseconds kReadingPeriod{1000};
    static constexpr std::chrono::milliseconds kCommandIdle{200};  // a command without CR or LF ends after this pause

private:
    void Greet(BoardClock::time_point now);
    void Reading();
    void EndCommand();
    void Help();
    void Colours();
    void Flood(const std::string& arg);
    void Refill();
    void StartLine();
    void Say(const std::string& text);
    void Emit(const std::string& bytes);
    void Compact();
    void UpdateCredit(BoardClock::time_point now);
    void Flush();

    BoardLine& m_line;
    const bool m_paced;

    bool m_up = false;        // greeted, readings running
    bool m_settling = false;  // opened, not yet greeted
    BoardClock::time_point m_settleAt;
    BoardClock::time_point m_nextReading;
    BoardClock::time_point m_commandAt;

    std::string m_out;
    std::size_t m_outPos = 0;
    char m_lastOut = '\n';  // the last byte sent, to start answers on a line of their own

    std::string m_command;
    bool m_afterCR = false;

    unsigned long m_floodLeft = 0;
    unsigned long m_floodTotal = 0;

    double m_rate = 0;  // bytes per second when paced
    double m_credit = 0;
    BoardClock::time_point m_creditAt;

    bool m_led = false;
    unsigned long m_count = 0;
    unsigned m_seed = 1;
};

} // namespace demo
