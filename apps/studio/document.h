#pragma once
// The studio's document: one interface with its scene, the cache object being edited, the
// current time and playback, and the file commands (open, save, import). It knows nothing
// of windows: the studio window draws it, and scripted runs drive it the same way.
//
// The edited object is the one last opened or made, or after a scene load the first node
// that shows a cache object; its rollouts
// stay open (BeginEditParams) while it is edited, so its sub-object levels and group
// refreshes work as they do in the host's command panel.

#include "host/interface.h"
#include "plugin/cache_object.h"
#include "rollouts/rollout_model.h"

#include <filesystem>
#include <memory>
#include <string>

namespace studio {

class Document {
public:
    // The panel opens for whichever object is edited; services are its dialogs and boxes.
    explicit Document(TesselTools::RolloutServices services = {});
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Interface& ip() { return ip_; }
    TesselTools::CacheRollouts& rollouts() { return *rollouts_; }
    // Null until a cache or a scene with a cache object is open.
    TesselTools::tsCache_obj* object() const { return object_; }
    INode* node() const { return node_; }

    // Opens by extension: .tss replaces the scene, .tsc adds a cache object playing it,
    // .gltf or .glb imports. The error message, or empty on success.
    std::string open(const std::filesystem::path& path);
    std::string openCache(const std::filesystem::path& path);
    std::string openScene(const std::filesystem::path& path);
    std::string importGltf(const std::filesystem::path& path);
    // Written through a temporary file renamed over path.
    std::string saveScene(const std::filesystem::path& path);
    // A new cache object with no file (to record into), edited from now on.
    void newCacheObject();
    const std::filesystem::path& scenePath() const { return scenePath_; }

    // Time, in frames of the scene's frame rate.
    double frame() const;
    void setFrame(double frame);
    double firstFrame() const;
    double lastFrame() const;
    // Playback moves the time on by one frame per tick, wrapping at the range's end.
    bool playing() const { return playing_; }
    void setPlaying(bool on) { playing_ = on; }
    void tick();

    // Undo and redo, refusing while a hold is open. The labels are empty when there is none.
    bool undo();
    bool redo();
    std::string undoLabel() const;
    std::string redoLabel() const;

    // The sub-object level of the edited object: 0 the object, 1 Elements, 2 Gizmo.
    int level() const { return ip_.GetSubObjectLevel(); }
    void setLevel(int level);

private:
    // Ends editing of the current object and edits the first cache object of the scene.
    void editFirstCacheObject();
    // Ends editing of the current object and edits node's (none when it shows no cache object).
    void edit(INode* node);
    void stopEditing();

    Interface ip_;
    TesselTools::tsCache_obj* object_ = nullptr;
    INode* node_ = nullptr;
    std::filesystem::path scenePath_;
    bool playing_ = false;
    std::unique_ptr<TesselTools::CacheRollouts> rollouts_;
};

} // namespace studio
