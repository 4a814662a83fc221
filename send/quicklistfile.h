// The quick-send list as a plain UTF-8 text file that a user can also
// write by hand, one entry per line:
//
//     [x] hex  crlf 500 | 01 02 FF
//     [ ] text none 0   | AT+RST
//
// the tick ([x] in the sequence, [ ] not), the format (text or hex), the
// line end (none, cr, lf or crlf), the pause after it in ms, then '|' and
// the text: after one space, everything to the end of the line. In the
// text \r \n \t and \\ stand for CR, LF, tab and a backslash. Lines whose
// first non-blank is '#' are comments; blank lines are ignored.
#pragma once

#include "quicklist.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct QuickListProblem {
    int line = 0;    // from 1
    QString reason;
};

struct QuickListRead {
    QList<QuickSendEntry> entries;     // the good lines, at most the list's size
    QList<QuickListProblem> problems;  // bad lines, and good ones past the size
};

QuickListRead ParseQuickList(const QByteArray& data);
QByteArray FormatQuickList(const QList<QuickSendEntry>& entries);

// The text of an entry as a file line holds it, and back (false, with the
// reason, for a backslash that starts no escape).
QString EscapeQuickText(const QString& text);
bool UnescapeQuickText(QStringView text, QString* out, QString* why);

// False, with the reason, when the file cannot be read or written; a
// save replaces the file only once all of it is written.
bool LoadQuickListFile(const QString& path, QuickListRead* out, QString* why);
bool SaveQuickListFile(const QString& path, const QList<QuickSendEntry>& entries, QString* why);

// The problems, one line each ("第 3 行：..."); past `shown` lines, one
// line telling how many more there are (0: all of them).
QString DescribeQuickListProblems(const QList<QuickListProblem>& problems, int shown = 0);
