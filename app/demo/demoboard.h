// Starting and ending the simulated board (the separate program built from
// board.cpp) on a pseudo-terminal of its own. The program keeps only the
// write end of a lifeline pipe: the board ends when that pipe ends, so it
// ends with the program however the program ends, SIGKILL included.
// Neither side holds the slave end, which stays free for whoever opens the
// port, exactly like a device node. Windows has no ptys: there the
// program's own platform stands for the board's port (loopback_win.h).
#pragma once

#include <QString>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace demo {

inline constexpr int kDemoPort = 15;

// The board program: beside the running executable (the build tree) or in
// the installed helper folder.
QString BoardProgram();

#if !defined(_WIN32)
class DemoBoard {
public:
    DemoBoard() = default;
    ~DemoBoard();
    DemoBoard(const DemoBoard&) = delete;
    DemoBoard& operator=(const DemoBoard&) = delete;

    // Creates the pseudo-terminal and starts `program` on its master end.
    // False, with *error saying why, when either fails.
    bool Start(const QString& program, bool paced, QString* error);
    // Ends the lifeline and waits for the board (killing it after 2 s).
    void Stop();

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The device that stands for the board, /dev/pts/N.
    const QString& SlavePath() const { return m_slave; }

private:
    pid_t m_pid = -1;
    int m_lifeline = -1;
    QString m_slave;
};
#endif

// --demo and --demo-paced: starts the program's own board for the rest of
// the program's life and lets COM15 stand for it, labelled as the demo
// board. False, with *error, when the board cannot be started.
bool StartDemo(bool paced, QString* error);

namespace testing {
// Lets StartDemo run `program` (a test is not beside the board); empty
// brings back BoardProgram().
void SetBoardProgram(const QString& program);
} // namespace testing

} // namespace demo
