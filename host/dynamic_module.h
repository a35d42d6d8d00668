#pragma once
// Loading shared objects into the process: what the plug-in manager stands on.
//
// A module handle is what the platform answers for a loaded module. The image base names
// the loaded image (the program or a shared object) that holds an address; inside the
// host's platform the module's instance handle is exactly that base, which is how a module
// finds its own resources.

#include <filesystem>
#include <string>

using ModuleHandle = void*;

// Loads path with every symbol resolved now (so a module missing a host symbol fails here,
// not on first call), keeping its symbols to itself. Null, with error set, when it cannot.
ModuleHandle OpenModule(const std::filesystem::path& path, std::string& error);
// The address of an exported symbol, or null.
void* FindModuleSymbol(ModuleHandle module, const char* name);
// Drops one load of module; the image goes when its last load is dropped.
void CloseModule(ModuleHandle module);
// The base address of the loaded image holding address; null when no image holds it.
const void* ImageContaining(const void* address);
