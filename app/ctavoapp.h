// The application: prepares the window layer and runs the main dialog.
#pragma once

#include "sendoptions.h"

#include <QStringList>

class CtavoApp {
public:
    CtavoApp();
    // Parses the command line; false means exit now with *exitCode.
    bool ParseCommandLine(const QStringList& arguments, int* exitCode);
    // Runs the program; returns false, as there is nothing to run after the dialog.
    bool InitInstance();

    // What the command line chose for sending; the dialog takes it at start.
    SendOptions m_sendOptions;
};

extern CtavoApp theApp;
