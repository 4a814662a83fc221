// The Settings property's text, "baud,parity,data,stop", e.g. "19200,n,8,1".
#pragma once

#include "linesettings.h"

#include <QString>

namespace comm {

// Baud a positive decimal number; parity one of n o e m s (any case);
// data 4..8; stop 1, 1.5 or 2. Blanks around a field are allowed.
// False (and *error, if given, says why) for anything else.
bool ParseSettings(const QString& text, LineSettings* out, QString* error = nullptr);

} // namespace comm
