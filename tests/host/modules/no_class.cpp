// A plug-in module that claims a class and answers none for it.
#include "host/plugin_api.h"

TS_PLUGIN_EXPORT const wchar_t* LibDescription() { return L"Empty"; }
TS_PLUGIN_EXPORT int LibNumberClasses() { return 1; }
TS_PLUGIN_EXPORT ClassDesc* LibClassDesc(int) { return nullptr; }
TS_PLUGIN_EXPORT uint32_t LibVersion() { return kPluginApiVersion; }
TS_PLUGIN_EXPORT int LibInitialize() { return 1; }
TS_PLUGIN_EXPORT int LibShutdown() { return 1; }
