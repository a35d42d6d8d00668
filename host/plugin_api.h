#pragma once
// The entry points of a plug-in module and the version stamp this host takes.
//
// A module is a shared object exporting the six functions below with C linkage. The host
// loads it (host/plugin_manager.h), checks LibVersion, calls LibInitialize, and registers
// the class descriptors LibClassDesc(0 .. LibNumberClasses() - 1) answers; before unloading
// it unregisters them and calls LibShutdown.

#include <cstdint>

class ClassDesc;

// Release 16000 in the upper 16 bits, API 42 in the next 8, SDK revision 0 in the lowest 8.
inline constexpr uint32_t kPluginApiVersion = 0x3E802A00;

// A module built for the same release and API is taken, whatever its SDK revision: the
// revision changes nothing a module relies on.
constexpr bool PluginVersionAccepted(uint32_t moduleVersion) {
    return (moduleVersion & 0xFFFFFF00u) == (kPluginApiVersion & 0xFFFFFF00u);
}

extern "C" {
using LibDescriptionFn = const wchar_t* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int i);
using LibVersionFn = uint32_t (*)();
using LibInitializeFn = int (*)();
using LibShutdownFn = int (*)();
}

// Marks a module's entry points: C linkage, visible outside the module.
#define TS_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
