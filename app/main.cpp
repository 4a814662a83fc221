#include "ctavoapp.h"
#include "lumeoversion.h"
#include "services.h"
#include "signals.h"

#include <QApplication>

#ifdef _WIN32
#include "console_win.h"
#endif

int main(int argc, char** argv)
{
    QApplication::setApplicationName(QStringLiteral("lumeo"));
    QApplication::setApplicationVersion(QStringLiteral(LUMEO_VERSION));

    // Read before any QApplication exists: the answers that need no window
    // (--help, --version) work without a display.
#ifdef _WIN32
    app::AttachParentConsole();
#endif
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int exitCode = 0;
    if (!theApp.ParseCommandLine(arguments, &exitCode))
        return exitCode;

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("lumeo"));
    // No display name for the toolkit: it would append it to every window's
    // title ("提示 — Lumeo"), where the platform shows the caption alone.
    fw::SetApplicationTitle(QStringLiteral("Lumeo"));
    app::InstallTerminationSignals();
    theApp.InitInstance();
    return 0;
}
