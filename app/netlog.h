// Network ports tell on the standard error what a person at the terminal
// needs to know: a failed connection and why, a loss, each try again
// with its pause, the return, and that raw TCP leaves the line here.
#pragma once

void InstallNetworkLog();
