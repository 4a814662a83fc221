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
// A modal box with the request's text, one OK button and only a close
// button in its title bar, at least as wide as its caption needs. An empty
// caption is the application's title.
int ShowMessageBox(const MessageBoxRequest& request);

// The caption of the framework's own messages (the period check, file
// errors) when they name none.
void SetApplicationTitle(const QString& title);

// Blocks the calling thread for `ms` milliseconds; nothing is handled
// meanwhile: no timer, no input, no event of a port.
void BlockingPause(int ms);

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
// The same for a text written as UTF-8.
void WriteUtf8File(const QString& path, const QString& text);

// Puts `text` on the clipboard, as a control's copy does.
void SetClipboardText(const QString& text);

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
// Called on the pausing thread as a BlockingPause begins (before it
// sleeps) and as it ends (after); the pause itself still takes its time.
struct PauseHook {
    std::function<void(int ms)> begin;
    std::function<void()> end;
};
// An empty hook restores the real thing.
void SetMessageBoxHook(MessageBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);
void SetShellHook(ShellHook hook);
void SetPauseHook(PauseHook hook);
} // namespace testing

} // namespace fw
