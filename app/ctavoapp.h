// The application: prepares the window layer and runs the main dialog.
#pragma once

#include "quicklist.h"
#include "sendoptions.h"

#include <QStringList>
#include <QtGlobal>

class CtavoApp {
public:
    CtavoApp();
    // Parses the command line; false means exit now with *exitCode.
    bool ParseCommandLine(const QStringList& arguments, int* exitCode);
    // Runs the program; returns false, as there is nothing to run after the dialog.
    bool InitInstance();

    // Reads the file of --send-list; false, with the reason on standard
    // error, when it cannot be read.
    bool LoadSendList(const QString& path);

    // The rate --baud asked for, 0 when not given.
    qint32 m_nBaud = 0;
    // What the command line chose for sending; the dialog takes it at start.
    SendOptions m_sendOptions;
    // Bits of the view options --arrival-times and --event-marks switch on.
    unsigned m_viewOptions = 0;
    bool m_plot = false;  // --plot
    // The quick-send list --send-list loaded, and the message naming its
    // bad lines (empty when none), shown once the window is up.
    QList<QuickSendEntry> m_sendList;
    QString m_sendListProblems;
};

extern CtavoApp theApp;
