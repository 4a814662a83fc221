/*
 * Brings up a virtual X server, a session bus on it and, on request, an accessibility client, in
 * that order because each needs what the one before reported. The display number and the bus
 * address each come back as a line on a pipe whose write end the child gets by number on its
 * command line. StartXSession fills the XSession as it goes, so after a failure half-way the
 * destructor still finds what had started.
 */
#include "xsession.h"

#include <QDir>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

// The interpreter that Debian's accessibility bindings are built for, else
// whichever comes first.
std::string Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The X server picks a free display and names it on a pipe. Empty when it
// came up, else what went wrong.
std::string StartXServer(XSession* s)
{
    int dpy[2];
    if (pipe2(dpy, O_CLOEXEC) != 0)
        return "no pipe";
    s->xserver = Spawn({"Xvfb", "-displayfd", std::to_string(dpy[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"},
                       {}, false, false, dpy[1]);
    ::close(dpy[1]);
    // The parent's copy of the write end has to be closed by now: a server that dies then leaves
    // the pipe at end of file instead of open with no writer left to speak.
    std::string buffer;
    std::string number = AwaitLine(dpy[0], buffer, "", 15);
    ::close(dpy[0]);
    // Digits alone pass, so "99" becomes the display ":99", while an empty line or stray text
    // counts as a failed start.
    if (s->xserver.pid < 0 || number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return "the X server (Xvfb) did not start";
    s->display = ":" + number;
    return {};
}

// The session bus names its address on a pipe. Empty when it came up, else
// what went wrong.
std::string StartBus(const Env& base, XSession* s, std::string* address)
{
    int addr[2];
    if (pipe2(addr, O_CLOEXEC) != 0)
        return "no pipe";
    s->bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--print-address=" + std::to_string(addr[1])},
                   base, false, false, addr[1], true);
    ::close(addr[1]);
    std::string buffer;
    *address = AwaitLine(addr[0], buffer, "", 15);
    ::close(addr[0]);
    if (s->bus.pid < 0 || address->empty())
        return "the session bus (dbus-daemon) did not start";
    return {};
}

} // namespace

XSession::~XSession()
{
    // The programs that use the display and the bus go first. Closing their input lets them finish
    // by themselves, and End is for one that Reap has not collected within its limit.
    if (flood.pid > 0) {
        if (flood.in >= 0)
            ::close(flood.in);
        if (!Reap(flood.pid, 10))
            End(flood.pid);
    }
    if (client.pid > 0) {
        if (client.in >= 0)
            ::close(client.in);
        if (!Reap(client.pid, 3))
            End(client.pid);
    }
    End(bus.pid, true);
    End(xserver.pid);
    for (int fd : {flood.out, client.out, bus.out, xserver.out})
        if (fd >= 0)
            ::close(fd);
    if (!runtimeDir.empty())
        QDir(QString::fromLocal8Bit(runtimeDir.c_str())).removeRecursively();
}

std::string StartXSession(bool reader, XSession* s)
{
    char dirTemplate[] = "/tmp/lumeo-display-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return "no temporary folder";
    // Stored before anything can fail, so that the destructor removes the folder on every later
    // return. mkdtemp makes it with mode 0700, as a runtime folder must be.
    s->runtimeDir = dirTemplate;

    if (std::string why = StartXServer(s); !why.empty())
        return why;
    const Env base = {{"DISPLAY", s->display}, {"XDG_RUNTIME_DIR", s->runtimeDir}};
    std::string address;
    if (std::string why = StartBus(base, s, &address); !why.empty())
        return why;
    s->env = base;
    s->env.push_back({"DBUS_SESSION_BUS_ADDRESS", address});
    s->env.push_back({"AT_SPI_BUS_ADDRESS", ""});

    if (reader) {
        // Whatever arrives after the READY line stays in clientBuffer, so later reads from the
        // client have to go on with that same buffer.
        s->client = Spawn({Python(), ExeDir() + "/display.py"}, s->env, true, true);
        if (s->client.pid < 0 || AwaitLine(s->client.out, s->clientBuffer, "READY", 30).empty())
            return "the accessibility client (python3-pyatspi, at-spi2-core) did not start";
    }
    return {};
}

} // namespace bench
