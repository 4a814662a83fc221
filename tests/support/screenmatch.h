// Whether the screen comes to show what a full paint of a widget gives:
// the log area's pixel tests compare the two after text arrived in pieces.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QTest>

#include <cstring>
#include <functional>

// Lets the event loop run the repaints that are due.
inline void SettleScreen()
{
    QTest::qWait(40);
    QCoreApplication::processEvents();
}

// A repaint the area asked for may still be on its way (the platform paces
// them, and a loaded machine delays it further): what counts is that the
// screen comes to match, not how soon. Fails the test, naming the step and
// the first pixel row that differs.
inline void ExpectScreenMatches(const std::function<QImage()>& onScreen, const std::function<QImage()>& painted,
                                const QString& step)
{
    SettleScreen();
    QImage a = onScreen(), b = painted();
    QDeadlineTimer deadline(2000);
    while (a != b && !deadline.hasExpired()) {
        SettleScreen();
        a = onScreen();
        b = painted();
    }
    QCOMPARE(a.size(), b.size());
    if (a != b) {
        int y = 0;
        while (y < a.height() && std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) == 0)
            ++y;
        QFAIL(qPrintable(QStringLiteral("%1: the screen differs from a full paint from pixel row %2").arg(step).arg(y)));
    }
}
