// The claim on a device that an open port holds: an advisory flock on the
// device itself, which other instances of this program and other
// terminals that use flock honour (TIOCEXCL alone does not stop root),
// plus the check of the lock files that the serial library and
// UUCP-style programs leave in the lock directories. The probe and the
// lock files' owner are declared in portprobe.h.
#pragma once

#include "portprobe.h"

namespace comm {

// Flags of every open of a device: a UART without carrier must neither
// block nor become the controlling terminal, and no child may inherit it.
int OpenFlags();

// Opens the device for a port: checks the lock files, opens it with
// OpenFlags(), makes sure it is a terminal and takes flock(LOCK_EX) on it.
// Returns the descriptor that holds the claim (close it to give the device
// back), or -1 with *error.
int ClaimDevice(const QString& path, DeviceError* error = nullptr);

// Deletes lock files of the device whose process is gone.
void RemoveStaleLockFiles(const QString& devicePath);

// True for the slave end of a UNIX98 pseudo-terminal (majors 136..143).
bool IsPseudoTerminal(int fd);

} // namespace comm
