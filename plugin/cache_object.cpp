#include "plugin/cache_object.h"

#include "cachefile/registry.h"
#include "host/assets.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "playback/time_mapping.h"
#include "plugin/class_desc.h"
#include "plugin/validators.h"


namespace TesselTools {

namespace {
tsCache_obj* g_edited = nullptr;
} // namespace

tsCache_obj::tsCache_obj(bool loading) : loading_(loading) {
    // Frame names are asked for by scripts and track views too, not only while edited.
    InstallFramesAccessor();
    // An object being loaded or cloned is given its block next: until then it holds one bound
    // to nothing (reads answer zero, writes are refused) rather than 52 defaults made to be
    // thrown away.
    SetReference(kParamsRef, loading ? IParamBlock2::CreateForLoading() : std::make_shared<IParamBlock2>(CacheParamsDesc()));
    SetReference(kGizmoRef, std::make_shared<KeyframeMatrix3Controller>());
    state_.guard = &guard_;
    state_.owner = this;
    state_.requestActivation();
    if (!loading) {
        takeAnimationRange();
        underCreation_ = true;
    } else {
        // A scene or a copy never comes up in a sub-object level it did not enter.
        leaveSubObjectLevel();
    }
}

tsCache_obj::~tsCache_obj() {
    stopFollowingTime();
    if (g_edited == this) g_edited = nullptr;
    hooks_.reset();
    CacheReaderRegistry::instance().releaseUser(&state_);
}

void tsCache_obj::takeAnimationRange() {
    const Interface* ip = GetCOREInterface();
    const Interval range = ip->GetAnimRange();
    const TimeValue tpf = ip->GetTicksPerFrame();
    const int first = int(range.Start() / tpf), last = int(range.End() / tpf);
    // Nothing to tell anyone yet: the object is being made.
    IParamBlock2& b = *pblock_;
    b.EnableNotifications(false);
    for (const ParamID id : {pb_playStart, pb_recStart, pb_explodeStart}) b.SetValue(id, 0, first);
    for (const ParamID id : {pb_recEnd, pb_explodeEnd}) b.SetValue(id, 0, last);
    b.EnableNotifications(true);
}

void tsCache_obj::ReferenceSlotChanged(int i) {
    // Typed views of the two slots. The block is only ever replaced by another block (scene
    // load, clone); whatever else a slot is given is refused after loading, so the block of
    // before stays in use meanwhile.
    if (i == kParamsRef) {
        if (auto block = std::dynamic_pointer_cast<IParamBlock2>(HeldReference(i))) {
            pblock_ = std::move(block);
            fileName_ = pblock_->GetStr(pb_fileName);
        }
    } else if (i == kGizmoRef) {
        gizmo_ = std::dynamic_pointer_cast<Matrix3Controller>(HeldReference(i));
    }
}

Matrix3Controller& tsCache_obj::gizmo() {
    if (!gizmo_) SetReference(kGizmoRef, std::make_shared<KeyframeMatrix3Controller>());
    return *gizmo_;
}

ReferenceTarget* tsCache_obj::SubAnim(int i) const {
    return i == kParamsRef ? static_cast<ReferenceTarget*>(pblock_.get())
         : i == kGizmoRef  ? static_cast<ReferenceTarget*>(gizmo_.get())
                           : nullptr;
}

std::wstring tsCache_obj::SubAnimName(int i) const { return i == kGizmoRef ? L"Gizmo" : L""; }

bool tsCache_obj::AssignController(std::shared_ptr<ReferenceTarget> control, int subAnim) {
    if (!CanAssignController(subAnim) || !std::dynamic_pointer_cast<Matrix3Controller>(control)) return false;
    if (SetReference(kGizmoRef, std::move(control)) != REF_SUCCEED) return false;
    NotifyDependents(REFMSG_CONTROLREF_CHANGE, PART_ALL);
    return true;
}

void tsCache_obj::BeginEditParams(CacheRolloutHost& host) {
    rolloutHost_ = &host;
    rolloutOpen_ = true;
    g_edited = this;
    hooks_ = std::make_unique<tsCacheParamHooks>(*this);
    stopFollowingTime();
    timeSource_ = GetCOREInterface();
    timeSource_->RegisterTimeChangeCallback(&timeFollower_);
    // The modes the sub-object levels offer live as long as the rollouts.
    for (size_t k = 0; k < commandModes_.size(); ++k)
        commandModes_[k] = std::make_unique<CommandMode>(CommandModeKind(k));
    host.openRollouts(*this);
}

void tsCache_obj::EndEditParams() {
    if (rolloutHost_) rolloutHost_->closeRollouts(*this);
    stopFollowingTime();
    leaveSubObjectLevel();
    for (auto& mode : commandModes_) mode.reset();
    hooks_.reset();
    rolloutHost_ = nullptr;
    rolloutOpen_ = false;
    if (g_edited == this) g_edited = nullptr;
    underCreation_ = false;
}

tsCache_obj* tsCache_obj::EditedObject() { return g_edited; }

void tsCache_obj::stopFollowingTime() {
    if (timeSource_) timeSource_->UnRegisterTimeChangeCallback(&timeFollower_);
    timeSource_ = nullptr;
}

void tsCache_obj::GroupFrameFollower::TimeChanged(TimeValue t) {
    const ElementGroupList& groups = object_.state_.groups;
    const int32_t selected = groups.selectedIndex();
    if (object_.rolloutHost_ && selected >= 0 && groups[selected].mode() == GroupMode::SetFrame)
        object_.rolloutHost_->refreshGroupFrames(t);
}

std::filesystem::path tsCache_obj::cachePath() const {
    return GetFullFilePath(pblock_->GetStr(pb_fileName));
}

const std::filesystem::path& tsCache_obj::resolvedCachePath() {
    if (!pathResolved_) {
        resolvedPath_ = cachePath();
        pathResolved_ = true;
    }
    return resolvedPath_;
}

tsCacheReader* tsCache_obj::reader() {
    const std::filesystem::path path = cachePath();
    if (path.empty()) return nullptr;
    bool isNew = false;
    tsCacheReader* r = CacheReaderRegistry::instance().acquire(&state_, path, isNew);
    // The next build still treats the cache as newly attached (full rebuild, material).
    pendingAttach_ = pendingAttach_ || isNew;
    return r;
}

INode* tsCache_obj::firstNode() const {
    // Asked on every frame: found without collecting the nodes.
    const Scene& scene = GetCOREInterface()->GetScene();
    for (int i = 0; i < scene.NumNodes(); ++i)
        if (scene.GetNode(i)->GetObjectRef() == this) return scene.GetNode(i);
    return nullptr;
}

FPInterfaceDesc* tsCache_obj::GetInterface(Interface_ID id) const { return GetCacheObjDesc().GetInterface(id); }

SceneClock tsCache_obj::sceneClock() const {
    const Interface* ip = GetCOREInterface();
    return {ip->GetTicksPerFrame(), ip->GetFrameRate(), ip->GetAnimRange(), ip->IsAnimPlaying()};
}

PlaybackOptions tsCache_obj::playbackOptions() const {
    PlaybackOptions o;
    playbackOptions(o);
    return o;
}

void tsCache_obj::playbackOptions(PlaybackOptions& o) const {
    const IParamBlock2& b = *pblock_;
    o.playStart = b.GetInt(pb_playStart);
    o.playSpeed = {b.GetFloat(pb_playSpeed), b.GetController(pb_playSpeed)};
    o.playFPS = b.GetInt(pb_playFPS);
    o.playSpeedSteps = b.GetInt(pb_playSpeedSteps);
    o.playReverse = b.GetInt(pb_playReverse) != 0;
    o.playUseGraph = b.GetInt(pb_playUseGraph) != 0;
    o.playFrame = {b.GetFloat(pb_playFrame), b.GetController(pb_playFrame)};
    o.playInORT = b.GetInt(pb_playInORT);
    o.playOutORT = b.GetInt(pb_playOutORT);
    o.elementFrames.clear();
    for (int i = 0; i < b.Count(pb_elementFrames); ++i)
        o.elementFrames.push_back({b.GetFloat(pb_elementFrames, 0, i), b.GetController(pb_elementFrames, i)});
    o.vpBoxMode = b.GetInt(pb_vpBoxMode) != 0;
    o.vpInterpolate = b.GetInt(pb_vpInterpolate) != 0;
    o.vpHideObjects = b.GetInt(pb_vpHideObjects) != 0;
    o.vpDeleteObjects = b.GetInt(pb_vpDeleteObjects) != 0;
    o.rendBoxMode = b.GetInt(pb_rendBoxMode) != 0;
    o.rendInterpolate = b.GetInt(pb_rendInterpolate) != 0;
    o.rendApplyMatID = b.GetInt(pb_rendApplyMatID) != 0;
    o.rendDontDelete = b.GetInt(pb_rendDontDelete) != 0;
    o.rendMatID = b.GetInt(pb_rendMatID);
    o.triggerMode = b.GetInt(pb_triggerMode);
    o.triggerInteractive = b.GetInt(pb_triggerInteractive) != 0;
    o.triggerSteps = b.GetInt(pb_triggerSteps);
    o.gizmo = gizmo_.get();
    o.triggerOmni = b.GetNode(pb_triggerOmni);
    o.objectNode = firstNode();
}

void tsCache_obj::forgetMesh() {
    // The last built time goes too: BuildMesh would otherwise take a build at the same time
    // as still valid and keep the old mesh.
    ivalid = NEVER;
    lastBuiltTime_ = -1;
}

void tsCache_obj::forgetBuild() {
    state_.invalidate();
    forgetMesh();
}

void tsCache_obj::invalidate() {
    forgetBuild();
    pathResolved_ = false;
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
}

void tsCache_obj::cacheFileReplaced() {
    state_.requestActivation();
    invalidate();
}

void tsCache_obj::updateUnitScale() {
    const float scale = UnitFactor(pblock_->GetInt(pb_scaleUnitsTo)) / UnitFactor(pblock_->GetInt(pb_scaleUnitsFrom));
    pblock_->SetValue(pb_scaleUnits, 0, scale);
    state_.requestActivation();
    invalidate();
    Interface* ip = GetCOREInterface();
    UpdateMesh(ip->GetTime());
    ip->RedrawViews(ip->GetTime());
}

int tsCache_obj::RenderBegin(TimeValue) {
    state_.rendering = true;
    state_.requestActivation();
    invalidate();
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
    return 0;
}

int tsCache_obj::RenderEnd(TimeValue) {
    state_.rendering = false;
    state_.requestActivation();
    invalidate();
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
    return 0;
}

void tsCache_obj::emptyMesh() {
    mesh.FreeAll();
    mesh.InvalidateTopologyCache();
}

void tsCache_obj::BuildMesh(TimeValue t) {
    loading_ = false;
    if (ivalid.InInterval(t)) {
        lastBuiltTime_ = t;
        return;
    }
    if (t == lastBuiltTime_) {
        ivalid = Interval(t, t);
        return;
    }
    const Interface* ip = GetCOREInterface();
    const bool server = ip->IsNetServer();
    IParamBlock2& b = *pblock_;
    if (!state_.rendering && b.GetInt(pb_vpDisplayCache) == 0) {
        // Validity stays as it was, so the mesh comes back as soon as the option is on again.
        if (mesh.getNumVerts() != 0 || mesh.getNumFaces() != 0) emptyMesh();
        return;
    }
    int loadType = b.GetInt(pb_loadTypeLocal);
    if (server) loadType = b.GetInt(pb_loadTypeSlave) == 0 ? kLoadPerSample : kLoadPreLoad;
    else if (loadType != kLoadStream && loadType != kLoadPerSample) loadType = kLoadPreLoad;

    const std::filesystem::path& path = resolvedCachePath();
    tsCacheReader* r = nullptr;
    bool isNew = false;
    if (!path.empty()) {
        r = CacheReaderRegistry::instance().acquire(&state_, path, isNew);
        isNew = isNew || pendingAttach_;
        pendingAttach_ = false;
        if (!r->hasFailed()) {
            r->setKeepFileOpen(loadType != kLoadPerSample);
            if (loadType == kLoadPreLoad && !r->allSamplesLoaded()) {
                r->setProgressCallback(progress_.Callback());
                progress_.SetProgressFormat(std::wstring(kProgressReadingCache));
                progress_.SetStatusText(std::wstring(kStatusLoading));
                guard_.begin();
                r->preloadAllSamples();
                guard_.end();
                r->clearProgressCallback();
                progress_.Reset();
                GetCOREInterface()->RemoveTempPrompt();
            }
        }
    }
    hiddenTransforms_.clear();
    // While the animation plays the host keeps no geometry cache of ours for long.
    refreshGeometryCache_ = ip->IsAnimPlaying();
    buildOptions_.loadType = b.GetInt(pb_loadTypeLocal);
    buildOptions_.unitScale = b.GetFloat(pb_scaleUnits, t);
    bool ok = false;
    if (r && !r->hasFailed()) {
        playbackOptions(state_.options);
        EvaluatePlayback(t, *r, false, state_, state_.options, sceneClock());
        ok = r->buildMesh(mesh, assembly_, hiddenTransforms_, state_, buildOptions_, isNew);
        if (isNew) assignCacheMaterial(*r);
    }
    if (ok) {
        ivalid = Interval(t, t);
        lastBuiltTime_ = t;
        meshValid_ = true;
        status_.clear();
    } else {
        emptyMesh();
        meshValid_ = false;
        refreshGeometryCache_ = false;
        forgetMesh();
        status_ = r ? r->errorText() : std::wstring();
    }
}

void tsCache_obj::assignCacheMaterial(tsCacheReader& r) {
    const std::shared_ptr<Mtl> mtl = r.firstMaterial();
    if (!mtl) return;
    // Only this object's nodes that carry no material at all receive the library material.
    for (INode* node : GetCOREInterface()->GetScene().NodesReferencing(this))
        if (!node->IsDeleted() && !node->GetMtl()) node->SetMtl(mtl);
}

} // namespace TesselTools
