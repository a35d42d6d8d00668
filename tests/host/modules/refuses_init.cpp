// A plug-in module whose initialisation fails.
#include "host/plugin_api.h"

TS_PLUGIN_EXPORT const wchar_t* LibDescription() { return L"Broken"; }
TS_PLUGIN_EXPORT int LibNumberClasses() { return 0; }
TS_PLUGIN_EXPORT ClassDesc* LibClassDesc(int) { return nullptr; }
TS_PLUGIN_EXPORT uint32_t LibVersion() { return kPluginApiVersion; }
// Zero reports failure. LibVersion still answers kPluginApiVersion, so this result, not the
// version, is what marks the module as broken.
TS_PLUGIN_EXPORT int LibInitialize() { return 0; }
TS_PLUGIN_EXPORT int LibShutdown() { return 1; }
