// The About box: everything it shows comes from its template.
#pragma once

#include "dialog.h"

class CAboutDlg : public fw::Dialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;
};
