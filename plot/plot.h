// For the main dialog, which knows no widget: the live plot of the numbers
// in the received lines.
#pragma once

#include <memory>

class QByteArray;
class QWidget;

// Where the dialog hands its received bytes. While no plot window is
// open it does nothing; while one is, the bytes are queued for the
// window's worker, which parses and keeps them off the receiving thread.
class PlotFeed {
public:
    PlotFeed();
    ~PlotFeed();
    PlotFeed(const PlotFeed&) = delete;
    PlotFeed& operator=(const PlotFeed&) = delete;

    void feed(const QByteArray& bytes);
    bool active() const;

    struct Link;

private:
    friend void OpenPlotWindow(PlotFeed& feed, QWidget* owner);
    std::shared_ptr<Link> m_link;
};

// Opens the plot window "实时曲线" beside `owner`'s window, fed from `feed`
// from now on, or raises the one that is open.
void OpenPlotWindow(PlotFeed& feed, QWidget* owner);

// The same once the event loop runs again, as long as `owner` and `feed`
// live: for a window that is about to show.
void OpenPlotWindowLater(PlotFeed& feed, QWidget* owner);
