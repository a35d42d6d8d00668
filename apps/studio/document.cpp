/*
 * Holds one host interface and keeps the edited cache object, its node and its rollout panel in
 * step while files are opened, saved and played. Every change of edited object goes through edit()
 * or stopEditing(), so the old panel is closed before the raw pointers move on. The file commands
 * return an error text, empty on success, and scenePath_ changes only when a scene was loaded or
 * saved. Time is kept in the interface in ticks; the frame functions only convert, and tick()
 * steps it during playback.
 */
#include "apps/studio/document.h"

#include "apps/gltf/gltf_classes.h"
#include "apps/gltf/gltf_scene.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/subobject.h"
#include "host/text.h"
#include "host/undo.h"
#include "plugin/class_desc.h"

#include <cmath>

namespace studio {

using namespace TesselTools;

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives null for a null node, a node without an object and an object of another class. The class
// ID is compared first because static_cast does no check of its own.
tsCache_obj* CacheObjectOf(INode* node) {
    Object* o = node ? node->GetObjectRef() : nullptr;
    return o && o->ClassID() == kCacheObjectClassID ? static_cast<tsCache_obj*>(o) : nullptr;
}

} // namespace

Document::Document(RolloutServices services) {
    ip_.GetClassDirectory().Register(&GetCacheObjDesc());
    tsgltf::RegisterGltfClasses(ip_.GetClassDirectory());
    SetCOREInterface(&ip_);
    // Whatever ip the caller passed is replaced, and before the rollouts are built from services,
    // so that the panel works on this document's interface.
    services.ip = &ip_;
    rollouts_ = std::make_unique<CacheRollouts>(services);
}

Document::~Document() {
    // The panel closes first, while the edited object still exists; deleting the nodes may take
    // that object with them.
    stopEditing();
    // The objects go while their interface is still the core one.
    ip_.GetScene().DeleteAllNodes();
    TheHold().Clear();
    SetCOREInterface(nullptr);
}

// EndEditParams runs before the pointers are cleared, as it needs the object. With nothing being
// edited this only resets the level, so calling it twice does no harm.
void Document::stopEditing() {
    if (object_) object_->EndEditParams();
    ip_.SetSubObjectLevel(0);
    object_ = nullptr, node_ = nullptr;
}

void Document::editFirstCacheObject() {
    for (INode* n : ip_.GetScene().Nodes())
        if (CacheObjectOf(n)) return edit(n);
    stopEditing();
}

void Document::edit(INode* node) {
    stopEditing();
    object_ = CacheObjectOf(node);
    // A null node or one without a cache object ends here, with the old object closed and nothing
    // edited.
    if (!object_) return;
    node_ = node;
    ip_.GetScene().SelectNode(node_);
    object_->BeginEditParams(*rollouts_);
}

std::string Document::open(const std::filesystem::path& path) {
    // Compared in lower case, so "A.GLB" is imported like "a.glb". Any other extension, or none,
    // is tried as a cache.
    const std::string ext = Lower(path.extension().string());
    if (ext == ".tss") return openScene(path);
    if (ext == ".gltf" || ext == ".glb") return importGltf(path);
    return openCache(path);
}

std::string Document::openCache(const std::filesystem::path& path) {
    std::error_code ec;
    // Checked before an object is made, so a wrong path leaves the scene and the edited object as
    // they were.
    if (!std::filesystem::is_regular_file(path, ec)) return path.string() + ": File not found.";
    auto object = std::make_shared<tsCache_obj>();
    // Made absolute so that the stored name doesn't depend on the working directory.
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    object->params().SetValue(pb_fileName, 0, FromUTF8Path(full.string()));
    edit(ip_.GetScene().CreateNode(object, L"TSCache", true));
    // Show the cache at its own first frame.
    if (tsCacheReader* r = object_ ? object_->reader() : nullptr; r && !r->hasFailed())
        ip_.SetTime(r->cacheStart());
    // A file the reader rejects is reported, but its node stays in the scene.
    return object_ && object_->reader() && object_->reader()->hasFailed() ? ToUTF8(object_->reader()->errorText())
                                                                           : std::string();
}

std::string Document::openScene(const std::filesystem::path& path) {
    // Editing ends before the load, since object_ and node_ point into the scene being replaced.
    stopEditing();
    const SceneFileResult r = LoadScene(ip_, path);
    // The steps of the scene that went refer to its objects.
    if (r) TheHold().Clear();
    // Runs after a failed load too, so that editing resumes on a cache object if the scene still
    // has one.
    editFirstCacheObject();
    if (!r) return path.string() + ": " + r.message;
    scenePath_ = path;
    return {};
}

std::string Document::importGltf(const std::filesystem::path& path) {
    const tsgltf::LoadResult r = tsgltf::LoadGltfScene(path, ip_.GetScene());
    if (!r.ok) return path.string() + ": " + r.error;
    if (r.animated) {
        const TimeValue tpf = ip_.GetTicksPerFrame();
        const auto toTicks = [tpf, this](double s) {
            // Rounds to whole frames first: at 30 frames a second, 0.51 s is 15.3 frames, so 15
            // times tpf ticks.
            return TimeValue(std::lround(s * ip_.GetFrameRate()) * tpf);
        };
        // The end is raised to the start if it comes out earlier, so the interval is not reversed.
        ip_.SetAnimRange(Interval(toTicks(r.animationStart), std::max(toTicks(r.animationEnd), toTicks(r.animationStart))));
    }
    return {};
}

std::string Document::saveScene(const std::filesystem::path& path) {
    const SceneFileResult r = SaveScene(ip_, path);
    if (!r) return path.string() + ": " + r.message;
    scenePath_ = path;
    return {};
}

void Document::newCacheObject() {
    edit(ip_.GetScene().CreateNode(std::make_shared<tsCache_obj>(), L"TSCache", true));
}

// Dividing as doubles keeps part frames: tick 400 at 160 ticks per frame is frame 2.5.
double Document::frame() const { return double(ip_.GetTime()) / double(ip_.GetTicksPerFrame()); }
double Document::firstFrame() const { return double(ip_.GetAnimRange().Start()) / double(ip_.GetTicksPerFrame()); }
double Document::lastFrame() const { return double(ip_.GetAnimRange().End()) / double(ip_.GetTicksPerFrame()); }

void Document::setFrame(double frame) {
    // NaN must be refused before the clamp, which would let it through because comparisons with it
    // are false.
    if (!std::isfinite(frame)) return;
    frame = std::clamp(frame, -9999999.0, 9999999.0);
    ip_.SetTime(TimeValue(std::lround(frame * double(ip_.GetTicksPerFrame()))));
}

void Document::tick() {
    if (!playing_) return;
    const TimeValue tpf = ip_.GetTicksPerFrame();
    const Interval range = ip_.GetAnimRange();
    TimeValue t = ip_.GetTime() + tpf;
    // The range's end itself is still shown; one step past it goes back to the start. A time set
    // before the range also jumps to its start.
    if (t > range.End() || t < range.Start()) t = range.Start();
    ip_.SetTime(t);
}

bool Document::undo() {
    const bool ok = TheHold().Undo();
        return ok;
}

bool Document::redo() {
    const bool ok = TheHold().Redo();
        return ok;
}

std::string Document::undoLabel() const { return ToUTF8(TheHold().UndoLabel()); }
std::string Document::redoLabel() const { return ToUTF8(TheHold().RedoLabel()); }

void Document::setLevel(int level) {
    // Without an edited object there is nothing to activate a level on, so the level stays as it
    // is.
    if (!object_ || level < 0 || level > tsCache_obj::kGizmoLevel) return;
    ip_.SetSubObjectLevel(level);
    XFormModes modes;
    object_->ActivateSubobjSel(level, modes);
}

} // namespace studio
