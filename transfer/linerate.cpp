/*
 * Divides the baud rate by the bits of one character: 9600 baud, 8 data bits, no parity and one
 * stop bit give 960.
 */
#include "linerate.h"

namespace transfer {

double BitsPerCharacter(const comm::LineSettings& line)
{
    const double parity = line.parity == comm::LineSettings::Parity::None ? 0 : 1;
    const double stop = line.stop == comm::LineSettings::Stop::One          ? 1
                        : line.stop == comm::LineSettings::Stop::OneAndHalf ? 1.5
                                                                            : 2;
    return 1 + line.dataBits + parity + stop;
}

double CharsPerSecond(const comm::LineSettings& line)
{
    // A baud of zero or less yields 0.
    return line.baud > 0 ? double(line.baud) / BitsPerCharacter(line) : 0;
}

} // namespace transfer
