// Message boxes, the save dialog, the clipboard and the shell. In the
// program these are the real thing; a test can answer them instead.
#pragma once

#include "fw.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace fw {

struct MessageBoxRequest {
    QWidget* owner;
    QString text;
    QString caption;
    UINT type;
};
int ShowMessageBox(const MessageBoxRequest& request);

// Reports an exception that left a handler; returns at once, showing
// nothing, while another report is open.
void ReportError(QWidget* owner, const QString& text);

struct FileDialogRequest {
    QWidget* owner;
    QString title;
    QStringList filters;  // "Text (*.txt)"
    QString defaultSuffix;
    bool confirmOverwrite;
};
// The chosen path, or empty when cancelled.
QString ShowSaveFileDialog(const FileDialogRequest& request);

// Opens a document or program with the desktop's handler; false on failure.
bool ShellOpen(QWidget* owner, const QString& target);

namespace testing {
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using FileDialogHook = std::function<QString(const FileDialogRequest&)>;
using ShellHook = std::function<bool(const QString&)>;
// An empty hook restores the real thing.
void SetMessageBoxHook(MessageBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);
void SetShellHook(ShellHook hook);
} // namespace testing

} // namespace fw
