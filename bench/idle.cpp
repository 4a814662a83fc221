#include "idle.h"

#include "harness.h"

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

namespace {

// The times this thread gave up the CPU of its own accord: each one is a
// sleep in the event loop that something ended.
long long VoluntarySwitches()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", long(syscall(SYS_gettid)));
    return StatusField(path, "voluntary_ctxt_switches: %lld");
}

} // namespace

int IdleCase(int argc, char** argv, const char* where, double seconds)
{
    const bool send = std::strcmp(where, "send") == 0;
    const bool timed = std::strcmp(where, "timed") == 0;
    if (!send && !timed && std::strcmp(where, "button") != 0)
        return Fail(std::string("unknown focus ") + where);
    PeerJob job;
    job.op = PeerJob::Op::Single;  // holds the line and sends nothing without a go
    Bench b;
    if (!b.Start(argc, argv, job, false))
        return Fail(b.error);
    Session& s = b.session;
    CtavoDlg& d = s.Dlg();
    if (timed) {
        s.Click(IDC_CHECK_TIMEDSEND);
        Idle(1100);
        s.Click(IDC_CHECK_TIMEDSEND);
    }
    QWidget* focus = d.GetDlgItem(send ? IDC_EDIT_SEND : IDC_BUTTON_OPENPORT)->widget();
    focus->activateWindow();
    focus->setFocus(Qt::OtherFocusReason);
    Idle(1000);  // whatever the focus change started settles
    if (!focus->hasFocus())
        return Fail("the focus did not go where it was asked");

    const long long v0 = VoluntarySwitches();
    const int64_t cpu0 = ThreadCpuNs();
    const int64_t t0 = NowNs();
    // One timer for the whole span: it adds a single wake-up.
    Idle(int(seconds * 1000));
    const int64_t t1 = NowNs();
    const int64_t cpu1 = ThreadCpuNs();
    const long long v1 = VoluntarySwitches();
    const double wall = double(t1 - t0) / 1e9;

    Result r;
    r.Add("status", v0 >= 0 && v1 >= 0 && d.m_ctrlComm.GetPortOpen() ? "ok" : "error");
    r.Add("seconds", wall);
    r.Add("wakeups", double(v1 - v0));
    r.Add("wakeups_per_s", double(v1 - v0) / wall);
    r.Add("main_cpu_pct", 100.0 * double(cpu1 - cpu0) / 1e9 / wall);
    r.Add("received", double(s.Received()));
    r.Print();
    return 0;
}

} // namespace bench
