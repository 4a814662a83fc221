// The simulated board on Windows, which has no pseudo-terminals: started
// by the demo port at each open, it hears the port's user on its standard
// input (frames of bytes and of line settings, boardframes.h) and sends on
// its standard output. It ends when its input ends: the port was closed,
// or the program ended however it ended. What it says and answers is
// boardlogic.h's.
//
//   lumeo-demo-board [--paced]
//
// --paced sends no faster than the line settings the port's user has set.

#include "boardframes.h"
#include "boardlogic.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

// What the reading thread has brought from standard input.
struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::string bytes;
    bool ended = false;
};

void ReadInput(HANDLE in, Inbox* box)
{
    char buf[4096];
    for (;;) {
        DWORD got = 0;
        const bool ok = ::ReadFile(in, buf, sizeof buf, &got, nullptr);
        std::lock_guard<std::mutex> l(box->lock);
        if (!ok || got == 0) {
            box->ended = true;  // the writer closed its end, or is gone
            box->arrived.notify_one();
            return;
        }
        box->bytes.append(buf, got);
        box->arrived.notify_one();
    }
}

// Standard output as the board's line. A pipe holds no earlier session:
// each open has a board of its own, so there is nothing to discard.
class PipeLine : public demo::BoardLine {
public:
    explicit PipeLine(HANDLE out) : m_out(out) {}

    demo::LineParams Settings() override { return params; }

    long Write(const char* bytes, std::size_t n) override
    {
        std::size_t done = 0;
        while (done < n) {
            DWORD wrote = 0;
            if (!::WriteFile(m_out, bytes + done, DWORD(n - done), &wrote, nullptr)) {
                failed = true;
                return -1;
            }
            done += wrote;
        }
        return long(done);
    }

    void Discard() override {}
    demo::BoardClock::time_point Now() override { return demo::BoardClock::now(); }

    demo::LineParams params;
    bool failed = false;

private:
    const HANDLE m_out;
};

int Usage()
{
    std::fputs("用法：lumeo-demo-board [--paced]（由 lumeo --demo 启动，经标准输入输出通信）\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--paced")
            paced = true;
        else
            return Usage();
    }
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr || out == INVALID_HANDLE_VALUE)
        return Usage();

    // The reading thread stays in ReadFile until the process ends: what it
    // shares must outlive main.
    auto* box = new Inbox;
    std::thread(ReadInput, in, box).detach();

    PipeLine line(out);
    demo::BoardLogic logic(line, paced);
    demo::frames::Reader frames;
    logic.Opened();
    for (;;) {
        bool wantWrite = false;
        const demo::BoardClock::time_point next = logic.Next(line.Now(), &wantWrite);
        std::string got;
        bool ended = false;
        {
            std::unique_lock<std::mutex> l(box->lock);
            if (!wantWrite)
                box->arrived.wait_until(l, next, [box] { return !box->bytes.empty() || box->ended; });
            got.swap(box->bytes);
            ended = box->ended;
        }
        frames.Feed(got.data(), got.size());
        char kind = 0;
        std::string payload;
        while (frames.Next(&kind, &payload)) {
            if (kind == demo::frames::kData)
                logic.Received(payload.data(), payload.size());
            else if (kind == demo::frames::kLine)
                demo::frames::ReadLine(payload, &line.params);
        }
        if (ended)
            return 0;
        logic.Run();
        if (line.failed)
            return 0;  // nobody reads the board any more
    }
}
