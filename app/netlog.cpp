/*
 * Prints a message on standard error for each network port state change that
 * NetStateWorthTelling() accepts, given the previous state of the same URL.
 */
#include "netlog.h"

#include "netmessage.h"
#include "netstatus.h"

#include <QHash>
#include <QObject>

#include <cstdio>

void InstallNetworkLog()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    static QHash<QString, comm::NetState> told;
    QObject::connect(&comm::NetStatus(), &comm::NetStatusBoard::changed,
                     [](const QString& url, const comm::NetState& now) {
                         const comm::NetState before = told.value(url);
                         // Stored before the test, so the next change is compared with this state
                         // even when this one is not printed.
                         told.insert(url, now);
                         if (!comm::NetStateWorthTelling(before, now))
                             return;
                         std::fprintf(stderr, "lumeo: %s：%s\n", qPrintable(url),
                                      qPrintable(comm::NetStateText(now)));
                         std::fflush(stderr);
                     });
}
