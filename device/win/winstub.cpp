// Placeholder backend while the Win32 one is written: nothing opens.
#include "capturesink.h"
#include "deviceinput.h"
#include "deviceroots.h"
#include "devicetree.h"
#include "holders.h"
#include "platform.h"
#include "portprobe.h"

#include <QFile>

namespace comm {

namespace {
// Answers the platform interface and its free functions with empty results, so callers compile and
// run through their "nothing there" paths. Opening and probing fail with NotFound and carry the
// path that was asked for, while the queries return default-constructed values. SystemPlatform
// hands out one shared object that has no state of its own. What does hold or compute something
// here is the pair of identity roots functions, which share one variable, and the conversion to
// local time.
class StubPlatform : public Platform {
public:
    // Writes through both out-pointers without a check, so callers must pass them; ProbePath below
    // takes a null `error`.
    std::unique_ptr<PlatformPort> open(const QString& path, const LineSettings&, QDeadlineTimer, DeviceError* error,
                                       bool* claimed) override
    {
        *error = DeviceError::Of(DeviceError::Kind::NotFound, path);
        *claimed = false;
        return nullptr;
    }
    QString identity(const QString&) override { return {}; }
    DeviceNode node(const QString&) override { return {}; }
    bool accessible(const QString&) override { return false; }
    DeviceUse holders(const QString&) override { return {}; }
    DeviceMonitor* makeMonitor(QObject*) override { return nullptr; }
};
} // namespace

Platform& SystemPlatform()
{
    static StubPlatform p;
    return p;
}
void SetReaderClock(ReaderClock) {}
bool DeviceRoots::isSystem() const { return true; }
bool DeviceManagerRunning(const DeviceRoots&) { return false; }
QList<ManagedTty> ManagedTtyDevices() { return {}; }
bool ProbePath(const QString& path, DeviceError* error)
{
    if (error)
        *error = DeviceError::Of(DeviceError::Kind::NotFound, path);
    return false;
}
QStringList LockFileCandidates(const QString&) { return {}; }
qint64 LockFileOwner(const QString&, QString*) { return 0; }
// One default entry per path keeps the result index-aligned with `paths`: three paths give three
// entries, none gives an empty list.
QList<DeviceUse> FindDeviceUse(const QStringList& paths) { return QList<DeviceUse>(paths.size()); }
DeviceUse FindDeviceUse(const QString&) { return {}; }
QString ProcessName(qint64) { return {}; }
std::unique_ptr<CaptureSink> OpenCaptureSink(const QString&, int* sysErrno)
{
    *sysErrno = 38;
    return nullptr;
}
void PrepareCaptureWriter() {}
std::tm LocalTime(std::time_t t)
{
    std::tm tm{};
    // The Microsoft argument order, destination first. It fills the caller's own struct instead of
    // the buffer that localtime shares.
    localtime_s(&tm, &t);
    return tm;
}

} // namespace comm
namespace comm {
namespace { DeviceRoots g_roots; }
DeviceRoots IdentityRoots() { return g_roots; }
// No lock guards the roots, so set them before other threads read them.
void SetIdentityRoots(const DeviceRoots& roots) { g_roots = roots; }
}
