#include "services.h"

#include "errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QSpacerItem>
#include <QUrl>
#include <QtEndian>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace fw {

namespace {
testing::MessageBoxHook g_messageBoxHook;
testing::FileDialogHook g_fileDialogHook;
testing::ShellHook g_shellHook;
testing::PauseHook g_pauseHook;
bool g_reportOpen = false;
QString g_applicationTitle;

// The toolkit's message box, framed as the platform's own: a title bar with
// a close button alone, and never narrower than its caption. The toolkit
// reckons the caption in a plain font with little room beside it, so a
// window manager's bold title between an icon and its buttons came out cut.
class CaptionedBox : public QMessageBox {
public:
    CaptionedBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
        : QMessageBox(icon, caption, text, NoButton, owner,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    {
    }

    // The width a title bar needs for the caption: the text in a bold face
    // of the desktop's font, with room for the window's icon and for as
    // many as three buttons (a window manager may draw minimise and
    // maximise although the box asks for neither), each about a square of
    // the bar's height, and the bar's margins.
    static int CaptionWidth(const QString& caption)
    {
        QFont f = QApplication::font();
        f.setBold(true);
        const QFontMetrics fm(f);
        const int bar = fm.height() + 8;
        return fm.horizontalAdvance(caption) + 4 * bar + 3 * fm.averageCharWidth();
    }

protected:
    // The toolkit fixes the box's size from its layout's minimum width on
    // showing and on each layout request. A strut of the caption's width
    // in that layout makes its own size the right one: a box widened after
    // it was mapped was at times placed at the screen's corner, its title
    // bar off the screen, by a window manager still framing it.
    void showEvent(QShowEvent* e) override
    {
        AddCaptionStrut();
        QMessageBox::showEvent(e);
    }

private:
    void AddCaptionStrut()
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!grid || grid == m_strutIn)
            return;
        grid->addItem(new QSpacerItem(CaptionWidth(windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
        m_strutIn = grid;
    }

    QPointer<QGridLayout> m_strutIn;  // the layout that has it (the box may make a new one)
};
} // namespace

namespace testing {
void SetMessageBoxHook(MessageBoxHook hook) { g_messageBoxHook = std::move(hook); }
void SetFileDialogHook(FileDialogHook hook) { g_fileDialogHook = std::move(hook); }
void SetShellHook(ShellHook hook) { g_shellHook = std::move(hook); }
void SetPauseHook(PauseHook hook) { g_pauseHook = std::move(hook); }
} // namespace testing

void SetApplicationTitle(const QString& title) { g_applicationTitle = title; }

void BlockingPause(int ms)
{
    if (g_pauseHook.begin)
        g_pauseHook.begin(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (g_pauseHook.end)
        g_pauseHook.end();
}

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
    const QString caption = !request.caption.isEmpty() ? request.caption
                            : !g_applicationTitle.isEmpty() ? g_applicationTitle
                                                            : QApplication::applicationName();
    CaptionedBox box(icon, caption, request.text, request.owner);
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
    // A desktop's own dialog follows the desktop's language, not ours.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The toolkit reads a filter's patterns from its last parentheses and
    // with hidden details shows the text before them: each text is shown
    // as given, with its patterns kept apart from it.
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << f.text + QStringLiteral(" (") + f.patterns + QLatin1Char(')');
    dlg.setNameFilters(filters);
    if (!filters.isEmpty())
        dlg.selectNameFilter(filters.first());
    dlg.setDefaultSuffix(request.defaultSuffix);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

namespace {

QString SaveFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("无法保存文件 %1（%2）").arg(path, reason);
}

// Writes the bytes through an unbuffered device, so that a short write (a
// full disk, a file size limit) is seen here rather than lost in a later
// flush. False, with the reason, on the first failure.
bool WriteBytes(QFileDevice& file, const char* bytes, qint64 left, QString* why)
{
    while (left > 0) {
        const qint64 done = file.write(bytes, left);
        if (done <= 0) {
            *why = file.errorString();
            return false;
        }
        bytes += done;
        left -= done;
    }
    return true;
}

// The text's units as UTF-16LE, a piece at a time.
bool WriteUnits(QFileDevice& file, const String& text, QString* why)
{
    constexpr qsizetype kChunk = 64 * 1024;
    const auto chunk = std::make_unique<char16_t[]>(kChunk);
    for (qsizetype from = 0; from < text.GetLength();) {
        const qsizetype n = text.CopyUnits(from, chunk.get(), kChunk);
        qToLittleEndian<quint16>(chunk.get(), n, chunk.get());
        if (!WriteBytes(file, reinterpret_cast<const char*>(chunk.get()), qint64(n) * 2, why))
            return false;
        from += n;
    }
    return true;
}

// What goes into a file: written to the device, false with the reason.
using FileContent = std::function<bool(QFileDevice&, QString*)>;

void WriteInPlace(const QString& path, const FileContent& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileError(SaveFailure(path, file.errorString()));
    QString why;
    if (!content(file, &why))
        throw FileError(SaveFailure(path, why));
}

#if defined(Q_OS_UNIX)
// What is kept of a file that is replaced.
struct OldFile {
    bool exists = false;
    struct stat st {};
    // A replacement would split the names of a linked file and turn a
    // device or pipe into a plain file.
    bool replaceable() const { return !exists || (S_ISREG(st.st_mode) && st.st_nlink <= 1); }
};

OldFile LookAt(const QString& path)
{
    OldFile old;
    old.exists = ::stat(QFile::encodeName(path).constData(), &old.st) == 0;
    return old;
}

// Gives the new file the old one's owner, group and mode; false where the
// system refuses (only root may give a file away).
bool TakeOver(int fd, const OldFile& old)
{
    if (!old.exists)
        return true;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_dev == old.st.st_dev && now.st_ino == old.st.st_ino)
        return true;  // writing the old file itself
    if ((now.st_uid != old.st.st_uid || now.st_gid != old.st.st_gid) &&
        fchown(fd, old.st.st_uid, old.st.st_gid) != 0)
        return false;
    return fchmod(fd, old.st.st_mode & 07777) == 0;
}
#else
struct OldFile {
    bool exists = false;
    bool plain = false;
    bool replaceable() const { return !exists || plain; }
};

OldFile LookAt(const QString& path)
{
    const QFileInfo info(path);
    return {info.exists(), info.isFile() && !info.isSymLink()};
}

// The replacement gets the folder's inherited permissions, as the old
// file had unless someone set its own.
bool TakeOver(int, const OldFile&) { return true; }
#endif

} // namespace

namespace {

void WriteReplacing(const QString& path, const FileContent& content)
{
    const OldFile old = LookAt(path);
    if (!old.replaceable())
        return WriteInPlace(path, content);
    {
        QSaveFile file(path);
        // A folder we may not write still lets us rewrite a file we may.
        file.setDirectWriteFallback(true);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw FileError(SaveFailure(path, file.errorString()));
        if (TakeOver(file.handle(), old)) {
            QString why;
            if (!content(file, &why))
                throw FileError(SaveFailure(path, why));  // the old file stays
            if (!file.commit())
                throw FileError(SaveFailure(path, file.errorString()));
            return;
        }
        file.cancelWriting();
    }
    WriteInPlace(path, content);
}

} // namespace

void WriteUtf16File(const QString& path, const String& text)
{
    WriteReplacing(path, [&](QFileDevice& file, QString* why) { return WriteUnits(file, text, why); });
}

void WriteUtf8File(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    WriteReplacing(path, [&](QFileDevice& file, QString* why) {
        return WriteBytes(file, bytes.constData(), bytes.size(), why);
    });
}

void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

namespace {
QHash<QString, ShellCommand>& ShellCommands()
{
    static QHash<QString, ShellCommand> commands;
    return commands;
}
} // namespace

void RegisterShellCommand(const QString& target, ShellCommand handler)
{
    if (handler)
        ShellCommands().insert(target, std::move(handler));
    else
        ShellCommands().remove(target);
}

#if defined(_WIN32)
bool ShellExecuteOpen(const QString& target);  // shellexecute_win.cpp
#endif

bool ShellOpen(QWidget* owner, const QString& target)
{
    if (g_shellHook)
        return g_shellHook(target);
    const auto command = ShellCommands().constFind(target);
    if (command != ShellCommands().constEnd())
        return (*command)(owner);
    const QUrl url(target);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return QDesktopServices::openUrl(url);
#if defined(_WIN32)
    // Anything but a program (a console snap-in such as the device
    // manager, a document) is the shell's to open, with the handler it
    // has for the kind.
    if (!target.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return ShellExecuteOpen(target);
#endif
    // A program: started on its own, with no shell between.
    return QProcess::startDetached(target, {});
}

} // namespace fw
