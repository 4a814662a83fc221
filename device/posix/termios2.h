// Any baud rate, through the kernel's termios2 and BOTHER. Kept apart:
// <asm/termbits.h>, which has termios2, clashes with <termios.h>.
#pragma once

namespace comm::posix {

// Sets both directions of `fd` to `baud`; the rate read back goes to
// *actual. False with errno.
bool SetAnyBaud(int fd, unsigned baud, unsigned* actual);
// The output rate `fd` holds, custom rates included; 0 when unreadable.
unsigned ReadAnyBaud(int fd);

} // namespace comm::posix
