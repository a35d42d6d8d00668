#pragma once
// The plug-in manager: loads the modules of a plug-in folder and registers their classes.
//
// A plug-in module is a shared object whose file name ends in ".so" (host/plugin_api.h
// lists what it exports). Loading a folder loads every such file in it (not its
// subfolders), in file-name order, and registers each module's class descriptors by class
// identity in one class directory, where the scene loader finds them. A module that cannot
// be taken (not loadable, an entry point missing, another version, a class without a name
// or one registered already) is refused whole: none of its classes is registered, it is
// unloaded again, and a problem names the file and the reason. Nothing a module answers is
// trusted beyond what is checked here; what its own code does when it runs is its own.
//
// Unloading unregisters a module's classes, calls its LibShutdown and unloads it. Whatever
// the module made (scene objects, undo records) must be gone by then, since its code goes
// with it: clear the scene and the undo history first.

#include "host/dynamic_module.h"
#include "host/plugin_api.h"

#include <filesystem>
#include <string>
#include <vector>

class ClassDesc;
class ClassDirectory;

// A module may not claim more classes than this.
inline constexpr int kMaxClassesPerModule = 1000;

class PluginManager {
public:
    struct Module {
        std::filesystem::path path;
        std::wstring description; // LibDescription's text, copied at load
        std::vector<ClassDesc*> classes;
        ModuleHandle handle = nullptr;
    };
    struct Problem {
        std::filesystem::path path;
        std::string message; // names the file and what was wrong
    };

    explicit PluginManager(ClassDirectory& classes) : classes_(&classes) {}
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;
    // Unloads every module still loaded.
    ~PluginManager();

    // Loads every module of folder; answers how many were taken. A folder that cannot be
    // listed is a problem of its own.
    int LoadFolder(const std::filesystem::path& folder);
    // Loads one module file; false, with a problem added, when it is refused.
    bool LoadModule(const std::filesystem::path& file);
    // Unloads the modules, the last loaded first.
    void UnloadAll();

    const std::vector<Module>& Modules() const { return modules_; }
    const std::vector<Problem>& Problems() const { return problems_; }

private:
    bool Refuse(const std::filesystem::path& file, const std::string& why, ModuleHandle handle,
                LibShutdownFn shutdown = nullptr);

    ClassDirectory* classes_;
    std::vector<Module> modules_;
    std::vector<Problem> problems_;
};
