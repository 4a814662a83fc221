// How many characters a second a line carries: a start bit, the data
// bits, a parity bit where there is one, and the stop bits.
#pragma once

#include "linesettings.h"

namespace transfer {

double BitsPerCharacter(const comm::LineSettings& line);
double CharsPerSecond(const comm::LineSettings& line);

} // namespace transfer
