#include "host/platform.h"

#include <chrono>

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
