// A quick-send entry in one call, for the tests of the list, its file, its
// sequence and its page.
#pragma once

#include "quicklist.h"

#include <QMetaType>

Q_DECLARE_METATYPE(QuickSendEntry)

inline QuickSendEntry Entry(const QString& text, bool hex = false, LineEnd end = LineEnd::None,
                            bool ticked = false, int delay = 0)
{
    QuickSendEntry e;
    e.text = text;
    e.how = {hex, end};
    e.inSequence = ticked;
    e.delayMs = delay;
    return e;
}
