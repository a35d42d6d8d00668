#pragma once
// tsCache_obj: the procedural object that plays one cache file. For every scene time the
// host asks for, it evaluates playback and has the shared reader build one combined mesh
// of all elements.

#include "cachefile/long_operation.h"
#include "cachefile/reader.h"
#include "explode/explode.h"
#include "host/anim/controller.h"
#include "host/paramblock.h"
#include "host/scene/object.h"
#include "playback/playback_state.h"
#include "plugin/group_panel.h"
#include "plugin/params.h"
#include "recording/record_cache.h"
#include "ui/progress.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TesselTools {

inline constexpr Class_ID kCacheObjectClassID{0x74131F4A, 0x5C615BBA};

class tsCache_obj : public SimpleObject, public RecordingObject, public ExplodeSource {
public:
    static constexpr int kParamsRef = 0;
    static constexpr int kGizmoRef = 1;

    // With loading, the object is made for a scene load or a clone: it keeps the values
    // that will be given to it instead of taking new-object defaults.
    explicit tsCache_obj(bool loading = false);
    ~tsCache_obj() override;
    bool loading() const { return loading_; }

    Class_ID ClassID() const override { return kCacheObjectClassID; }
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

    // The gizmo's transform controller in object space, created on first use.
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
    // The render settings apply between these two calls.
    void RenderBegin(TimeValue t);
    void RenderEnd(TimeValue t);

    bool meshValid() const { return meshValid_; }
    TimeValue lastBuiltTime() const { return lastBuiltTime_; }
    const std::vector<Matrix3>& hiddenTransforms() const { return hiddenTransforms_; }
    // What mesh currently holds of each element (hidden, removed, re-materialed).
    const MeshAssembly& meshAssembly() const { return assembly_; }
    // The reader's error text after a failed build (empty on success).
    const std::wstring& statusText() const { return status_; }

    // The first scene node that shows this object, or null.
    INode* firstNode() const override;

protected:
    RefResult NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part) override;

private:
    void paramChanged(ParamID id);
    // The playback stamp and the mesh validity go: the next build evaluates in full.
    void forgetBuild();
    // The mesh validity goes, the playback stamp stays.
    void forgetMesh();
    void assignCacheMaterial(tsCacheReader& reader);
    void emptyMesh();
    // cachePath(), resolved once per file name: resolving allocates, and a frame must not.
    const std::filesystem::path& resolvedCachePath();

    std::shared_ptr<IParamBlock2> pblock_;
    std::shared_ptr<KeyframeMatrix3Controller> gizmo_;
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
    std::filesystem::path resolvedPath_;
    bool pathResolved_ = false;  // resolvedPath_ holds the current file name's path
    bool pendingAttach_ = false; // reader() attached the cache before any build did
    bool rolloutOpen_ = false;
    bool loading_ = false;
    std::wstring status_;
};

} // namespace TesselTools
