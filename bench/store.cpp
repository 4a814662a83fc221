/*
 * Measures what saving a large receive area costs in time and peak memory. SaveArea builds the
 * dialog, fills its receive text, resets the kernel's peak counter, clicks the save button and
 * then compares the file with the text. The order matters: the peak is read before the comparison,
 * whose buffers would otherwise count as the save's growth. Hooks answer the file dialog and the
 * message boxes, so that neither waits for a user.
 */
#include "store.h"

#include "data.h"

#include "ctavodlg.h"
#include "fw.h"
#include "mscomm.h"
#include "resource.h"
#include "services.h"
#include "textcontrol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {

namespace {

// VmHWM (peak) or VmRSS (now) of this process, in bytes.
long long StatusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long kb = -1;
    // The blank in the format matches the tab and padding after the colon. The figure is in kB and
    // returned in bytes, so 2048 kB gives 2097152; -1 means that it was not found.
    const std::string format = std::string(key) + ": %lld kB";
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kb) == 1)
            break;
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// Lets the peak start again from what is resident now.
bool ResetPeak()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    // The text is buffered, so the kernel may refuse it only at fclose; both results count.
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The file holds the member's units as UTF-16LE, compared a block at a time.
std::string CheckFile(const QString& path, const fw::String& text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "file-unreadable";
    if (f.size() != qint64(text.GetLength()) * 2)
        return "file-size-" + std::to_string(f.size());
    constexpr qsizetype kBlock = 1 << 20;
    std::vector<char16_t> units(kBlock);
    QByteArray bytes;
    for (qsizetype at = 0; at < text.GetLength();) {
        const qsizetype n = text.CopyUnits(at, units.data(), kBlock);
        bytes = f.read(qint64(n) * 2);
        if (bytes.size() != n * 2)
            return "file-short";
        for (qsizetype i = 0; i < n; ++i) {
            // The low byte comes first: 0x41 then 0x30 gives the unit 0x3041.
            const char16_t u = char16_t(uchar(bytes[2 * i]) | uchar(bytes[2 * i + 1]) << 8);
            if (u != units[size_t(i)])
                return "file-differs-at-unit-" + std::to_string(at + i);
        }
        at += n;
    }
    return "ok";
}

} // namespace

int SaveArea(int argc, char** argv, long long bytes)
{
    QApplication app(argc, argv);
    InstallResources();
    RegisterSerialControl();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receive.txt"));
    // Each box is answered with OK and counted; a single one makes the check "message-box" instead
    // of comparing the file.
    int boxes = 0;
    fw::testing::SetMessageBoxHook([&](const fw::MessageBoxRequest&) {
        ++boxes;
        return int(fw::IDOK);
    });
    fw::testing::SetFileDialogHook([&](const fw::FileDialogRequest&) { return path; });
    auto dlg = std::make_unique<CtavoDlg>();
    if (!dir.isValid() || !dlg->Create()) {
        std::printf("RESULT status=no-dialog\n");
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    QWidget* host = dlg->hostWidget();
    while (!(host->windowHandle() && host->windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // Filled through the exchange, as receive events fill it, a block of
    // log lines at a time: the serial path is not what is measured here.
    const std::string block = Generate(DataKind::Log, 1 << 20);
    QElapsedTimer fill;
    fill.start();
    for (long long done = 0; done < bytes;) {
        const long long n = std::min<long long>(bytes - done, 64 << 10);
        const size_t at = size_t(done % (long long)block.size());
        // Stops at the end of the block, so that the text goes on from its start without reading
        // past it.
        const long long take = std::min<long long>(n, (long long)(block.size() - at));
        dlg->m_strReceive.AppendLatin1(block.data() + at, qsizetype(take));
        dlg->UpdateData(false);
        done += take;
        // True at each whole multiple of 16 MiB, the mask being the low 24 bits.
        if ((done & ((16 << 20) - 1)) == 0)
            QCoreApplication::processEvents();
    }
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double fillS = double(fill.nsecsElapsed()) / 1e9;
    fw::TextControl* area = fw::TextControlOf(dlg->m_editReceive.widget());
    // Shared means that both point at one store, not that their texts are equal.
    const bool shared = area && area->sharedText().store() == dlg->m_strReceive.shared().store();

    auto* save = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(IDC_BUTTON_SAVEFILE)->widget());
    // After the reset the peak equals what is resident, so the later reading less this one is the
    // save's growth. If the reset failed, only growth above the older peak shows, and peak_reset=0
    // tells so.
    const bool reset = ResetPeak();
    const long long rss0 = StatusKb("VmHWM");
    QElapsedTimer t;
    t.start();
    save->click();
    const double saveS = double(t.nsecsElapsed()) / 1e9;
    const long long rss1 = StatusKb("VmHWM");
    const std::string check = boxes ? "message-box" : CheckFile(path, dlg->m_strReceive);
    const double fileMiB = double(QFile(path).size()) / 1048576.0;
    std::printf("RESULT status=ok check=%s units=%lld file_mib=%.1f fill_s=%.3f save_s=%.3f save_mib_s=%.1f "
                "rss_growth=%lld rss_before=%lld peak_reset=%d shared=%d\n",
                check.c_str(), (long long)dlg->m_strReceive.GetLength(), fileMiB, fillS, saveS,
                saveS > 0 ? fileMiB / saveS : -1.0, rss1 - rss0, rss0, int(reset), int(shared));
    fw::testing::SetFileDialogHook({});
    fw::testing::SetMessageBoxHook({});
    return 0;
}

} // namespace bench
