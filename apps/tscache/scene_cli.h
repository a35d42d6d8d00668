#pragma once
// Scene files (.tss) on the command line: an interface of the command's own that knows the
// cache object's class, loading and saving its scene with the error report, and finding
// the node a command names.
//
// tscache links the plug-in's library statically, so it registers the cache object's class
// descriptor (GetCacheObjDesc) with the interface's class directory itself, as the plug-in
// tests do, instead of loading tscache_plugin.so through the plug-in manager: a loaded module
// carries its own copy of everything above the host (the reader registry, the descriptor,
// the string table) beside the program's, and the command would then depend on where the
// module was installed.

#include "host/interface.h"
#include "plugin/cache_object.h"

#include <optional>
#include <string>

class INode;
class ReferenceTarget;

namespace tscache {

// Registers the classes of the plug-in and of the glTF import into ip's class directory.
void RegisterPluginClasses(Interface& ip);

// A scene of the command's own, installed as the core interface while it lives, with the
// plug-in's classes registered.
class SceneSession {
public:
    SceneSession();
    ~SceneSession();
    SceneSession(const SceneSession&) = delete;
    SceneSession& operator=(const SceneSession&) = delete;

    Interface ip;

    // Loads the scene file; false after reporting why (ReportSceneError). Warnings of the
    // load (groups of an old record version) go to stderr.
    bool Load(const std::string& path, bool json);
    // Saves through a synced temporary file renamed over path; false after reporting why.
    bool Save(const std::string& path, bool json);
};

// Reports a scene error: "tscache: message" on stderr and, with --json, {"errorText"} on
// stdout. Returns exit status 1.
int ReportSceneError(const std::string& message, bool json);

// Loads path into ip as SceneSession::Load does, without the report: the error message, or
// empty on success.
std::string LoadSceneInto(Interface& ip, const std::string& path);

// The name of target's class in ip's class directory (UTF-8), or "unknown class".
std::string ClassNameOf(const Interface& ip, const ReferenceTarget& target);

// The cache object a node shows, or null for a node showing anything else.
TesselTools::tsCache_obj* CacheObjectOf(const INode* node);
// The first node of the scene with exactly this name (UTF-8); UsageError naming it when
// there is none.
INode* NodeNamed(Interface& ip, const std::string& name);
// The node named (UsageError when it is missing or shows no cache object), or without a
// name the first node in scene order that shows a cache object (null when none does).
INode* CacheNode(Interface& ip, const std::optional<std::string>& name);

} // namespace tscache
