/*
 * Supplies the wall clock, the platform in use and the machine's memory size; the installed
 * platform is borrowed, and while none is set callers get the console one.
 */
#include "host/platform.h"

#include <chrono>

#include <unistd.h>

int64_t ConsolePlatform::NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
WindowingPlatform* g_platform = nullptr;
}

ConsolePlatform& GetConsolePlatform() {
    static ConsolePlatform console;
    return console;
}

WindowingPlatform& GetWindowingPlatform() { return g_platform ? *g_platform : GetConsolePlatform(); }

void SetWindowingPlatform(WindowingPlatform* p) { g_platform = p; }

uint64_t PhysicalMemoryBytes() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    // sysconf answers -1 for a value it cannot give, which the unsigned casts would turn into a
    // huge size.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return uint64_t(pages) * uint64_t(pageSize);
#endif
    return 0;
}
