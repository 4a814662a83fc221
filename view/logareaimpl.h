// Shared inside the log area's widget, its input and its accessibility.
#pragma once

#include <QChar>
#include <QtGlobal>
#include <algorithm>
#include <climits>

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QString;

namespace fw {

// Blank pixels left of the first column.
constexpr int kMargin = 2;
// Assistive tools read a control's value whole; past this size they get
// the text through the text interface in pieces instead.
constexpr qint64 kAccessibleValueLimit = 1 << 20;
// Appended text is told in insert events of at most this many units: the
// event's text (2 B a unit), its UTF-8 and the message then stay under the
// C library's 128 KiB mapping threshold here, in the bus and in the reader,
// so that no message costs fresh pages from the kernel (eight times larger
// pieces doubled the bus's and the reader's time).
constexpr qint64 kAccessibleInsertLimit = 1 << 15;
// Told in one turn of the event loop, in such events: the bridge takes
// about 2 ns a unit, and a refresh's worth of a hex flood (several Mi
// units) told at once held the loop for tens of ms.
constexpr qint64 kAccessibleTellSlice = 1 << 20;
// Word scans stop here, so that a huge line without blanks never stalls.
constexpr qint64 kWordScanLimit = 1 << 16;

inline bool IsWordUnit(char16_t u) { return QChar(u).isLetterOrNumber() || u == u'_'; }

// What a unit of the text shows as in a run of one-cell glyphs, or 0 when
// it is drawn on its own (a tab, a code without a picture in the face, a
// unit above Latin-1).
inline char16_t RunUnit(char16_t u, bool picturesInFont)
{
    if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD))
        return u;
    if (u == 0xAD)
        return u'-';   // a soft hyphen would take no room
    if ((u < 0x20 && u != u'\t') || u == 0x7F)
        return picturesInFont ? char16_t(u == 0x7F ? 0x2421 : 0x2400 + u) : 0;
    return 0;
}

inline int ClampInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

QAccessibleInterface* LogAreaAccessibleFactory(const QString& key, QObject* object);
// The area's text events go to the platform's bridge, or to a test's sink
// in its place (viewhooks.h).
bool AccessibleToolsListen();
void SendAccessibleEvent(QAccessibleEvent* e);

} // namespace fw
