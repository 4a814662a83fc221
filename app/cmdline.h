// The command line. It is read before any QApplication exists, so that
// --help, --version and the other answers that need no window work
// without a display; the toolkit's own options (-platform, -style,
// -session, ...) are left for QApplication, which takes them later.
#pragma once

#include "sendoptions.h"

#include <QStringList>

namespace app {

// Splits the arguments after the program name into the toolkit's own
// options (with their values) and the rest, both in their order.
void SplitToolkitOptions(const QStringList& arguments, QStringList* own, QStringList* toolkit);

// The value of --line-end: cr, lf or crlf, in either case; false for any other.
bool ParseLineEnd(const QString& value, LineEnd* end);

} // namespace app
