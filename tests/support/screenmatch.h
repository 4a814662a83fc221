// Whether the screen comes to show what a full paint of a widget gives:
// the log area's pixel tests compare the two after text arrived in pieces.
#pragma once

#include "logarea.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

// A log area alone in a dialog `size` big, in a 13 px face, shown and
// active; null when the window never showed.
inline fw::LogArea* ShowAreaInDialog(std::unique_ptr<QDialog>& dialog, const QSize& size)
{
    dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog.get());
    auto* area = static_cast<fw::LogArea*>(fw::CreateLogArea(dialog.get())->widget());
    layout->addWidget(area);
    QFont f = dialog->font();
    f.setPixelSize(13);
    dialog->setFont(f);
    dialog->resize(size);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    QApplication::setActiveWindow(dialog.get());
    return area;
}

// The area's viewport as the screen shows it, and as a fresh paint draws it.
inline QImage AreaOnScreen(const fw::LogArea* area)
{
    QWidget* vp = area->viewport();
    QWidget* window = vp->window();
    const QPoint at = vp->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), vp->width(), vp->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage AreaPainted(const fw::LogArea* area)
{
    return area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Lets the event loop run the repaints that are due.
inline void SettleScreen()
{
    QTest::qWait(40);
    QCoreApplication::processEvents();
}

// A repaint the area asked for may still be on its way (the platform paces
// them, and a loaded machine delays it further): what counts is that the
// screen comes to match, not how soon. Fails the test, naming the step and
// the first pixel row that differs.
inline void ExpectScreenMatches(const std::function<QImage()>& onScreen, const std::function<QImage()>& painted,
                                const QString& step)
{
    SettleScreen();
    QImage a = onScreen(), b = painted();
    QDeadlineTimer deadline(2000);
    while (a != b && !deadline.hasExpired()) {
        SettleScreen();
        a = onScreen();
        b = painted();
    }
    QCOMPARE(a.size(), b.size());
    if (a != b) {
        int y = 0;
        while (y < a.height() && std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) == 0)
            ++y;
        QFAIL(qPrintable(QStringLiteral("%1: the screen differs from a full paint from pixel row %2").arg(step).arg(y)));
    }
}
