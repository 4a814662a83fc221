// Shared inside the log area's widget, its input and its accessibility.
#pragma once

#include <QChar>
#include <QtGlobal>
#include <algorithm>
#include <climits>

class QAccessibleInterface;
class QObject;
class QString;

namespace fw {

// Assistive tools read a control's value whole; past this size they get
// the text through the text interface in pieces instead.
constexpr qint64 kAccessibleValueLimit = 1 << 20;
// Word scans stop here, so that a huge line without blanks never stalls.
constexpr qint64 kWordScanLimit = 1 << 16;

inline bool IsWordUnit(char16_t u) { return QChar(u).isLetterOrNumber() || u == u'_'; }

inline int ClampInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

QAccessibleInterface* LogAreaAccessibleFactory(const QString& key, QObject* object);

} // namespace fw
