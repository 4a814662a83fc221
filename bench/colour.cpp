#include "colour.h"

#include "results.h"

namespace bench {

void AppendColourStart(uint64_t seq, std::string& out)
{
    // The forms a board's log uses: the eight colours, bold ones, 256
    // colours and now and then an RGB one.
    static const char* const kStarts[] = {
        "\x1b[32m", "\x1b[33m", "\x1b[1;31m", "\x1b[36m", "\x1b[38;5;208m", "\x1b[0;37m",
        "\x1b[35m", "\x1b[38;2;120;160;255m", "\x1b[1;34m", "\x1b[m",
    };
    out.append(kStarts[seq % (sizeof kStarts / sizeof kStarts[0])]);
}

namespace {

std::string Title(const Plan& plan) { return "flood text colour " + std::to_string(plan.bigMiB) + " MiB"; }

} // namespace

void AddColourFloods(std::vector<Case>& cases, const Plan& plan)
{
    const std::string plain = Title(plan);
    const std::string bytes = std::to_string(int64_t(plan.bigMiB) << 20);
    // A flood's wall time varies by a tenth from run to run: the two take
    // turns and run as often as the capture's pair.
    Case off;
    off.title = plain;
    off.args = {"flood", "text", "colour", bytes};
    off.timeoutS = 240;
    off.runs = plan.comparedRuns;
    off.inTurnsWith = plain + ", colours";
    Case on = off;
    on.title = plain + ", colours";
    on.args.push_back("colours");
    on.inTurnsWith = plain;
    // Everything the area draws around the text at once: the gutter of
    // arrival times, event marks and the colours.
    Case all = off;
    all.title = plain + ", gutter, marks and colours";
    all.args.push_back("all");
    all.inTurnsWith.clear();
    cases.push_back(off);
    cases.push_back(on);
    cases.push_back(all);
}

bool ColourGoal(const std::vector<Case>& cases, const std::string& big, std::string* measured, bool* pass,
                const char* which)
{
    const std::string plain = "flood text colour " + big;
    const Case* with = FindRan(cases, plain + which);
    const Case* without = FindRan(cases, plain);
    if (!with || !without)
        return false;
    const double share = without->Num("mib_s") > 0 ? with->Num("mib_s") / without->Num("mib_s") : 0;
    *pass = with->Ok() && without->Ok() && share >= 0.9;
    *measured = Fmt(100 * share, 0) + " %" + (with->Ok() ? "" : " (not all shown)");
    return true;
}

} // namespace bench
