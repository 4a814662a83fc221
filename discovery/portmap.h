// Which device each COM number names. The default table reaches the
// devices a Linux user has: on-board UARTs, USB serial adapters and USB
// CDC-ACM boards. The command line may point any number elsewhere, a
// network port included (rfc2217://HOST:PORT, tcp://HOST:PORT).
//
//   COM1..COM4   -> /dev/ttyS0..3
//   COM5..COM9   -> /dev/ttyUSB0..4
//   COM10..COM15 -> /dev/ttyACM0..5
#pragma once

#include <QString>
#include <QStringList>

namespace comm {

struct NetAddress;

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 15;

QString DefaultPortPath(int n);  // empty outside 1..15
QString PortPath(int n);         // empty outside 1..15

// An empty path brings back the default of that number. False when n is
// outside 1..15.
bool SetPortPath(int n, const QString& path);
void ResetPortPaths();  // labels too

// A few words on what a number stands for beyond its path, for lists of
// ports ("演示板" for the simulated board). Setting a path drops the label,
// since the number then names another device. False when n is outside
// 1..15; PortLabel is empty there and where no label is set.
bool SetPortLabel(int n, const QString& label);
QString PortLabel(int n);

// Why `url` names no network port (netaddress.h), in words: an unknown
// scheme, no port, a port outside 1..65535, ...; empty when it does, with
// *address filled.
QString NetworkPathProblem(const QString& url, NetAddress* address = nullptr);

// "COMn=PATH", n 1..15, "COM" in any case, a non-empty path. On success
// the mapping is in force; otherwise *error (if given) says why.
bool ParsePortMapping(const QString& arg, QString* error = nullptr);
// The mappings of one command line: all in force, or none when one is
// malformed or a COM number comes twice (which of two a user meant is not
// ours to guess), with *error saying which.
bool ParsePortMappings(const QStringList& args, QString* error = nullptr);

// Whether COMn can be had now: the platform's probe (ProbePath,
// portprobe.h, unless the platform answers for the path) of its path.
bool ProbePort(int n);

// One line per port, "COM1 → /dev/ttyS0", for a tooltip; a label follows
// in parentheses: "COM15 → /dev/pts/3 (演示板)".
QString PortMapDescription();

} // namespace comm
