#include "display.h"
#include "results.h"
#include "spawn.h"
#include "stackmeter.h"
#include "xsession.h"

#include "textcontrol.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace bench {

namespace {

// Set by the display case for its flood child.
constexpr const char* kHoldVar = "LUMEO_BENCH_HOLD";
constexpr const char* kReaderVar = "LUMEO_BENCH_READER";
constexpr int kTailUnits = 4096;   // the client reads this much back at the end

void Skip(const std::string& why)
{
    std::fprintf(stderr, "display case skipped: %s\n", why.c_str());
    std::string reason = why;
    std::replace(reason.begin(), reason.end(), ' ', '_');
    std::printf("RESULT status=skipped reason=%s\n", reason.c_str());
    std::fflush(stdout);
}

// LUMEO_BENCH_WRAP, split at blanks: a profiler to run the flood under.
std::vector<std::string> Wrapper()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("LUMEO_BENCH_WRAP")) {
        std::string word;
        for (const char* c = w;; ++c) {
            if (*c == ' ' || *c == 0) {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
                if (*c == 0)
                    break;
            } else {
                word += *c;
            }
        }
    }
    return words;
}

std::string Md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

} // namespace

bool AwaitReader()
{
    if (!std::getenv(kReaderVar))
        return true;
    QElapsedTimer t;
    t.start();
    while (!QAccessible::isActive() && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // The bridge asks the registry for the client's events as it starts.
    QEventLoop settle;
    QElapsedTimer s;
    s.start();
    while (s.elapsed() < 300)
        settle.processEvents(QEventLoop::AllEvents, 10);
    return QAccessible::isActive();
}

void HoldForReader(fw::TextControl* area)
{
    if (!std::getenv(kHoldVar))
        return;
    const QString text = area->text();
    const QString tail = text.right(kTailUnits);
    std::printf("AREA length=%lld md5=%s tail_md5=%s\n", (long long)text.size(),
                Md5Hex(text.toUtf8()).c_str(), Md5Hex(tail.toUtf8()).c_str());
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buf[256];
        if (::read(0, buf, sizeof buf) <= 0)
            loop.quit();
    });
    loop.exec();
}

namespace {

// "ROLE=PID ..." of the processes the case started, for the flood's meter.
std::string KnownProcesses(const XSession& st, bool reader)
{
    std::string known = "case=" + std::to_string(getpid()) + " xserver=" + std::to_string(st.xserver.pid)
                        + " bus=" + std::to_string(st.bus.pid);
    if (reader)
        known += " reader=" + std::to_string(st.client.pid);
    return known;
}

// The ordinary flood case on the session's display, under the wrapper if any.
Spawned StartFlood(const XSession& st, const std::vector<std::string>& args, bool reader,
                   const std::string& known)
{
    Env floodEnv = st.env;
    floodEnv.push_back({"QT_QPA_PLATFORM", "xcb"});
    floodEnv.push_back({kHoldVar, "1"});
    if (reader)
        floodEnv.push_back({kReaderVar, "1"});
    floodEnv.push_back({kStackVar, known});
    std::vector<std::string> floodArgs = Wrapper();
    for (const std::string& a : {Exe(), std::string("--case"), std::string("flood"), args[1], args[2], args[3]})
        floodArgs.push_back(a);
    return Spawn(floodArgs, floodEnv, true, true);
}

// By the time the area has been checked the reader and the buses have
// long caught up: what they spent since the go is all the flood cost them.
std::string SpentSinceGo(const std::string& known, pid_t flood, const std::map<std::string, std::string>& result)
{
    std::string extra;
    for (const auto& [role, ns] : StackMeter(known, flood).Totals()) {
        const auto go = result.find("go_" + role + "_ns");
        if (go != result.end())
            extra += " cpu_all_" + role + "_s=" + std::to_string((double(ns) - std::atof(go->second.c_str())) / 1e9);
    }
    return extra;
}

// What the client saw inserted must be the area's text, unit for unit, at
// the offsets announced; and reading back must agree.
std::string ReaderVerdict(const std::map<std::string, std::string>& seen,
                          const std::map<std::string, std::string>& area)
{
    auto get = [&seen](const char* k) {
        auto it = seen.find(k);
        return it == seen.end() ? std::string("-") : it->second;
    };
    std::string verdict = "ok";
    if (seen.empty())
        verdict = "no-report";
    else if (get("length") != area.at("length"))
        verdict = "length-" + get("length") + "-of-" + area.at("length");
    else if (get("md5") != area.at("md5"))
        verdict = "inserted-text-differs";
    else if (get("bad_offsets") != "0")
        verdict = "offsets-wrong";
    else if (get("read_count") != area.at("length"))
        verdict = "read-count-" + get("read_count");
    else if (get("tail_md5") != area.at("tail_md5"))
        verdict = "read-tail-differs";
    return verdict;
}

// Asks the client for its report on the area's text: what it counted, and
// whether it had all of the text.
std::string ReaderFields(XSession& st, const std::map<std::string, std::string>& area)
{
    std::string extra;
    const std::string ask = "done " + area.at("length") + "\n";
    if (::write(st.client.in, ask.data(), ask.size()) != ssize_t(ask.size()))
        std::fprintf(stderr, "could not ask the client\n");
    const auto seen = Fields(AwaitLine(st.client.out, st.clientBuffer, "REPORT", 150));
    auto get = [&seen](const char* k) {
        auto it = seen.find(k);
        return it == seen.end() ? std::string("-") : it->second;
    };
    for (const char* k : {"inserts", "deletes", "other_text", "focus", "max_insert", "bad_offsets",
                          "last_insert_ns"})
        extra += std::string(" ") + k + "=" + get(k);
    extra += " reader_text=" + ReaderVerdict(seen, area);
    return extra;
}

} // namespace

int Display(int, char**, const std::vector<std::string>& args)
{
    if (args.size() != 5 || (args[4] != "reader" && args[4] != "plain")) {
        std::printf("RESULT status=error\n");
        return 1;
    }
    const bool reader = args[4] == "reader";
    XSession st;
    if (const std::string why = StartXSession(reader, &st); !why.empty()) {
        Skip(why);
        return 0;
    }

    const std::string known = KnownProcesses(st, reader);
    st.flood = StartFlood(st, args, reader, known);
    if (st.flood.pid < 0) {
        Skip("the flood could not be started");
        return 0;
    }
    std::string buffer;
    const std::string result = AwaitLine(st.flood.out, buffer, "RESULT", 280);
    if (result.empty()) {
        std::printf("RESULT status=error display=%s\n", st.display.c_str());
        return 1;
    }
    const auto flood = Fields(result);
    std::string extra = " display=xcb reader=" + std::string(reader ? "yes" : "no");
    const std::string areaLine = flood.count("status") && flood.at("status") == "ok"
                                     ? AwaitLine(st.flood.out, buffer, "AREA", 60) : std::string();
    const auto area = Fields(areaLine);
    if (!areaLine.empty())
        extra += SpentSinceGo(known, st.flood.pid, flood);
    if (reader && !areaLine.empty())
        extra += ReaderFields(st, area);
    std::printf("%s%s\n", result.c_str(), extra.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace bench
