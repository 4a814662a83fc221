// The flood under Wine: 32 MiB that the pty host writes as fast as the pty
// takes them, received through the device layer on a COM name that the
// prefix maps to the pty, checked byte by byte. Wine's serial path is not
// Windows', so the figure is for catching regressions of the Windows
// build, not for comparing with the Linux one.
//   lumeo-winflood.exe [MiB] [runs]     (run by setup.sh windows-bench)
#include "portdevice.h"
#include "ptyhost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCom = 17;

struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    qint64 wrong = -1;  // offset of the first wrong byte, -1 for none
};

Run FloodOnce(PtyHost& host, qint64 total)
{
    Run run;
    if (!host.map(kCom))
        return run;
    comm::PortDevice port;
    comm::LineSettings line;
    line.baud = 921600;
    comm::DeviceError error;
    if (!port.open(QStringLiteral("\\\\.\\COM%1").arg(kCom), line, &error)) {
        std::fprintf(stderr, "open failed: kind %d, system error %d\n", int(error.kind), error.sysErrno);
        return run;
    }
    QElapsedTimer clock;
    QObject::connect(&port, &comm::PortDevice::readyRead, [&] {
        const QByteArray got = port.read(port.bytesAvailable());
        if (got.isEmpty())
            return;
        if (run.bytes == 0)
            clock.start();  // from the first byte: not the host's start-up
        for (qsizetype i = 0; i < got.size() && run.wrong < 0; ++i)
            if (got[i] != FloodByte(run.bytes + i))
                run.wrong = run.bytes + i;
        run.bytes += got.size();
        if (run.bytes >= total)
            QCoreApplication::exit(0);
    });
    host.flood(kCom, total);
    QElapsedTimer guard;
    guard.start();
    while (run.bytes < total && guard.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    run.seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    port.close();
    host.unplug(kCom);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 32;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    PtyHost host;
    QString why;
    if (!host.connect(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    std::vector<double> rates;
    bool exact = true;
    for (int i = 0; i < runs; ++i) {
        const Run r = FloodOnce(host, mib << 20);
        const bool whole = r.bytes == (mib << 20) && r.wrong < 0;
        exact = exact && whole;
        const double rate = r.seconds > 0 ? r.bytes / r.seconds / (1 << 20) : 0;
        rates.push_back(rate);
        std::printf("run %d: %lld bytes in %.3f s, %.1f MiB/s, %s\n", i + 1, (long long)r.bytes, r.seconds, rate,
                    whole ? "exact" : "NOT EXACT");
    }
    std::sort(rates.begin(), rates.end());
    std::printf("flood %lld MiB under Wine, device layer: median %.1f MiB/s over %d runs, %s\n", (long long)mib,
                rates[rates.size() / 2], runs, exact ? "every byte exact" : "BYTES WRONG OR MISSING");
    return exact ? 0 : 1;
}
