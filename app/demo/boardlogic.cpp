#include "boardlogic.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo {

namespace {

using Clock = BoardClock;

constexpr std::size_t kCommandMax = 256;
constexpr std::size_t kFloodLine = 64;  // bytes per flood line, CR LF included
constexpr unsigned long kFloodMaxKiB = 1024 * 1024;
constexpr std::size_t kRefillBelow = 16 * 1024;

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Words separated by single spaces, without leading or trailing blanks.
std::string Normalised(const std::string& s)
{
    std::string out;
    bool gap = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

} // namespace

void BoardLogic::Opened()
{
    m_settling = true;
    m_settleAt = m_line.Now() + kSettle;
}

void BoardLogic::Closed()
{
    m_line.Discard();
    m_up = m_settling = false;
    m_out.clear();
    m_outPos = 0;
    m_floodLeft = 0;
    m_command.clear();
    m_afterCR = false;
    m_lastOut = '\n';
}

Clock::time_point BoardLogic::Next(Clock::time_point now, bool* wantWrite)
{
    UpdateCredit(now);
    Clock::time_point next = now + kReadingPeriod;
    auto earlier = [&next](Clock::time_point t) {
        if (t < next)
            next = t;
    };
    if (m_settling)
        earlier(m_settleAt);
    if (m_up)
        earlier(m_nextReading);
    if (!m_command.empty())
        earlier(m_commandAt);
    // A flood not yet refilled is output too: a line that took all that
    // was written (a pipe's blocking write) must not wait for the next
    // reading to go on.
    const bool pending = m_outPos < m_out.size() || m_floodLeft > 0;
    *wantWrite = pending;
    if (pending && m_paced && m_rate > 0 && m_credit < 1.0) {
        *wantWrite = false;  // the line is still busy with what it has
        earlier(now + std::chrono::microseconds(long(std::ceil((1.0 - m_credit) / m_rate * 1e6))));
    }
    return next;
}

void BoardLogic::Run()
{
    const Clock::time_point later = m_line.Now();
    if (m_settling && later >= m_settleAt)
        Greet(later);
    if (m_up && later >= m_nextReading) {
        // Readings wait while other output runs, so a dump or a flood
        // stays in one piece.
        if (m_outPos >= m_out.size() && m_floodLeft == 0)
            Reading();
        m_nextReading += kReadingPeriod;
        if (m_nextReading <= later)
            m_nextReading = later + kReadingPeriod;
    }
    if (!m_command.empty() && later >= m_commandAt)
        EndCommand();
    Refill();
    Flush();
}

void BoardLogic::Greet(Clock::time_point now)
{
    m_line.Discard();
    m_settling = false;
    m_up = true;
    m_nextReading = now + kReadingPeriod;
    const LineParams line = m_line.Settings();
    char text[160];
    std::snprintf(text, sizeof text, "Lumeo demo board ready, %d %d%c%d, LED %s. Type help.", line.baud,
                  line.dataBits, line.parity, line.stopBits, m_led ? "on" : "off");
    Say(text);
}

void BoardLogic::Reading()
{
    ++m_count;
    // A slow drift with a little noise, as a sensor on a desk shows.
    m_seed = m_seed * 1103515245u + 12345u;
    const double noise = double((m_seed >> 16) % 21) / 100.0 - 0.1;
    const double temp = 23.5 + 1.5 * std::sin(double(m_count) / 30.0) + noise;
    char text[80];
    std::snprintf(text, sizeof text, "count=%lu temp=%.1f C", m_count, temp);
    Say(text);
}

void BoardLogic::Received(const char* bytes, std::size_t n)
{
    Emit(std::string(bytes, n));
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\n' && m_afterCR) {  // CR LF ends one command
            m_afterCR = false;
            continue;
        }
        m_afterCR = c == '\r';
        if (c == '\r' || c == '\n') {
            EndCommand();
        } else if (c == '\b' || c == 0x7f) {
            if (!m_command.empty())
                m_command.pop_back();
        } else if (m_command.size() < kCommandMax) {
            m_command += c;
        }
    }
    m_commandAt = m_line.Now() + kCommandIdle;
}

void BoardLogic::EndCommand()
{
    const std::string raw = Normalised(m_command);
    m_command.clear();
    const std::string cmd = Lower(raw);
    if (cmd.empty())
        return;
    if (cmd == "help") {
        Help();
    } else if (cmd == "led on" || cmd == "led off") {
        m_led = cmd == "led on";
        Say(m_led ? "LED on" : "LED off");
    } else if (cmd == "led") {
        Say(m_led ? "LED is on" : "LED is off");
    } else if (cmd == "dump") {
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[std::size_t(b)] = char(b);
        StartLine();
        Emit(all);
    } else if (cmd == "colours") {
        Colours();
    } else if (cmd == "flood" || cmd.rfind("flood ", 0) == 0) {
        Flood(cmd.substr(5));
    } else {
        std::string shown;
        for (char c : raw)
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
        Say("unknown command: " + shown + " (type help)");
    }
}

void BoardLogic::Help()
{
    Say("commands:\r\n"
        "  help      this list\r\n"
        "  led on    switch the LED on\r\n"
        "  led off   switch the LED off\r\n"
        "  led       tell whether the LED is on\r\n"
        "  dump      send the 256 byte values 0x00 to 0xFF\r\n"
        "  colours   a few log lines coloured by escape sequences\r\n"
        "  flood N   send N KiB of log lines as fast as the line takes them");
}

// Log lines as firmware colours them: levels in colour, a bold word, a
// 256-colour and an RGB one, each line reset at its end.
void BoardLogic::Colours()
{
    Say("\x1b[0;32mI (1200) boot: ready\x1b[0m\r\n"
        "\x1b[0;33mW (1300) wifi: weak signal, rssi -82\x1b[0m\r\n"
        "\x1b[0;31mE (1400) i2c: \x1b[1mtimeout\x1b[22m on bus 1\x1b[0m\r\n"
        "\x1b[38;5;208mD (1500) adc: 256-colour orange\x1b[0m\r\n"
        "\x1b[38;2;0;120;215mD (1600) adc: RGB blue\x1b[0m");
}

void BoardLogic::Flood(const std::string& arg)
{
    const std::string n = Normalised(arg);
    char* end = nullptr;
    errno = 0;
    const unsigned long kib = n.empty() || n[0] == '-' ? 0 : std::strtoul(n.c_str(), &end, 10);
    if (kib == 0 || kib > kFloodMaxKiB || errno != 0 || !end || *end != '\0') {
        char text[96];
        std::snprintf(text, sizeof text, "usage: flood N (N KiB, 1 to %lu)", kFloodMaxKiB);
        Say(text);
        return;
    }
    StartLine();
    m_floodTotal = kib * (1024 / kFloodLine);
    m_floodLeft = m_floodTotal;
}

// Flood lines are made as the line takes them, not all at once.
void BoardLogic::Refill()
{
    if (m_floodLeft == 0 || m_out.size() - m_outPos >= kRefillBelow)
        return;
    Compact();
    StartLine();  // an echo may have come in between
    while (m_floodLeft > 0 && m_out.size() - m_outPos < 4 * kRefillBelow) {
        const unsigned long number = m_floodTotal - m_floodLeft + 1;
        char line[kFloodLine + 1];
        int used = std::snprintf(line, sizeof line, "flood %08lu/%08lu ", number, m_floodTotal);
        for (std::size_t i = std::size_t(used); i < kFloodLine - 2; ++i)
            line[i] = char('a' + (number + i) % 26);
        line[kFloodLine - 2] = '\r';
        line[kFloodLine - 1] = '\n';
        m_out.append(line, kFloodLine);
        --m_floodLeft;
    }
    m_lastOut = '\n';
}

void BoardLogic::StartLine()
{
    if (m_lastOut == '\r')
        Emit("\n");  // after an echoed CR, LF completes the break
    else if (m_lastOut != '\n')
        Emit("\r\n");
}

void BoardLogic::Say(const std::string& text)
{
    StartLine();
    Emit(text + "\r\n");
}

void BoardLogic::Emit(const std::string& bytes)
{
    if (bytes.empty())
        return;
    m_out += bytes;
    m_lastOut = bytes.back();
}

void BoardLogic::Compact()
{
    if (m_outPos > 0) {
        m_out.erase(0, m_outPos);
        m_outPos = 0;
    }
}

void BoardLogic::UpdateCredit(Clock::time_point now)
{
    if (!m_paced)
        return;
    const LineParams line = m_line.Settings();
    m_rate = line.baud > 0 ? double(line.baud) / line.BitsPerByte() : 0.0;
    const double seconds = std::chrono::duration<double>(now - m_creditAt).count();
    m_creditAt = now;
    // At most 20 ms of the line's bytes at once, as a UART's FIFO would.
    const double burst = m_rate / 50.0 < 1.0 ? 1.0 : m_rate / 50.0;
    m_credit += seconds * m_rate;
    if (m_credit > burst)
        m_credit = burst;
}

// Writes what the line takes now.
void BoardLogic::Flush()
{
    while (m_outPos < m_out.size()) {
        std::size_t chunk = m_out.size() - m_outPos;
        if (m_paced && m_rate > 0) {
            if (m_credit < 1.0)
                break;
            if (double(chunk) > m_credit)
                chunk = std::size_t(m_credit);
        }
        const long n = m_line.Write(m_out.data() + m_outPos, chunk);
        if (n > 0) {
            m_outPos += std::size_t(n);
            if (m_paced)
                m_credit -= double(n);
            continue;
        }
        if (n < 0)
            Closed();
        break;
    }
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    }
}

} // namespace demo
