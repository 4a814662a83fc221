// Whether a port can be had now, and the lock files that name who claimed
// a device, for programs that look for them (the busy check reads them
// too). Never changes a line setting.
#pragma once

#include "deviceerror.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace comm {

// True only when the path exists, is a terminal device, opens for
// reading and writing, and no one holds it: no live lock file, no flock,
// no other process with the device open (holders.h; descriptors of this
// process don't count). Absent, busy and permission denied all give false;
// *error tells which, with the holders found. Changes no line setting. A
// caller's own port counts as free only once the caller closed it.
bool ProbePath(const QString& path, DeviceError* error = nullptr);

// Lock files that may name the device: LCK..name in each lock directory,
// with the serial library's name (path below /dev with '/' as '_') and
// the UUCP name (the last path component). Empty where the system keeps
// no such files.
QStringList LockFileCandidates(const QString& devicePath);

// Pid of a live process that holds a lock file of the device, or 0. The
// pid is read as text (first line, blanks allowed) or as a 4-byte binary
// int. *lockFile tells which file.
qint64 LockFileOwner(const QString& devicePath, QString* lockFile = nullptr);

} // namespace comm
