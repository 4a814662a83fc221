// The demo port on Windows, which has no pseudo-terminals and no driver of
// ours: a platform (device/platform.h) that answers for one path of its
// own and hands every other path to the system's. Opening that path
// starts the board program with pipes for its standard input and output;
// closing the port ends it. The line's settings reach the board in frames
// beside the bytes (boardframes.h), as a pty's termios reach the board on
// Linux; what the board sends is read ahead up to the reader's bound, like
// a device's bytes.
#pragma once

#include "platform.h"

#include <QString>

namespace demo {

class DemoPlatform : public comm::Platform {
public:
    // `path` stands for the board, `program` is the board program.
    DemoPlatform(const QString& path, const QString& program, bool paced);

    const QString& path() const { return m_path; }

    std::unique_ptr<comm::PlatformPort> open(const QString& path, const comm::LineSettings& line,
                                             QDeadlineTimer deadline, comm::DeviceError* error,
                                             bool* claimed) override;
    QString identity(const QString& path) override;
    comm::DeviceNode node(const QString& path) override;
    bool accessible(const QString& path) override;
    comm::DeviceUse holders(const QString& path) override;
    comm::DeviceMonitor* makeMonitor(QObject* parent) override;
    bool probe(const QString& path, comm::DeviceError* error) override;

private:
    friend class LoopbackPort;
    bool isBoard(const QString& path) const;

    QString m_path;
    QString m_program;
    bool m_paced;
    bool m_open = false;  // one user at a time, as a COM port has
};

} // namespace demo
