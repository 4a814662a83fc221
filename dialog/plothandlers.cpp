// The live plot of the numbers in the received lines: its window is fed
// from OnCommEvent while it is open.
#include "ctavodlg.h"

#include "plot.h"

void CtavoDlg::OnSysCommandPlot() { OpenPlotWindow(m_plotFeed, hostWidget()); }
