// How the send area's text goes out: as typed or read as hex bytes, and
// what ends every send. The dialog owns one; the command line sets it at
// start-up.
#pragma once

#include <QByteArray>

enum class LineEnd { None, Cr, Lf, CrLf };

struct SendOptions {
    bool hex = false;
    LineEnd lineEnd = LineEnd::None;
};

// The bytes a line end puts on the line; none for LineEnd::None.
inline QByteArray LineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::Cr:
        return QByteArrayLiteral("\r");
    case LineEnd::Lf:
        return QByteArrayLiteral("\n");
    case LineEnd::CrLf:
        return QByteArrayLiteral("\r\n");
    case LineEnd::None:
        break;
    }
    return {};
}
