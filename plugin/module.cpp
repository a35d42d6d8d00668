// The plug-in module's entry points (host/plugin_api.h). Built into tscache_plugin.so only;
// programs that link the plug-in's library register GetCacheObjDesc() themselves.
//
// Loading the module builds its static objects (the class descriptor with its parameter
// block descriptor, the creation callback, the pick mode); the string table takes the
// module handle before any of them (resources/strings.cpp). Nothing else runs until the host
// creates or loads an object.

#include "host/plugin_api.h"
#include "plugin/class_desc.h"
#include "resources/strings.h"

using namespace TesselTools;

TS_PLUGIN_EXPORT const wchar_t* LibDescription() { return GetString(IDS_LIB_DESCRIPTION); }

TS_PLUGIN_EXPORT int LibNumberClasses() { return 1; }

TS_PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &GetCacheObjDesc() : nullptr; }

TS_PLUGIN_EXPORT uint32_t LibVersion() { return kPluginApiVersion; }

TS_PLUGIN_EXPORT int LibInitialize() { return 1; }

TS_PLUGIN_EXPORT int LibShutdown() { return 1; }
