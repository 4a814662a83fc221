// The far end of the line: a process of its own that holds the master of
// a pseudo-terminal and writes to it (or reads from it) on command, so
// that nothing it does runs in the dialog's process.
//
// It is forked before the toolkit starts any thread, so it is an ordinary
// single-threaded process. Its master is blocking: a write waits while
// the dialog's side falls behind, as a real sender under flow control.
#pragma once

#include "data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

int64_t NowNs();  // CLOCK_MONOTONIC, the same clock in every process

struct PeerJob {
    enum class Op {
        Flood,     // on go: write all bytes as fast as the pty takes them
        Single,    // on each go: note the time, write one byte
        Paced,     // on go: write chunks at a fixed rate for a while
        Arrivals,  // on go: note the arrival time of each byte read
    };
    Op op = Op::Flood;
    DataKind kind = DataKind::Log;
    size_t bytes = 0;          // Flood
    // Flood: generate block by block while writing, instead of all before
    // the go (a flood bigger than one wants to hold twice).
    bool stream = false;
    double bytesPerSecond = 0; // Paced
    size_t chunk = 256;        // Paced
    double seconds = 0;        // Paced
    size_t count = 0;          // Arrivals: how many bytes to wait for
};

// What the peer reports after Flood and Paced.
struct PeerReport {
    int64_t startNs = 0;
    int64_t endNs = 0;
    uint64_t written = 0;
    int64_t maxBehindNs = 0;  // Paced: how late a chunk went out at worst
};

class Peer {
public:
    Peer() = default;
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Opens a pty pair (slave raw), forks the peer with the master and
    // keeps the slave open here, so that the master never sees a hang-up
    // between the dialog's opens. False with *error on failure.
    bool Start(const PeerJob& job, std::string* error);
    const std::string& SlavePath() const { return m_slavePath; }

    // Blocks until the peer has its data ready.
    bool WaitReady(int timeoutMs);
    // One go: Flood, Paced and Arrivals start; Single writes its byte.
    bool Go();
    // The descriptor that becomes readable when the peer has reported.
    int ReportFd() const { return m_report; }
    bool Read(void* out, size_t n, int timeoutMs);
    bool ReadReport(PeerReport* r, int timeoutMs) { return Read(r, sizeof *r, timeoutMs); }
    // Arrivals: the times, after the peer sent them.
    bool ReadArrivals(std::vector<int64_t>* times, int timeoutMs);

    void Stop();

private:
    int m_slave = -1;
    int m_control = -1;
    int m_report = -1;
    pid_t m_pid = -1;
    std::string m_slavePath;
};

} // namespace bench
