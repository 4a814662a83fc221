// --demo on Windows: no pty and no driver to stand for the board, so the
// program's own platform answers for a path of its own (loopback_win.h)
// and starts the board program at each open of the port.
#include "demoboard.h"

#include "loopback_win.h"
#include "portmap.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <iterator>
#include <memory>

namespace demo {

namespace {

QString& BoardProgramOverride()
{
    static QString program;
    return program;
}

} // namespace

QString BoardProgram()
{
    static const char* const name = "lumeo-demo-board.exe";
    wchar_t self[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    if (n == 0 || n >= std::size(self))
        return QString::fromLatin1(name);
    // Beside the program, in the build tree and in the installed folder alike.
    return QFileInfo(QString::fromWCharArray(self, int(n))).absolutePath() + QLatin1Char('/')
           + QLatin1String(name);
}

void testing::SetBoardProgram(const QString& program) { BoardProgramOverride() = program; }

bool StartDemo(bool paced, QString* error)
{
    const QString& override = BoardProgramOverride();
    const QString program = override.isEmpty() ? BoardProgram() : override;
    // Found now, not at the first open, so that a missing board is said
    // where the option was given.
    if (!QFileInfo(program).isFile()) {
        *error = QStringLiteral("找不到 %1").arg(QDir::toNativeSeparators(program));
        return false;
    }
    // Lives until the program's static objects go, after the dialog; a
    // second start (a test's) replaces it while no port of it is open.
    static std::unique_ptr<DemoPlatform> platform;
    platform = std::make_unique<DemoPlatform>(QStringLiteral("\\\\.\\LUMEO-DEMO"), program, paced);
    comm::SetPlatform(platform.get());
    comm::SetPortPath(kDemoPort, platform->path());
    comm::SetPortLabel(kDemoPort, QStringLiteral("演示板"));
    return true;
}

} // namespace demo
