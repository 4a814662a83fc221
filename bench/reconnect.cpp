/*
 * Measures how long a SerialControl takes to reopen its port once a lost device is back. Port 15
 * is mapped to a symbolic link. Each round points the link at one pseudo-terminal, opens the port,
 * hangs that terminal up, then points the link at a second one and times the wait until the port
 * is open. A round whose loss or return is not seen in time counts as missed and gives no sample.
 */
#include "reconnect.h"

#include "portmap.h"
#include "serialcontrol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

struct Board {
    int master = -1, slave = -1;
    QString path;
    Board()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
        // The slave stays closed here: a probe would take any other
        // process's descriptor for a holder.
        ::close(slave);
        slave = -1;
    }
    ~Board() { unplug(); }
    // Closing the master hangs up the slave side, which stands for pulling the cable. Setting
    // master to -1 lets the destructor run afterwards without closing the same number again, which
    // could by then belong to another descriptor.
    void unplug()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

// Lets the loop run until `done` or `ms` pass; false on time-out.
template <typename F>
bool Until(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ::usleep(200);
    }
    return true;
}

} // namespace

int Reconnect(int argc, char** argv, int tries)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    comm::SetPortPath(15, link);
    std::vector<double> ms;
    int missed = 0;
    for (int i = 0; i < tries; ++i) {
        auto first = std::make_unique<Board>();
        QFile::remove(link);
        QFile::link(first->path, link);
        SerialControl control;
        control.setCommPort(15);
        control.setSettings(QStringLiteral("115200,n,8,1"));
        control.setPortOpen(true);
        Board second;  // before the first goes: pty numbers are reused
        first->unplug();
        if (!Until([&] { return control.waitingForDevice(); }, 5000)) {
            ++missed;
            continue;
        }
        // Spread the return over the watcher's period, as a real one falls.
        ::usleep(useconds_t((i * 37) % comm::PortDevice::kWatchMs) * 1000);
        QElapsedTimer back;
        back.start();
        QFile::remove(link);
        QFile::link(second.path, link);
        if (!Until([&] { return control.portOpen(); }, 10000)) {
            ++missed;
            continue;
        }
        ms.push_back(double(back.nsecsElapsed()) / 1e6);
        control.setPortOpen(false);
    }
    std::sort(ms.begin(), ms.end());
    // Takes the sample at the rank rounded down, without interpolation: of 20 samples, q = 0.9
    // gives 0.9 * 19 = 17.1, so index 17. With no samples it gives -1.
    auto at = [&](double q) { return ms.empty() ? -1.0 : ms[size_t(q * double(ms.size() - 1))]; };
    std::printf("RESULT status=%s tries=%d missed=%d median_ms=%.2f p90_ms=%.2f worst_ms=%.2f best_ms=%.2f\n",
                missed == 0 ? "ok" : "short", tries, missed, at(0.5), at(0.9), at(1.0), at(0.0));
    std::fflush(stdout);
    return 0;
}

} // namespace bench
