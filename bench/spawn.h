// Starting, reading and ending the helper processes of the display case.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Spawned {
    pid_t pid = -1;
    int in = -1;    // its standard input, when piped
    int out = -1;   // its standard output, when piped
};

// Starts `argv` with `env` added (an empty value removes the variable); `passFd` (when not -1) stays open in it.
// With `group` it leads a process group of its own, so that what it starts
// in turn ends with it.
Spawned Spawn(const std::vector<std::string>& argv, const Env& env, bool pipeIn, bool pipeOut,
              int passFd = -1, bool group = false);

// Reads from `fd` until a line starting with `prefix` arrives; the line
// without its end, or empty after `timeoutS` or at the end of the stream.
// Other lines go into `others` when given.
std::string AwaitLine(int fd, std::string& buffer, const std::string& prefix, double timeoutS,
                      std::string* others = nullptr);

// Ends a process (its group with `group`), asking first.
void End(pid_t pid, bool group = false);

// Waits up to `timeoutS` for a process to end by itself; false if it did not.
bool Reap(pid_t pid, double timeoutS);

// This program, and the folder it is in.
std::string Exe();
std::string ExeDir();

} // namespace bench
