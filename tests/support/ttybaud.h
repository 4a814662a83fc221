// The rate a tty holds as a number, custom rates included (ttybaud.cpp).
#pragma once

unsigned TtyOutputBaud(int fd);
