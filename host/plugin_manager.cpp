/*
 * Loads plug-in modules from a folder and enters their classes in the class directory. LoadFolder
 * hands each shared object to LoadModule, which opens it, finds its entry points, checks its
 * version, initializes it and gathers its classes. They are registered together once the last has
 * passed, so a refused module leaves nothing in the directory. Failures go through Refuse, which
 * closes the module and records the reason in problems_. UnloadAll takes modules down in reverse
 * order of loading.
 */
#include "host/plugin_manager.h"

#include "host/plugin_api.h"
#include "host/storage/class_directory.h"
#include "host/text.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace {

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Identity(const ClassDesc& cd) {
    return "(" + Hex(cd.SuperClassID()) + ", " + Hex(cd.ClassID().PartA()) + ":" + Hex(cd.ClassID().PartB()) + ")";
}

struct EntryPoints {
    LibDescriptionFn description = nullptr;
    LibNumberClassesFn numberClasses = nullptr;
    LibClassDescFn classDesc = nullptr;
    LibVersionFn version = nullptr;
    LibInitializeFn initialize = nullptr;
    LibShutdownFn shutdown = nullptr;
};

// The name of the first entry point the module lacks, or null when it has all six.
const char* FindEntryPoints(ModuleHandle h, EntryPoints& e) {
    struct Want {
        const char* name;
        void** slot;
    };
    const Want wants[] = {
        {"LibDescription", reinterpret_cast<void**>(&e.description)},
        {"LibNumberClasses", reinterpret_cast<void**>(&e.numberClasses)},
        {"LibClassDesc", reinterpret_cast<void**>(&e.classDesc)},
        {"LibVersion", reinterpret_cast<void**>(&e.version)},
        {"LibInitialize", reinterpret_cast<void**>(&e.initialize)},
        {"LibShutdown", reinterpret_cast<void**>(&e.shutdown)},
    };
    // Stops at the first missing name, leaving later fields null, so the table is usable only
    // after a null answer.
    for (const Want& w : wants) {
        *w.slot = FindModuleSymbol(h, w.name);
        if (!*w.slot) return w.name;
    }
    return nullptr;
}

} // namespace

// Unloading still unregisters classes, so the class directory must outlive the manager.
PluginManager::~PluginManager() { UnloadAll(); }

int PluginManager::LoadFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // increment sets ec afresh, so an error from is_regular_file skips one entry, while a listing
    // error ends the loop and nothing is loaded.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (p.extension() == ".so" && it->is_regular_file(ec)) files.push_back(p);
    }
    if (ec) {
        problems_.push_back({folder, folder.string() + ": the plug-in folder cannot be listed: " + ec.message()});
        return 0;
    }
    // Directory order is unspecified; sorting makes it repeatable which of two modules offering
    // the same class is taken.
    std::sort(files.begin(), files.end());
    int taken = 0;
    for (const std::filesystem::path& f : files) taken += LoadModule(f) ? 1 : 0;
    return taken;
}

bool PluginManager::Refuse(const std::filesystem::path& file, const std::string& why, ModuleHandle handle,
                           LibShutdownFn shutdown) {
    // Passed only once LibInitialize has succeeded; it must run before the close, as its code lies
    // in the module.
    if (shutdown) shutdown();
    CloseModule(handle);
    problems_.push_back({file, file.string() + ": " + why});
    return false;
}

bool PluginManager::LoadModule(const std::filesystem::path& file) {
    std::string error;
    ModuleHandle h = OpenModule(file, error);
    if (!h) return Refuse(file, "not a loadable module: " + error, nullptr);
    for (const Module& m : modules_)
        if (m.handle == h) return Refuse(file, "this module is loaded already (as " + m.path.string() + ")", h);
    EntryPoints e;
    if (const char* missing = FindEntryPoints(h, e))
        return Refuse(file, std::string("no plug-in module: it does not export ") + missing, h);
    // Checked before LibInitialize runs: 0x3E802A05 differs only in the masked low byte and
    // passes, 0x3E802B00 is refused.
    const uint32_t version = e.version();
    if (!PluginVersionAccepted(version))
        return Refuse(file, "built for plug-in version " + Hex(version) + ", this host takes " + Hex(kPluginApiVersion), h);
    if (!e.initialize()) return Refuse(file, "LibInitialize failed", h);

    const int n = e.numberClasses();
    if (n < 0 || n > kMaxClassesPerModule)
        return Refuse(file, "LibNumberClasses answered " + std::to_string(n) + " (0 to " +
                                std::to_string(kMaxClassesPerModule) + " expected)", h, e.shutdown);
    Module m{file, {}, {}, h};
    for (int i = 0; i < n; ++i) {
        ClassDesc* cd = e.classDesc(i);
        if (!cd) return Refuse(file, "LibClassDesc(" + std::to_string(i) + ") answered no class", h, e.shutdown);
        if (!cd->ClassName())
            return Refuse(file, "class " + Identity(*cd) + " has no name", h, e.shutdown);
        // The module's own classes are not in the directory yet, so Find alone would miss a pair
        // repeated within it.
        const bool twice = std::any_of(m.classes.begin(), m.classes.end(), [&](const ClassDesc* o) {
            return o->SuperClassID() == cd->SuperClassID() && o->ClassID() == cd->ClassID();
        });
        if (twice || classes_->Find(cd->SuperClassID(), cd->ClassID()))
            return Refuse(file, "class '" + ToUTF8(cd->ClassName()) + "' " + Identity(*cd) + " is registered already",
                          h, e.shutdown);
        m.classes.push_back(cd);
    }
    // Nothing can be refused from here on, so no registered descriptor is left pointing into a
    // closed module.
    for (ClassDesc* cd : m.classes) classes_->Register(cd);
    if (const wchar_t* d = e.description()) m.description = d;
    modules_.push_back(std::move(m));
    return true;
}

void PluginManager::UnloadAll() {
    while (!modules_.empty()) {
        Module& m = modules_.back();
        // The descriptors come from the module, so they leave the directory before its shutdown
        // and close.
        for (ClassDesc* cd : m.classes) classes_->Unregister(cd);
        if (auto shutdown = reinterpret_cast<LibShutdownFn>(FindModuleSymbol(m.handle, "LibShutdown"))) shutdown();
        CloseModule(m.handle);
        modules_.pop_back();
    }
}
