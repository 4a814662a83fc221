/*
 * Picks the platform in force, the one set or else the system's, and puts the network layer over
 * either.
 */
#include "platform.h"

#include "netplatform.h"
#include "portprobe.h"

namespace comm {

namespace {

Platform* g_platform = nullptr;

} // namespace

Platform& CurrentPlatform() { return net::NetworkOver(g_platform ? *g_platform : SystemPlatform()); }

bool Platform::probe(const QString& path, DeviceError* error) { return ProbePath(path, error); }

void SetPlatform(Platform* platform) { g_platform = platform; }

} // namespace comm
