// The program's real start-up in a test: `app` runs its main window, and
// once that shows, `inside` gets a way to find its controls by id; the
// windows close after it, and in any case after 20 s.
#pragma once

#include "ctavoapp.h"
#include "lumeoversion.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

using ControlById = std::function<QWidget*(int id)>;

inline void WhileTheMainWindowRuns(CtavoApp& app, const std::function<void(const ControlById&)>& inside)
{
    QTimer::singleShot(20000, [] { QApplication::closeAllWindows(); });
    QTimer::singleShot(300, [&] {
        QWidget* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Lumeo-V" LUMEO_VERSION))
                main = w;
        const ControlById child = [main](int id) {
            return main ? main->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)) : nullptr;
        };
        inside(child);
        QApplication::closeAllWindows();
    });
    app.InitInstance();
}
