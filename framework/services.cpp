#include "services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace fw {

namespace {
testing::MessageBoxHook g_messageBoxHook;
testing::FileDialogHook g_fileDialogHook;
testing::ShellHook g_shellHook;
bool g_reportOpen = false;
} // namespace

namespace testing {
void SetMessageBoxHook(MessageBoxHook hook) { g_messageBoxHook = std::move(hook); }
void SetFileDialogHook(FileDialogHook hook) { g_fileDialogHook = std::move(hook); }
void SetShellHook(ShellHook hook) { g_shellHook = std::move(hook); }
} // namespace testing

int ShowMessageBox(const MessageBoxRequest& request)
{
    if (g_messageBoxHook)
        return g_messageBoxHook(request);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.type & MB_ICONMASK) {
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    default:
        break;
    }
    const QString caption =
        request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption;
    QMessageBox box(icon, caption, request.text, QMessageBox::NoButton, request.owner);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    // Modal: runs its own loop, in which timers and serial events go on.
    box.exec();
    return 1;
}

void ReportError(QWidget* owner, const QString& text)
{
    // One report at a time: a failing periodic action must not pile up boxes.
    if (g_reportOpen)
        return;
    g_reportOpen = true;
    ShowMessageBox({owner, text, {}, MB_OK | MB_ICONERROR});
    g_reportOpen = false;
}

QString ShowSaveFileDialog(const FileDialogRequest& request)
{
    if (g_fileDialogHook)
        return g_fileDialogHook(request);
    QFileDialog dlg(request.owner, request.title);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(request.filters);
    dlg.setDefaultSuffix(request.defaultSuffix);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

bool ShellOpen(QWidget*, const QString& target)
{
    if (g_shellHook)
        return g_shellHook(target);
    const QUrl url(target);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return QDesktopServices::openUrl(url);
    // A program: started on its own, with no shell between.
    return QProcess::startDetached(target, {});
}

} // namespace fw
