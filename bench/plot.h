// The live plot's cases: its window open on paced number lines and on a
// flood of them (against the same flood without it), and zooming over ten
// million rows of eight series. Each runs on an X server of its own under
// openbox when one can be started, else offscreen (said in its row).
//
//   plotx CASE ARGS...  runs the case `CASE ARGS...` (paced ... plot,
//                       flood ... plot, plotzoom ROWS) on its own X server
//                       and window manager, and prints its RESULT line
//   plotzoom ROWS       ROWS lines of 8 numbers parsed into the plot (not
//                       through the pty), the plot shown whole, then zoomed
//                       in by halves to 100 rows and out again: the time of
//                       each step's completed paint
#pragma once

#include "plan.h"

#include <string>
#include <vector>

class CtavoDlg;
class QWidget;

namespace bench {

class Result;

// The dialog's plot window, opened as its menu entry opens it; its view.
QWidget* OpenPlot(CtavoDlg& d);
// After a flood or paced case with the plot open: waits until the plot
// has taken in every ended line of `sent`; when it had them (-1: never).
int64_t AwaitPlotKept(CtavoDlg& d, const std::string& sent);
// Adds what the plot kept, when (`keptNs` from `goNs`) and its paints
// (`paints` over `wallS`).
void AddPlotResults(Result& r, CtavoDlg& d, const std::string& sent, int64_t goNs, int64_t keptNs, int paints,
                    double wallS);

int PlotZoom(int argc, char** argv, long long rows);
int PlotOnDisplay(const std::vector<std::string>& args);

void AddPlotCases(std::vector<Case>& cases, const Plan& plan);
void PrintPlotTable(const std::vector<Case>& cases);
struct PlotGoal {
    std::string what, measured, target;
    bool pass;
};
std::vector<PlotGoal> PlotGoals(const std::vector<Case>& cases, const Plan& plan);

} // namespace bench
