/*
 * Wraps the dlfcn calls that load modules, look up their symbols and map an address to its image.
 */
#include "host/dynamic_module.h"

#include <dlfcn.h>

ModuleHandle OpenModule(const std::filesystem::path& path, std::string& error) {
    // Clears any earlier error, so the text read after a failed dlopen belongs to that call.
    dlerror();
    ModuleHandle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* text = dlerror();
        error = text ? text : "the module could not be loaded";
    }
    return h;
}

void* FindModuleSymbol(ModuleHandle module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void CloseModule(ModuleHandle module) {
    if (module) dlclose(module);
}

const void* ImageContaining(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}
