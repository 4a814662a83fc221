// The application: prepares the window layer and runs the main dialog.
#pragma once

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

    // The rate --baud asked for, 0 when not given.
    qint32 m_nBaud = 0;
    // What the command line chose for sending; the dialog takes it at start.
    SendOptions m_sendOptions;
};

extern CtavoApp theApp;
