/*
 * Times the find window on a large receive area and adds the search cases, their table and their
 * goals. SearchArea fills the dialog's text directly, then sets words in the find box and runs the
 * event loop until the session reports a match or a total. It knows where the one panic line lies
 * and how many lines it added, so it can check the answers as well as time them. OpenSearch sets
 * up the same window for cases measured elsewhere. Titles tie the parts together, as SearchGoals
 * finds its cases by them.
 */
#include "search.h"

#include "harness.h"
#include "results.h"

#include "findsession.h"
#include "findwindow.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

namespace bench {

namespace {

// Largest gap between ticks of a 1 ms timer in the dialog's thread.
class GapMeter : public QObject {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // A tick cannot arrive while the thread is busy, so the time a long step takes shows up as
        // the gap before the next tick. A block still going on is not in the maximum until that
        // tick has come.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const int64_t now = NowNs();
            m_max = std::max(m_max, now - m_last);
            m_last = now;
        });
        m_last = NowNs();
        m_timer.start();
    }
    double MaxMs() const { return double(m_max) / 1e6; }

private:
    QTimer m_timer;
    int64_t m_last = 0;
    int64_t m_max = 0;
};

// Opens the window through the menu command, then looks for it among the host's children; the
// result is null when there is none, and both callers check for that.
FindWindow* FindWindowOf(CtavoDlg& d)
{
    d.Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_FIND);
    return d.hostWidget()->findChild<FindWindow*>();
}

// Seconds from now until done(), the event loop running; -1 after 60 s.
double Until(const std::function<bool()>& done, int64_t t0)
{
    // The limit is for this wait alone, while the time returned runs from the caller's t0. Two
    // waits in a row with the same t0 thus both count from the same start.
    if (!WaitUntil(done, 60000))
        return -1;
    return double(NowNs() - t0) / 1e9;
}

} // namespace

int SearchArea(int argc, char** argv, long long bytes)
{
    QApplication app(argc, argv);
    InstallResources();
    RegisterSerialControl();
    auto dlg = std::make_unique<CtavoDlg>();
    if (!dlg->Create()) {
        std::printf("RESULT status=no-dialog\n");
        return 1;
    }
    QWidget* host = dlg->hostWidget();
    WaitUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); }, 5000);

    // Straight into the member, a block of lines at a time, then shown at
    // once: the receive path is not what is measured here.
    std::string block;
    long long perBlock = 0;
    // Stopping 64 bytes short leaves room for one more line, so a block stays under 1 MiB.
    for (int i = 0; block.size() < (1u << 20) - 64; ++i, ++perBlock) {
        char line[64];
        std::snprintf(line, sizeof line, "[%08d] I/can0: bus frame ok v0=%d\r\n", i, i % 977);
        block += line;
    }
    const std::string panic = "[99999999] E/pwr: kernel panic in brown-out\r\n";
    long long lines = 0;
    long long panicAt = -1;
    for (long long done = 0; done < bytes;) {
        // The panic line goes in once, at the first block boundary within the last 8 MiB, or at
        // the very start of a smaller area. The word is 25 characters into its line, so with done
        // at 1000 panicAt is 1025. The text is Latin-1, one unit for each byte, so this byte count
        // can be compared with selectionStart.
        if (panicAt < 0 && done >= bytes - (8ll << 20)) {
            panicAt = done + (long long)panic.find("panic");
            dlg->m_strReceive.AppendLatin1(panic.data(), qsizetype(panic.size()));
            done += (long long)panic.size();
        }
        dlg->m_strReceive.AppendLatin1(block.data(), qsizetype(block.size()));
        done += (long long)block.size();
        // The panic line is left out of the count because it has no "bus" in it; the totals are
        // compared with this number.
        lines += perBlock;
    }
    dlg->UpdateData(false);
    Idle(200);
    fw::TextControl* area = fw::TextControlOf(dlg->m_editReceive.widget());
    auto* log = area ? qobject_cast<fw::LogArea*>(area->widget()) : nullptr;
    FindWindow* w = FindWindowOf(*dlg);
    if (!log || !w) {
        std::printf("RESULT status=no-window\n");
        return 1;
    }
    FindSession* session = w->session();
    Idle(100);

    // Made only after the area is filled and shown, so the stall covers the searches and not the
    // filling.
    GapMeter gaps;
    // The word near the end, from the start of the area.
    int64_t t0 = NowNs();
    w->box()->setText(QStringLiteral("panic"));
    session->findNext();
    // A selection anywhere else does not end the wait, so a wrong match shows up as a timeout.
    const double firstS = Until([&] { return log->hasSelection() && log->selectionStart() == panicAt; }, t0);
    // A total of 0 or more is taken as a finished count. Its time includes the wait for the first
    // match, as t0 is the same.
    const double panicCountS = Until([&] { return session->total() >= 0; }, t0);
    const bool onePanic = session->total() == 1;
    // A word of every line, its case ignored and then counted.
    t0 = NowNs();
    w->box()->setText(QStringLiteral("BUS"));
    // This wait relies on setText having already dropped the previous total; if that were still in
    // place, the wait would end at once with the old count.
    const double countS = Until([&] { return session->total() >= 0; }, t0);
    const bool allLines = session->total() == lines;
    // The clock covers both changes, the new text and the ticked box, as one search.
    t0 = NowNs();
    w->box()->setText(QStringLiteral("bus"));
    w->findChild<QCheckBox*>()->setChecked(true);
    const double countCaseS = Until([&] { return session->total() >= 0; }, t0);
    const bool allLinesCase = session->total() == lines;
    const double stallMs = gaps.MaxMs();

    // The status tells only whether each wait ended in time; wrong totals are reported apart, in
    // check.
    const bool ok = firstS >= 0 && panicCountS >= 0 && countS >= 0 && countCaseS >= 0;
    std::printf("RESULT status=%s check=%s units=%lld lines=%lld first_s=%.3f panic_count_s=%.3f count_s=%.3f "
                "count_case_s=%.3f stall_ms=%.1f\n",
                ok ? "ok" : "timeout", onePanic && allLines && allLinesCase ? "ok" : "wrong-count",
                (long long)dlg->m_strReceive.GetLength(), lines, firstS, panicCountS, countS, countCaseS, stallMs);
    w->close();
    return 0;
}

void OpenSearch(CtavoDlg& d, const QString& word, int showAfterMs)
{
    FindWindow* w = FindWindowOf(d);
    if (!w)
        return;
    w->box()->setText(word);
    // The session is the timer's context object, so the call is dropped if the session is
    // destroyed before the delay is over.
    if (showAfterMs >= 0)
        QTimer::singleShot(showAfterMs, w->session(), &FindSession::findNext);
}

void AddSearchCases(std::vector<Case>& cases, const Plan& plan)
{
    auto add = [&](const std::string& title, std::vector<std::string> args, int timeoutS, int runs) {
        Case c;
        c.title = title;
        c.args = std::move(args);
        c.timeoutS = timeoutS;
        c.runs = runs;
        cases.push_back(std::move(c));
    };
    const long long size = plan.quick ? 256ll << 20 : 1ll << 30;
    add(std::string("search a ") + (plan.quick ? "256 MiB" : "1 GiB") + " area", {"search", std::to_string(size)},
        300, 1);
    // Against the cases without a search (floods take turns with their capture).
    const std::string big = std::to_string(plan.bigMiB) + " MiB";
    // SearchGoals builds this title and the paced one below again to look the cases up, so a
    // change of wording has to be made in both places.
    add("flood text log " + big + ", search", {"flood", "text", "log", std::to_string(int64_t(plan.bigMiB) << 20),
                                               "search"},
        240, plan.floodRuns);
    add("paced 11.5 KB/s text, search", {"paced", "text", "11520", Fmt(plan.pacedSeconds, 0), "search"},
        int(plan.pacedSeconds) + 120, 1);
}

void PrintSearchTable(const std::vector<Case>& cases)
{
    // Without a search case that ran, not even the heading is printed.
    bool any = false;
    for (const Case& c : cases)
        any = any || (c.ran && c.args[0] == "search");
    if (!any)
        return;
    std::printf("\n### Searching the receive area (filled straight into the member; the find window; "
                "lines of about 40 bytes, each with \"bus\")\n\n");
    std::printf("| case | text units | lines | first match near the end s | its count s | count of \"bus\", "
                "case ignored s | counted s | longest stall ms | counts |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    // A wait that timed out is reported as -1, which Fmt shows as "-".
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "search")
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                        Fmt(c.Num("units"), 0).c_str(), Fmt(c.Num("lines"), 0).c_str(),
                        Fmt(c.Num("first_s"), 3).c_str(), Fmt(c.Num("panic_count_s"), 3).c_str(),
                        Fmt(c.Num("count_s"), 3).c_str(), Fmt(c.Num("count_case_s"), 3).c_str(),
                        Fmt(c.Num("stall_ms"), 1).c_str(),
                        c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
}

std::vector<SearchGoal> SearchGoals(const std::vector<Case>& cases, const Plan& plan)
{
    std::vector<SearchGoal> goals;
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "search")
            continue;
        // "search a 1 GiB area" leaves "1 GiB area", so the titles must keep this prefix.
        const std::string area = c.title.substr(std::string("search a ").size());
        // A missing figure falls back to 1e9 and misses the goal. A timed-out one is -1 and would
        // pass the comparison, so the goal also asks for Ok().
        goals.push_back({"search of " + area + ": first match of a word near the end", Fmt(c.Num("first_s"), 3) + " s",
                         "<= 1 s", c.Ok() && c.Num("first_s", 1e9) <= 1});
        // The slower of the two counts is judged.
        const double count = std::max(c.Num("count_s", 1e9), c.Num("count_case_s", 1e9));
        goals.push_back({"search of " + area + ": count of a word of every line", Fmt(count, 3) + " s", "<= 3 s",
                         c.Ok() && count <= 3});
        goals.push_back({"search of " + area + ": longest stall", Fmt(c.Num("stall_ms"), 1) + " ms", "<= 50 ms",
                         c.Ok() && c.Num("stall_ms", 1e9) <= 50});
    }
    const std::string plain = "flood text log " + std::to_string(plan.bigMiB) + " MiB";
    const Case* with = FindRan(cases, plain + ", search");
    const Case* without = FindRan(cases, plain);
    if (with && without) {
        // 190 MiB/s against 200 gives 0.95, shown as "95 %". The goal is judged on the unrounded
        // share: 0.896 is shown as "90 %" and misses. A baseline of 0 gives a share of 0 instead
        // of a division by zero.
        const double share = without->Num("mib_s") > 0 ? with->Num("mib_s") / without->Num("mib_s") : 0;
        goals.push_back({"search running: throughput of the " + plain + " flood against none",
                         Fmt(100 * share, 0) + " %", ">= 90 %", with->Ok() && share >= 0.9});
    }
    const Case* paced = FindRan(cases, "paced 11.5 KB/s text, search");
    const Case* pacedPlain = FindRan(cases, "paced 11.5 KB/s text");
    if (paced && pacedPlain) {
        // The difference can fall below zero through noise, and Fmt would print that as "-", so
        // Signed is used.
        const double extra = paced->Num("main_cpu_pct") - pacedPlain->Num("main_cpu_pct");
        goals.push_back({"find window open, a match shown: main-thread CPU added at paced 11.5 KB/s text",
                         Signed(extra, 2) + " points", "<= 0.5 points",
                         paced->Ok() && paced->Str("lost") == "0" && extra <= 0.5});
    }
    return goals;
}

} // namespace bench
