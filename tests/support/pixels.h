// Counting what a painted image shows, for the area's pixel tests.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>

// Pixels of `img` within `r` for which `which` holds.
inline int CountPixels(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& which)
{
    int n = 0;
    const QRect in = r & img.rect();
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            n += which(img.pixel(x, y));
    return n;
}

// Pixels of `img` within `r` that differ from `colour`.
inline int PixelsNot(const QImage& img, const QRect& r, QRgb colour)
{
    return CountPixels(img, r, [colour](QRgb p) { return (p & 0xFFFFFF) != (colour & 0xFFFFFF); });
}
