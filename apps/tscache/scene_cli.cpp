/*
 * Loads, saves and searches a scene from the command line. A session registers the plug-in's
 * classes in its own interface and installs that interface globally; loading fills it from a file,
 * and the node helpers look things up in the result. Failures take two routes: file errors come
 * back as message text and go through one report function, while a wrong node name is thrown as
 * UsageError.
 */
#include "apps/tscache/scene_cli.h"

#include "apps/gltf/gltf_classes.h"
#include "apps/tscache/cli_common.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/text.h"
#include "plugin/class_desc.h"
#include "ui/message_box.h"

#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

// The scene load's message boxes on the command line: the warning is printed, naming the
// scene; nothing asks a question during a load.
class LoadMessages : public MessageBoxes {
public:
    explicit LoadMessages(const std::string& path) : path_(path) {}
    void warning(const std::wstring& text, const std::wstring&) override {
        std::cerr << "tscache: " << path_ << ": warning: " << Utf8(text) << '\n';
    }
    void error(const std::wstring& text, const std::wstring&) override {
        std::cerr << "tscache: " << path_ << ": " << Utf8(text) << '\n';
    }
    bool askYesNo(const std::wstring&, const std::wstring&) override { return false; }

private:
    // A reference, so the string must outlive this object; LoadSceneInto keeps both for a single
    // call.
    const std::string& path_;
};

} // namespace

void RegisterPluginClasses(Interface& ip) {
    ip.GetClassDirectory().Register(&GetCacheObjDesc());
    tsgltf::RegisterGltfClasses(ip.GetClassDirectory());
}

SceneSession::SceneSession() {
    RegisterPluginClasses(ip);
    SetCOREInterface(&ip);
}

SceneSession::~SceneSession() {
    // The objects go while their interface is still the core one.
    ip.GetScene().DeleteAllNodes();
    // ip is a member and is destroyed after this body, so the core pointer is cleared before it
    // can dangle.
    SetCOREInterface(nullptr);
}

bool SceneSession::Load(const std::string& path, bool json) {
    const std::string error = LoadSceneInto(ip, path);
    if (!error.empty()) ReportSceneError(error, json);
    return error.empty();
}

bool SceneSession::Save(const std::string& path, bool json) {
    const SceneFileResult r = SaveScene(ip, std::filesystem::path(path));
    if (!r) ReportSceneError(r.message, json);
    return r.ok;
}

int ReportSceneError(const std::string& message, bool json) {
    std::cerr << "tscache: " << message << '\n';
    if (json) PrintJson({{"errorText", message}});
    return kExitCacheError;
}

std::string LoadSceneInto(Interface& ip, const std::string& path) {
    LoadMessages messages(path);
    SetSceneMessageBoxes(&messages);
    const SceneFileResult r = LoadScene(ip, std::filesystem::path(path));
    // messages is a local of this function, so it is uninstalled before it goes out of scope.
    SetSceneMessageBoxes(nullptr);
    return r.message;
}

std::string ClassNameOf(const Interface& ip, const ReferenceTarget& target) {
    if (target.SuperClassID() == BASENODE_CLASS_ID && target.ClassID() == NODE_CLASS_ID) return "Node";
    const ClassDesc* desc = ip.GetClassDirectory().Find(target.SuperClassID(), target.ClassID());
    return desc ? Utf8(desc->ClassName()) : "unknown class";
}

// The cast gives null for a null object as well, so a node without an object needs no special
// case; node itself must not be null.
tsCache_obj* CacheObjectOf(const INode* node) { return dynamic_cast<tsCache_obj*>(node->GetObjectRef()); }

INode* NodeNamed(Interface& ip, const std::string& name) {
    INode* node = ip.GetScene().GetINodeByName(FromUTF8(name));
    if (!node) throw UsageError("the scene has no node named '" + name + "'");
    return node;
}

INode* CacheNode(Interface& ip, const std::optional<std::string>& name) {
    if (name) {
        INode* node = NodeNamed(ip, *name);
        if (!CacheObjectOf(node)) {
            const Object* object = node->GetObjectRef();
            throw UsageError("node '" + *name + "' shows " + (object ? "a " + ClassNameOf(ip, *object) : "no object") +
                             ", not a cache object");
        }
        return node;
    }
    // Without a name, finding nothing is not an error: callers must be ready for null, whereas a
    // named node either shows a cache object or throws.
    for (INode* node : ip.GetScene().Nodes())
        if (CacheObjectOf(node)) return node;
    return nullptr;
}

} // namespace tscache
