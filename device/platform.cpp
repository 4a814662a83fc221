#include "platform.h"

namespace comm {

namespace {

Platform* g_platform = nullptr;

} // namespace

Platform& CurrentPlatform() { return g_platform ? *g_platform : SystemPlatform(); }
void SetPlatform(Platform* platform) { g_platform = platform; }

} // namespace comm
