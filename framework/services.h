// Message boxes, the save dialog, saving a text, the clipboard and the
// shell. In the program these are the real thing; a test can answer the
// boxes, the dialog and the shell instead.
#pragma once

#include "fw.h"
#include "fwstring.h"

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

struct FileFilter {
    QString text;      // shown to the user exactly as given
    QString patterns;  // space-separated wildcards: "*.txt *.log"
};
struct FileDialogRequest {
    QWidget* owner;
    QString title;
    QList<FileFilter> filters;  // the first is selected at the start
    QString defaultSuffix;
    bool confirmOverwrite;
};
// The chosen path, or empty when cancelled. The dialog is the toolkit's own
// in every desktop, so it speaks the program's language.
QString ShowSaveFileDialog(const FileDialogRequest& request);

// Writes the code units of `text` as UTF-16LE, nothing before or after, in
// place of whatever `path` held. The text goes to a new file beside the old
// one, which replaces it only once all of it is on disk, keeping the old
// file's owner and permissions; where that cannot be done (a folder we may
// not write, an owner we cannot give the new file, a file with several names
// or not a plain file) the file itself is rewritten. Throws FileError naming
// the path and the system's reason.
void WriteUtf16File(const QString& path, const String& text);

// Opens a document or program with the desktop's handler; false on failure.
// A target registered below goes to its handler instead.
bool ShellOpen(QWidget* owner, const QString& target);

// Lets the program answer a shell target itself (a system tool this
// platform lacks); the handler gets ShellOpen's owner. An empty handler
// removes the entry.
using ShellCommand = std::function<bool(QWidget* owner)>;
void RegisterShellCommand(const QString& target, ShellCommand handler);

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
