// The rate a tty holds as a number, custom rates included. Kept apart:
// <asm/termbits.h>, which has termios2, clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

unsigned TtyOutputBaud(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}
