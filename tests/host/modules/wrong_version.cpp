// A plug-in module built for another host version.
#include "host/plugin_api.h"

TS_PLUGIN_EXPORT const wchar_t* LibDescription() { return L"Old"; }
TS_PLUGIN_EXPORT int LibNumberClasses() { return 0; }
TS_PLUGIN_EXPORT ClassDesc* LibClassDesc(int) { return nullptr; }
TS_PLUGIN_EXPORT uint32_t LibVersion() { return 0x3A980F00; }
TS_PLUGIN_EXPORT int LibInitialize() { return 1; }
TS_PLUGIN_EXPORT int LibShutdown() { return 1; }
