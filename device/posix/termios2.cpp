/*
 * Changes just the speed in the tty's current settings, leaving framing and flow flags as they
 * were found.
 */
#include "termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace comm::posix {

bool SetAnyBaud(int fd, unsigned baud, unsigned* actual)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the numeric c_ispeed and c_ospeed instead of a coded rate.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &t) != 0 || ioctl(fd, TCGETS2, &t) != 0)
        return false;
    if (actual)
        *actual = t.c_ospeed;
    return true;
}

unsigned ReadAnyBaud(int fd)
{
    struct termios2 t;
    return ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

} // namespace comm::posix
