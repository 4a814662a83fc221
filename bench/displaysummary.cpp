/*
 * Turns the values of finished display runs into Markdown tables on standard output and into
 * pass-or-miss goals. Both entry points read a run's map of strings through the same two lookups,
 * which give a substitute for a missing key, so a run with few values still fills its cells. The
 * main table comes first, and the tables of CPU by process, of the reader's share and by thread
 * follow only if some run carries cpu_sum_s. The goals are computed apart from the tables and
 * handed back to the caller, so neither entry point needs the other to have run.
 */
#include "displaysummary.h"

#include "results.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace bench {

namespace {

// A missing key gives "-", which serves as an empty table cell and also fails comparisons with
// "ok", "yes" or "on".
std::string Get(const DisplayRun& r, const std::string& k)
{
    auto it = r.values.find(k);
    return it == r.values.end() ? std::string("-") : it->second;
}

// The fallback stands in for a missing key only. A value that is there but does not start with a
// number goes through atof and reads as 0.
double Num(const DisplayRun& r, const std::string& k, double fallback = -1)
{
    auto it = r.values.find(k);
    return it == r.values.end() ? fallback : std::atof(it->second.c_str());
}

// Both fields must be "ok": a run that finished but whose shown text did not check out does not
// count, nor does one that lacks either field.
bool Ran(const DisplayRun& r) { return Get(r, "status") == "ok" && Get(r, "check") == "ok"; }

std::string Signed(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.1f", v);
    return buf;
}

// Where the CPU went during the flood, process by process, against what two
// cores give in the same wall time.
void PrintCpuByProcess(const std::vector<DisplayRun>& runs)
{
    // The first of each pair is the middle of a key, so "main" is looked up as cpu_main_s; the
    // second is the column's heading. Heading, alignment row and cells all walk this array, so a
    // role added here gets its column in all three.
    static const std::pair<const char*, const char*> kRoles[] = {
        {"main", "dialog: main thread"}, {"threads", "dialog: other threads"}, {"peer", "peer"},
        {"xserver", "X server"}, {"bus", "session bus"}, {"a11y_launcher", "a11y launcher"},
        {"a11y_bus", "a11y bus"}, {"registry", "registry"}, {"reader", "reader"}, {"case", "case"},
        {"other", "other"}};
    std::printf("\n#### CPU s during the flood, by process (on-CPU time of every thread, user and "
                "system, from the go to done; same runs as above)\n\n| case | wall s | 2 x wall s |");
    for (const auto& role : kRoles)
        std::printf(" %s |", role.second);
    // The alignment row is built in three pieces that must match the heading: three columns before
    // the roles, one for each role, three after them.
    std::printf(" sum | sum / (2 x wall) | kernel workers, whole machine (not in the sum) |\n|---|---:|---:|");
    for (size_t i = 0; i < std::size(kRoles); ++i)
        std::printf("---:|");
    std::printf("---:|---:|---:|\n");
    for (const DisplayRun& r : runs) {
        // Without the sum the run has no CPU measurements by process, and its row is left out.
        if (!r.values.count("cpu_sum_s"))
            continue;
        const double wall = Num(r, "wall_s");
        std::printf("| %s | %s | %s |", r.title.c_str(), Fmt(wall, 3).c_str(), Fmt(2 * wall, 3).c_str());
        // A role that the run has no value for prints as 0, unlike the sum and the kernel workers,
        // which fall back to -1.
        for (const auto& role : kRoles)
            std::printf(" %s |", Fmt(Num(r, std::string("cpu_") + role.first + "_s", 0), 3).c_str());
        // The share sets the sum against two cores busy for the whole wall time: 3 CPU seconds in
        // 2 s of wall time are 100 * 3 / 4 = 75 %. A missing or zero wall time gives "-" and
        // avoids the division. The temporary strings behind the c_str() calls live until the
        // printf is done.
        std::printf(" %s | %s | %s |\n", Fmt(Num(r, "cpu_sum_s"), 3).c_str(),
                    wall > 0 ? (Fmt(100 * Num(r, "cpu_sum_s") / (2 * wall), 0) + " %").c_str() : "-",
                    Fmt(Num(r, "cpu_kworkers_s"), 3).c_str());
    }
}

// The reader may still be taking in the last inserts when the area is done.
void PrintReaderShare(const std::vector<DisplayRun>& runs)
{
    std::printf("\n#### With the reader: its share until it had all of the text\n\n"
                "| case | last insert read, ms after done | reader CPU s, from the go until the area was "
                "checked | a11y bus CPU s, same | registry CPU s, same |\n|---|---:|---:|---:|---:|\n");
    for (const DisplayRun& r : runs) {
        if (Get(r, "reader") != "yes" || !r.values.count("cpu_sum_s"))
            continue;
        // Both times are in nanoseconds, and 0 means not known. ReaderFields writes "-" for a
        // field that the client did not report, and that reads as 0 here too. With done at 5.00e9
        // and the last insert at 5.25e9 the cell shows "+250.0"; a negative value means the reader
        // had everything before the flood was done.
        const double last = Num(r, "last_insert_ns", 0), done = Num(r, "done_ns", 0);
        std::printf("| %s | %s | %s | %s | %s |\n", r.title.c_str(),
                    last > 0 && done > 0 ? Signed((last - done) / 1e6).c_str() : "-",
                    Fmt(Num(r, "cpu_all_reader_s"), 3).c_str(), Fmt(Num(r, "cpu_all_a11y_bus_s"), 3).c_str(),
                    Fmt(Num(r, "cpu_all_registry_s"), 3).c_str());
    }
}

// The dialog's other threads by name: every name any run had.
void PrintThreads(const std::vector<DisplayRun>& runs)
{
    // Names are kept in the order they are first met, once each, so that all rows share one set of
    // columns though the runs may have had different threads.
    std::vector<std::string> names;
    for (const DisplayRun& r : runs)
        for (const auto& [key, value] : r.values)
            if (key.compare(0, 11, "cpu_thread_") == 0
                && std::find(names.begin(), names.end(), key) == names.end())
                names.push_back(key);
    if (names.empty())
        return;
    std::printf("\n#### The dialog's other threads, CPU s during the flood\n\n| case |");
    // Cuts the 11 characters of "cpu_thread_" and the last 2, the "_s": "cpu_thread_io_s" has 15
    // characters, so 15 - 13 = 2 remain and the heading is "io". Keys with this prefix must
    // therefore end in a suffix of two characters.
    for (const std::string& n : names)
        std::printf(" %s |", n.substr(11, n.size() - 13).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("---:|");
    std::printf("\n");
    for (const DisplayRun& r : runs) {
        if (!r.values.count("cpu_sum_s"))
            continue;
        std::printf("| %s |", r.title.c_str());
        // A thread that this run did not have counts as 0, which keeps the cells under their
        // headings.
        for (const std::string& n : names)
            std::printf(" %s |", Fmt(Num(r, n, 0), 3).c_str());
        std::printf("\n");
    }
}

// The tables of the runs that measured the stack's CPU.
void PrintStackTable(const std::vector<DisplayRun>& runs)
{
    // One run with the sum is enough to print the tables; the runs without it are passed over row
    // by row.
    const bool any = std::any_of(runs.begin(), runs.end(),
                                 [](const DisplayRun& r) { return r.values.count("cpu_sum_s") != 0; });
    if (!any)
        return;
    PrintCpuByProcess(runs);
    PrintReaderShare(runs);
    PrintThreads(runs);
}

} // namespace

// The values are printed as they come: no median is taken here, and floodRuns only goes into the
// heading's text.
void PrintDisplayTable(const std::vector<DisplayRun>& runs, int floodRuns)
{
    if (runs.empty())
        return;
    std::printf("\n### Floods on a real display (X server of their own; with a reader: an AT-SPI "
                "client registered for text changes and focus; median of %d runs, longest stall of "
                "all)\n\n", floodRuns);
    std::printf("| case | accessibility | wall s | process CPU s | main-thread CPU s | MiB/s "
                "| peak RSS growth B/B | longest stall ms | writer done s | area paints | counter paints "
                "| text events | focus events | reader's text | shown text |\n");
    // Heading, this alignment row and the row format below each have 15 columns; a change to one
    // needs the same change in the others.
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
    for (const DisplayRun& r : runs) {
        // A skipped run has nothing measured, so the reason takes the second cell and the bare
        // bars leave the others empty.
        if (Get(r, "status") == "skipped") {
            std::printf("| %s | skipped: %s |||||||||||||\n", r.title.c_str(), Get(r, "reason").c_str());
            continue;
        }
        // Event counts and the reader's verdict are printed as text, so a run without these fields
        // shows "-" and not a number. The last cell holds the result of the text check if the run
        // finished, and otherwise the status that tells why it did not.
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    r.title.c_str(), Get(r, "a11y").c_str(), Fmt(Num(r, "wall_s"), 3).c_str(),
                    Fmt(Num(r, "cpu_s"), 3).c_str(), Fmt(Num(r, "main_cpu_s"), 3).c_str(),
                    Fmt(Num(r, "mib_s"), 1).c_str(), Fmt(Num(r, "rss_per_byte"), 2).c_str(),
                    Fmt(Num(r, "stall_ms"), 1).c_str(), Fmt(Num(r, "writer_s"), 3).c_str(),
                    Fmt(Num(r, "area_paints"), 0).c_str(), Fmt(Num(r, "counter_paints"), 0).c_str(),
                    Get(r, "inserts").c_str(), Get(r, "focus").c_str(), Get(r, "reader_text").c_str(),
                    Get(r, "status") == "ok" ? Get(r, "check").c_str() : Get(r, "status").c_str());
    }
    PrintStackTable(runs);
}

// Gives one goal for each matching run with a reader, text before hex, then a single stall goal
// over the runs with and without a reader.
std::vector<DisplayGoal> DisplayGoals(const std::vector<DisplayRun>& runs)
{
    std::vector<DisplayGoal> goals;
    for (const char* mode : {"text", "hex"}) {
        // The rate a mode must reach in MiB/s; reaching it exactly is enough.
        const double need = std::string(mode) == "text" ? 40 : 30;
        for (const DisplayRun& r : runs) {
            // The blanks around the mode make it match as a whole word inside the title, so a
            // title that begins or ends with the mode is not found.
            if (r.title.find(std::string(" ") + mode + " ") == std::string::npos
                || Get(r, "reader") != "yes")
                continue;
            if (Get(r, "status") == "skipped") {
                goals.push_back({r.title, "skipped: " + Get(r, "reason"), ">= " + Fmt(need, 0) + " MiB/s",
                                 false});
                continue;
            }
            const bool active = Get(r, "a11y") == "on";
            const bool read = Get(r, "reader_text") == "ok";
            // Speed alone does not pass: a text run at 42 MiB/s still misses if accessibility was
            // not on or the reader's verdict is anything but "ok". The measured text names each of
            // these parts, so the table shows which one failed.
            goals.push_back({r.title + ": MiB/s, accessibility active, reader got all text",
                             Fmt(Num(r, "mib_s"), 1) + " MiB/s, " + (active ? "active" : "NOT active")
                                 + ", reader " + Get(r, "reader_text"),
                             ">= " + Fmt(need, 0) + " MiB/s, active, all text",
                             Ran(r) && active && read && Num(r, "mib_s") >= need});
        }
    }
    double worst = 0;
    std::string where;
    bool any = false, pass = true;
    for (const DisplayRun& r : runs) {
        if (Get(r, "status") == "skipped")
            continue;
        any = true;
        // A run that failed makes the goal miss, but its stall still takes part in the search for
        // the worst.
        pass = pass && Ran(r);
        // A missing stall reads as -1 and cannot win against the starting 0. Between equal stalls
        // the first run keeps its title.
        if (Num(r, "stall_ms") > worst) {
            worst = Num(r, "stall_ms");
            where = r.title;
        }
    }
    // If every run was skipped there is no stall to judge, and the goal is left out rather than
    // passed.
    if (any)
        goals.push_back({"real display: longest event-loop stall, every byte shown",
                         Fmt(worst, 1) + " ms (" + where + ")", "<= 50 ms, shown text ok",
                         pass && worst <= 50});
    return goals;
}

} // namespace bench
