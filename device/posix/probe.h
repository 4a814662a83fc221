// Whether a port can be had now, and the claim on a device that an open
// port holds: an advisory flock on the device itself, which other
// instances of this program and other terminals that use flock honour
// (TIOCEXCL alone does not stop root), plus the check of the lock files
// that the serial library and UUCP-style programs leave in the lock
// directories.
#pragma once

#include "deviceerror.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace comm {

// Flags of every open of a device: a UART without carrier must neither
// block nor become the controlling terminal, and no child may inherit it.
int OpenFlags();

// True only when the path exists, is a terminal device, opens for
// reading and writing, and no one holds it: no live lock file, no flock,
// no other process with the device open (holders.h; descriptors of this
// process don't count). Absent, busy and permission denied all give false;
// *error tells which, with the holders found. Changes no line setting. A
// caller's own port counts as free only once the caller closed it.
bool ProbePath(const QString& path, DeviceError* error = nullptr);

// Opens the device for a port: checks the lock files, opens it with
// OpenFlags(), makes sure it is a terminal and takes flock(LOCK_EX) on it.
// Returns the descriptor that holds the claim (close it to give the device
// back), or -1 with *error.
int ClaimDevice(const QString& path, DeviceError* error = nullptr);

// Lock files that may name the device: LCK..name in each lock directory,
// with the serial library's name (path below /dev with '/' as '_') and
// the UUCP name (the last path component).
QStringList LockFileCandidates(const QString& devicePath);

// Pid of a live process that holds a lock file of the device, or 0. The
// pid is read as text (first line, blanks allowed) or as a 4-byte binary
// int. *lockFile tells which file.
qint64 LockFileOwner(const QString& devicePath, QString* lockFile = nullptr);

// Deletes lock files of the device whose process is gone.
void RemoveStaleLockFiles(const QString& devicePath);

// True for the slave end of a UNIX98 pseudo-terminal (majors 136..143).
bool IsPseudoTerminal(int fd);

} // namespace comm
