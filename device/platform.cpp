#include "platform.h"

#include "portprobe.h"

namespace comm {

namespace {

Platform* g_platform = nullptr;

} // namespace

bool Platform::probe(const QString& path, DeviceError* error) { return ProbePath(path, error); }

Platform& CurrentPlatform() { return g_platform ? *g_platform : SystemPlatform(); }
void SetPlatform(Platform* platform) { g_platform = platform; }

} // namespace comm
