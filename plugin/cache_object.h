#pragma once
// tsCache_obj: the procedural object that plays one cache file. For every scene time the
// host asks for, it evaluates playback and has the shared reader build one combined mesh
// of all elements.

#include "cachefile/long_operation.h"
#include "cachefile/reader.h"
#include "explode/explode.h"
#include "host/anim/controller.h"
#include "host/function_publishing.h"
#include "host/interface.h"
#include "host/graphics_window.h"
#include "host/paramblock.h"
#include "host/viewport/render_items.h"
#include "host/scene/object.h"
#include "host/subobject.h"
#include "playback/playback_state.h"
#include "plugin/group_panel.h"
#include "plugin/icon_mesh.h"
#include "plugin/params.h"
#include "plugin/rollout_host.h"
#include "plugin/validators.h"
#include "recording/record_cache.h"
#include "ui/progress.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TesselTools {

inline constexpr Class_ID kCacheObjectClassID{0x74131F4A, 0x5C615BBA};

class MessageBoxes;
// Where a scene load shows its warnings (old group records); null, the start, shows none.
// The front end installs its own.
void SetSceneMessageBoxes(MessageBoxes* boxes);
MessageBoxes* SceneMessageBoxes();

// The two frame ranges whose ends the object keeps ordered, and the end a spinner drags.
enum class FrameRange { Record, Explode };
enum class RangeEnd { Start, End };

class tsCache_obj : public SimpleObject, public RecordingObject, public ExplodeSource {
public:
    static constexpr int kParamsRef = 0;
    static constexpr int kGizmoRef = 1;

    // A new object takes the scene's animation range for playStart, recStart/recEnd and
    // explodeStart/explodeEnd and is under creation until its rollouts close. An object made
    // for loading (or cloning) keeps the defaults for the stored values to replace.
    explicit tsCache_obj(bool loading = false);
    ~tsCache_obj() override;

    Class_ID ClassID() const override { return kCacheObjectClassID; }
    const wchar_t* GetClassName() const { return L"TS Cache"; }
    // Made for loading or cloning; the first mesh build clears it.
    bool loading() const { return loading_; }
    bool underCreation() const { return underCreation_; }

    // References and sub-animatables: 0 the parameter block, 1 the gizmo controller. Only
    // the gizmo takes an assigned controller: a Matrix3 controller that replaces reference 1
    // and is announced to dependents with REFMSG_CONTROLREF_CHANGE.
    static constexpr int kNumRefs = 2;
    int NumSubs() const { return kNumRefs; }
    ReferenceTarget* SubAnim(int i) const;
    std::wstring SubAnimName(int i) const;
    bool CanAssignController(int subAnim) const { return subAnim == kGizmoRef; }
    bool AssignController(std::shared_ptr<ReferenceTarget> control, int subAnim);
    // The one block, "params" (ID 0); null for any other index or ID.
    IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock_.get() : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) { return id == CacheParamsDesc().ID() ? pblock_.get() : nullptr; }
    // Valid only at t: the host asks for the mesh again whenever the time changes.
    Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }
    void BuildMesh(TimeValue t) override;
    // The module's one creation callback, remembering this object (plugin/create_callback.h).
    CreateMouseCallBack* GetCreateMouseCallBack() override;

    IParamBlock2& params() { return *pblock_; }
    const IParamBlock2& params() const { return *pblock_; }
    PlaybackState& playbackState() override { return state_; }
    const PlaybackState& playbackState() const { return state_; }
    ProgressState& progress() override { return progress_; }
    LongOperationGuard& guard() override { return guard_; }

    // Recording and the playback states of the registry reach the object through these.
    Object& playbackObject() override { return *this; }
    // A new activation sweep and the standard invalidation.
    void cacheFileReplaced() override;
    // The front end tells the object while its rollouts are open.
    bool hasRolloutWindow() const override { return rolloutOpen_; }
    void setRolloutWindow(bool open) { rolloutOpen_ = open; }
    // The selected elements (Elements sub-object level); "selected only" explodes these.
    ElementSet& elementSelection() { return elementSelection_; }
    const ElementSet& elementSelection() const override { return elementSelection_; }
    // What the group and selection edits keep of the object (plugin/group_operations.h).
    GroupEditState& groupEdit() { return groupEdit_; }
    const GroupEditState& groupEdit() const { return groupEdit_; }
    // The element selection changed: the mesh is built again without a new evaluation,
    // dependents hear of it (then of the selection and display), with redraw the viewports.
    void selectionChanged(bool redraw = true);

    // The filter text last used in the Set Group Elements dialog.
    std::wstring& elementFilter() { return groupEdit_.elementFilter; }
    const std::wstring& elementFilter() const { return groupEdit_.elementFilter; }

    // The gizmo's transform controller in object space; recreated (identity) when missing.
    Matrix3Controller& gizmo();
    bool hasGizmo() const { return gizmo_ != nullptr; }

    // The full path of the fileName parameter (a name is taken as a path); empty when unset.
    std::filesystem::path cachePath() const override;
    // The reader this object plays, acquired from the registry; null without a file name.
    tsCacheReader* reader() override;

    // Everything playback reads of the parameters, at time 0 plus the animatable controllers;
    // the second form refills o in place, keeping its allocations.
    PlaybackOptions playbackOptions() const override;
    void playbackOptions(PlaybackOptions& o) const;
    SceneClock sceneClock() const override;

    // Record (plugin/cache_object_settings.cpp): the parameters recording reads, the Record
    // button's run (RecordCache with them), and what a run writes back.
    RecordSettings recordSettings() const;
    bool record(const std::optional<std::wstring>& fileName, bool quiet, const RecordFrontEnd& frontEnd = {});
    // playStart and explodeStart are range.start, explodeEnd range.end, fileName the file.
    void recorded(const RecordRange& range, const std::filesystem::path& file) override;
    void emptyNodeList() override;

    // What the Explode button passes: the explode parameters converted to ticks (frames
    // times ticks per frame, in single precision, truncated); without explodeReduce the
    // reduce step is one frame and the threshold 0.02. Quiet off, no source node.
    ExplodeRequest explodeRequest() const;
    // scaleUnits = factor("To :") / factor("From :"); then the variants of the standard invalidation.
    void updateUnitScale();

    // Clears the playback stamp and the mesh validity and tells dependents of a change.
    void invalidate() override;
    // The render settings apply between these two calls. Both answer 0.
    int RenderBegin(TimeValue t);
    int RenderEnd(TimeValue t);

    // A copy that plays like this object, with its own parameters, gizmo, groups, selection
    // and filter: a change to one never reaches the other.
    std::shared_ptr<tsCache_obj> Clone() const;
    // Chunk 0x0100, the element selection as a bit array, and chunk 0x0200, the groups.
    // Saving drops element indices at or above the loaded cache's element count from the
    // groups. Loading skips other chunks; old group records load no groups, with a warning.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // While a spinner drags one end of a range, the other end's value at the start of the
    // drag is remembered: dragging past it pushes it, dragging back returns it.
    void beginRangeDrag(FrameRange range, RangeEnd dragged);
    void endRangeDrag(FrameRange range);

    // Editing in the command panel: the front end's rollouts open for this object and the
    // node validators are installed until EndEditParams, which also ends the creation.
    void BeginEditParams(CacheRolloutHost& host);
    void EndEditParams();
    CacheRolloutHost* rolloutHost() const { return rolloutHost_; }
    // The object whose rollouts are open, or null.
    static tsCache_obj* EditedObject();

    bool meshValid() const { return meshValid_; }
    TimeValue lastBuiltTime() const { return lastBuiltTime_; }
    const std::vector<Matrix3>& hiddenTransforms() const { return hiddenTransforms_; }
    // What mesh currently holds of each element (hidden, removed, re-materialed).
    const MeshAssembly& meshAssembly() const { return assembly_; }
    // Threads that move the elements when the mesh is built (MeshBuildOptions::threads); the
    // mesh is the same for every count. The object keeps 1: in the host every evaluation
    // runs on its main thread, with no threads of the program's own. A front end that owns
    // its process (tscache) may ask for more.
    int buildThreads() const { return buildOptions_.threads; }
    void setBuildThreads(int threads) { buildOptions_.threads = threads < 1 ? 1 : threads; }
    // The reader's error text after a failed build (empty on success).
    const std::wstring& statusText() const { return status_; }

    // The first scene node that shows this object, or null.
    INode* firstNode() const override;

    // The object's function-publishing interfaces (TS_Cache_Fns): the class descriptor's, by
    // ID; null for an ID it does not publish. Calls pass this object to the descriptor.
    FPInterfaceDesc* GetInterface(Interface_ID id) const;
    // Sub-object levels (plugin/cache_object_subobj.cpp) ------------------------------------
    // Level 0 the object, 1 Elements (their boxes, selected by hits), 2 Gizmo (moved,
    // rotated and scaled by the transform tools).
    static constexpr int kElementsLevel = 1;
    static constexpr int kGizmoLevel = 2;
    int NumSubObjTypes() const { return 2; }
    // 0 Elements, 1 Gizmo, -1 the current level's type (none at level 0); null otherwise.
    const GenSubObjType* GetSubObjType(int i) const;
    // The level the host activated last (0 until then, and again once editing ends).
    int subObjectLevel() const { return subLevel_; }
    // Elements offers the select mode only, Gizmo the five transform modes; both refresh
    // the display. Without open rollouts there are no modes to offer.
    void ActivateSubobjSel(int level, XFormModes& modes);
    // Whatever level is asked for, the three act on the element selection: recorded only
    // into a hold that is already open.
    void ClearSelection(int level);
    void SelectAll(int level);
    void InvertSelection(int level);
    // The gizmo's controller takes each as a relative change at t, committed at once.
    void Move(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val, bool localOrigin);
    void Rotate(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Quat& val, bool localOrigin);
    void Scale(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val, bool localOrigin);
    // Gizmo level: the gizmo's origin and axes in world space. Elements level: the average
    // of the selected elements' box centres, with the node's axes; nothing when no selected
    // element has a box (the node's axes alone).
    void GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node);
    void GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node);
    // Display and boxes (plugin/cache_object_display.cpp) -----------------------------------
    // The icon's box (under the node's object offset, when vpDisplayIcon is on) and the
    // played-back mesh's box (when vpDisplayCache is on and the mesh is valid), in object
    // space; empty when neither applies.
    Box3 GetLocalBoundBox(TimeValue t, INode* node);
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) override { box = GetLocalBoundBox(t, node); }
    // The local box's corners in world space, boxed; empty when the local box is.
    Box3 GetWorldBoundBox(TimeValue t, INode* node);
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) override { box = GetWorldBoundBox(t, node); }
    // Draws through vpt's window: the mesh (unless the viewport keeps it as render items),
    // then by level the gizmo, the element boxes, or the markers and the icon. The window's
    // render limits are as they were afterwards. Answers 0.
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    // Retained mode: the mesh's render items, or none when vpDisplayCache is off, the mesh
    // is invalid or empty, or making them fails. Always true.
    bool UpdateDisplay(const UpdateDisplayContext& context, RenderItemContainer& items);
    // 1 when the mesh, the icon or (for a point or crossing pick) a hidden element's marker
    // is hit; 0 otherwise.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    // The Elements level's hit test: every element box hit is logged in vpt's sub-object hit
    // list with its depth and its element index (HIT_SELONLY and HIT_UNSELONLY skip the
    // unselected or the selected). Answers 0.
    int HitTestElements(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt);
    // The element index of a hit the element hit test logged.
    int SubObjectIndex(const HitRecord& hit) const { return int(hit.hitInfo); }
    // The first hit (every hit with all) selected or deselected; invert is not used. The
    // selection refresh follows; recorded only into a hold that is already open.
    void SelectSubComponent(const std::vector<HitRecord>& hits, bool selected, bool all, bool invert = false);
    bool refreshGeometryCache() const { return refreshGeometryCache_; }
    // The icon as last drawn or boxed.
    const IconMesh& icon() const { return icon_; }

    // The command modes made while the rollouts are open (null while closed).
    CommandMode* commandMode(CommandModeKind kind) const { return commandModes_[size_t(kind)].get(); }

protected:
    RefResult NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part) override;
    void ReferenceSlotChanged(int i) override;

private:
    // What the range memory of a drag holds: which end is remembered (the other one drags).
    struct RangeMemory {
        int kind = 0; // 0 none, 1 end remembered, 2 start remembered
        int32_t value = 0;
    };

    // While the rollouts are open the Frame spinner of a Set Frame group follows the time.
    class GroupFrameFollower : public TimeChangeCallback {
    public:
        explicit GroupFrameFollower(tsCache_obj& object) : object_(object) {}
        void TimeChanged(TimeValue t) override;

    private:
        tsCache_obj& object_;
    };

    void paramChanged(ParamID id);
    void stopFollowingTime();
    void followUp(int followUp, ParamID id);
    void fileNameChanged();
    void keepRangeOrdered(ParamID startID, ParamID endID, const RangeMemory& memory, bool startChanged);
    void viewSettingsChanged();
    void takeAnimationRange();
    IOResult checkLoadedReferences(ILoad* iload);
    // The playback stamp and the mesh validity go: the next build evaluates in full.
    void forgetBuild();
    // The mesh validity goes, the playback stamp stays.
    void forgetMesh();
    void assignCacheMaterial(tsCacheReader& reader);
    void emptyMesh();
    // After a level change: the mesh is built again, dependents and the host hear of it.
    void levelRefresh();
    // Leaves sub-object mode: the host back at level 0, then the level refresh.
    void leaveSubObjectLevel();
    // Playback evaluated at t (not for render) with one box mesh per element ready; null
    // when there is no cache or its reader has failed.
    tsCacheReader* evaluateElements(TimeValue t);
    // The line colour of wireframe drawings: the freeze colour when the node is frozen or
    // the object is edited at a sub-object level, the selection colour when the node is
    // selected, else the node's wire colour.
    Point3 lineColour(const INode& node) const;
    void drawGizmo(GraphicsWindow& gw, TimeValue t, const Matrix3& nodeTM);
    void drawElementBoxes(GraphicsWindow& gw, TimeValue t, const INode& node, const IRect* damage);
    void drawMarkers(GraphicsWindow& gw);
    // Drops the mesh's geometry cache when a build during playback asked for it.
    void refreshGeometry();
    // The centre of the selected elements' boxes (world space via nodeTM); false for none.
    bool selectedElementsCentre(TimeValue t, const Matrix3& nodeTM, Point3& centre);
    // cachePath(), resolved once per file name: resolving allocates, and a frame must not.
    const std::filesystem::path& resolvedCachePath();

    std::shared_ptr<IParamBlock2> pblock_;
    std::shared_ptr<Matrix3Controller> gizmo_;
    PlaybackState state_;
    ElementSet elementSelection_;
    GroupEditState groupEdit_;
    LongOperationGuard guard_;
    ProgressState progress_{guard_};
    MeshAssembly assembly_; // kept with mesh
    MeshBuildOptions buildOptions_;
    std::vector<Matrix3> hiddenTransforms_;
    TimeValue lastBuiltTime_ = -1;
    bool meshValid_ = false;
    // Set by a build while the animation plays: the next display or box query drops the
    // mesh's geometry cache first.
    bool refreshGeometryCache_ = true;
    std::filesystem::path resolvedPath_;
    bool pathResolved_ = false;  // resolvedPath_ holds the current file name's path
    bool pendingAttach_ = false; // reader() attached the cache before any build did
    bool rolloutOpen_ = false;
    std::wstring status_;
    bool loading_ = false;
    bool underCreation_ = false;
    RangeMemory recMemory_, explodeMemory_;
    int subLevel_ = 0;
    std::array<std::unique_ptr<CommandMode>, 6> commandModes_;
    IconMesh icon_;
    // One box per element for the Elements level; resized only when the count changes.
    std::vector<Mesh> boxMeshes_;
    // The file name the object plays, to tell a new name from the same one set again.
    std::wstring fileName_;
    CacheRolloutHost* rolloutHost_ = nullptr;
    std::unique_ptr<tsCacheParamHooks> hooks_;
    GroupFrameFollower timeFollower_{*this};
    Interface* timeSource_ = nullptr; // where timeFollower_ is registered, while it is
};

} // namespace TesselTools
