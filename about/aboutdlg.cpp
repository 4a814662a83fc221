/*
 * Passes the IDD_ABOUTBOX template to the base dialog and adds no behaviour.
 */
#include "aboutdlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg() : fw::Dialog(IDD_ABOUTBOX) {}
CAboutDlg::~CAboutDlg() = default;
