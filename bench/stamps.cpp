/*
 * Fills a log area with CR LF pairs as fast as it takes them and prints what its arrival stamps
 * hold in memory, per line and per byte.
 */
#include "stamps.h"

#include "logarea.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace bench {

int StampMemory(int argc, char** argv, long long bytes, int piece)
{
    QApplication app(argc, argv);
    // Rounds down to an even count, at least 2, so that each arrival holds whole CR LF pairs: 7
    // becomes 6, and 1 becomes 0 and then 2.
    piece = std::max(2, piece & ~1);
    auto* area = static_cast<fw::LogArea*>(fw::CreateLogArea(nullptr)->widget());
    std::unique_ptr<fw::LogArea> hold(area);
    area->resize(800, 600);
    area->setViewOption(fw::ViewOption::ArrivalTimes, true);
    area->show();
    const QString lines = QString(QStringLiteral("\r\n")).repeated(piece / 2);
    QElapsedTimer t;
    t.start();
    long long given = 0;
    int sinceEvents = 0;
    while (given < bytes) {
        area->appendText(lines);
        given += piece;
        // The event loop runs between arrivals as in the dialog, now and then.
        if (++sinceEvents * piece >= 64 * 1024) {
            sinceEvents = 0;
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    const double seconds = double(t.elapsed()) / 1000.0;
    // given grows by whole pieces, so it can pass bytes by less than one piece; the ratios use
    // what was really given.
    const long long lineCount = given / 2;
    const double held = double(area->arrivals().memoryUse());
    const bool whole = area->textLength() == given;
    std::printf("RESULT status=ok bytes=%lld piece=%d lines=%lld entries=%zu stamp_bytes=%.0f per_line=%.3f "
                "per_byte=%.4f wall_s=%.3f check=%s\n",
                given, piece, lineCount, area->arrivals().entries(), held, held / double(lineCount),
                held / double(given), seconds, whole ? "ok" : "text-differs");
    return 0;
}

} // namespace bench
