#include "explode/explode.h"

#include "cachefile/reader.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/interface.h"
#include "host/math/decomp.h"
#include "host/scene/helper.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "playback/time_mapping.h"
#include "plugin/cache_object.h"
#include "plugin/params.h"
#include "ui/progress.h"

#include <memory>
#include <utility>

namespace TesselTools {

namespace {

inline constexpr Class_ID kKeyframeFloatClassID{0x2007, 0};

// Undo of a node creation: undo takes the node out of the scene (the record keeps it
// whole), redo puts it back. A node still out when the record goes is destroyed with it.
class NodeCreateRestore : public RestoreObj {
public:
    NodeCreateRestore(Scene& scene, INode* node) : scene_(&scene), node_(node) {}
    void Restore(bool) override {
        if (!held_ && scene_->Contains(node_)) held_ = scene_->ReleaseNode(node_);
    }
    void Redo() override {
        if (held_) scene_->AdoptNode(std::move(held_));
    }
    std::wstring Description() const override { return L"create node"; }

private:
    Scene* scene_;
    INode* node_;
    std::unique_ptr<INode> held_;
};

// The scene selection before and after an edit.
class SelectionRestore : public RestoreObj {
public:
    SelectionRestore(Scene& scene, std::vector<INode*> before, std::vector<INode*> after)
        : scene_(&scene), before_(std::move(before)), after_(std::move(after)) {}
    void Restore(bool) override { Select(before_); }
    void Redo() override { Select(after_); }
    std::wstring Description() const override { return L"node selection"; }

private:
    void Select(const std::vector<INode*>& nodes) {
        scene_->ClearSelection();
        for (INode* n : nodes) scene_->SelectNode(n, false);
    }
    Scene* scene_;
    std::vector<INode*> before_, after_;
};

// The settings every explode evaluation uses, whatever the object's own are.
void ApplyExplodeOverrides(PlaybackSettings& s, int kind) {
    s.boxMode = kind == kExplodeBoundingBoxes;
    s.interpolate = true;
    s.hideFaces = true;
    s.deleteFaces = false;
    s.applyMatID = false;
    s.matID = -1;
    s.notPlaying = true;
    s.isViewport = false;
}

// One exploded element.
struct Exploded {
    int element = 0;
    INode* node = nullptr;
    std::shared_ptr<TCBPositionController> pos;
    std::shared_ptr<TCBRotationController> rot;
    std::shared_ptr<TCBScaleController> scl;
    Quat previous; // absolute rotation of the previous key
    bool done = false;
};

// Element i's visibility key and whether it is gone, at the evaluation in state.
bool HiddenAt(const tsCacheReader& reader, const CachePlayState& state, int i) {
    return KeyedHidden(reader.elementVisibility(i, state), state.elements[size_t(i)], state.settings);
}

bool GoneAt(const tsCacheReader& reader, const CachePlayState& state, int i) {
    return Gone(reader.elementVisibility(i, state), state.elements[size_t(i)]);
}

// Starts a phase of the long operation on the object's progress state.
void BeginPhase(tsCache_obj& object, std::wstring_view format, std::wstring_view status) {
    object.progress().SetProgressFormat(std::wstring(format));
    object.progress().SetStatusText(std::wstring(status));
    object.guard().begin();
}

void EndPhase(tsCache_obj& object) {
    object.guard().end();
    object.progress().Reset();
    GetCOREInterface()->RemoveTempPrompt();
}

TimeValue FramesToTicks(float frames, TimeValue ticksPerFrame) { return TimeValue(frames * float(ticksPerFrame)); }

} // namespace

std::vector<TimeValue> ExplodeTimes(TimeValue start, TimeValue end, TimeValue step, TimeValue* movedEnd) {
    if (step < 1) step = 1;
    const TimeValue moved = ((step - start + end) / step - 1) * step + start;
    if (movedEnd) *movedEnd = moved;
    std::vector<TimeValue> times;
    if (moved <= start) {
        times.push_back(moved);
        return times;
    }
    for (int64_t t = start; t < moved; t += step) times.push_back(TimeValue(t));
    if (times.back() < moved) times.push_back(moved);
    return times;
}

ExplodeRequest ExplodeRequestFromParams(const tsCache_obj& object) {
    const IParamBlock2& b = object.params();
    const TimeValue tpf = GetCOREInterface()->GetTicksPerFrame();
    ExplodeRequest r;
    r.start = b.GetInt(pb_explodeStart) * tpf;
    r.end = b.GetInt(pb_explodeEnd) * tpf;
    r.step = FramesToTicks(b.GetFloat(pb_explodeStep), tpf);
    r.selectedOnly = b.GetInt(pb_explodeSelectedOnly) != 0;
    r.reduceKeys = b.GetInt(pb_explodeReduce) != 0;
    if (r.reduceKeys) {
        r.reduceStep = FramesToTicks(b.GetFloat(pb_explodeReduceStep), tpf);
        r.reduceThreshold = b.GetFloat(pb_explodeReduceThresh);
    } else {
        r.reduceStep = tpf;
        r.reduceThreshold = 0.02f;
    }
    return r;
}

void SetVisibilityKey(INode* node, TimeValue t, bool hidden) {
    if (!node) return;
    FloatController* current = node->GetVisController();
    KeyframeFloatController* track = nullptr;
    if (current && (current->SuperClassID() == CTRL_FLOAT_CLASS_ID || current->ClassID() == kKeyframeFloatClassID)) {
        const float v = current->GetValue(t);
        if ((v <= 0.0f && hidden) || (v > 0.0f && !hidden)) return;
        // A float track of another class cannot take step keys here; it is replaced.
        track = dynamic_cast<KeyframeFloatController*>(current);
    }
    std::shared_ptr<KeyframeFloatController> created;
    if (!track) {
        created = std::make_shared<KeyframeFloatController>(1.0f);
        track = created.get();
    }
    track->SetKey({t, hidden ? 0.0f : 1.0f, KeyInterp::Step});
    const TimeValue animStart = GetCOREInterface()->GetAnimRange().Start();
    if (track->NumKeys() == 1 && track->GetKey(0).value > 0.0f && t != animStart)
        track->SetKey({animStart, 1.0f, KeyInterp::Step});
    track->SortKeys();
    if (created) node->SetVisController(std::move(created));
}

bool ExplodeToObjects(tsCache_obj& object, TimeValue start, TimeValue end, TimeValue step,
                      std::vector<INode*>& outNodes, INode* sourceNode, bool selectedOnly, bool reduceKeys,
                      TimeValue reduceStep, float reduceThreshold, bool quiet) {
    // 1. Preparation.
    outNodes.clear();
    Interface* ip = GetCOREInterface();
    Scene& scene = ip->GetScene();
    INode* source = sourceNode ? sourceNode : object.firstNode();
    const std::filesystem::path path = object.cachePath();
    if (path.empty()) return false;
    // A reader of its own: explode must not disturb what the shared reader has loaded.
    auto reader = std::make_unique<tsCacheReader>(path);
    if (reader->hasFailed()) return false;

    const int kind = object.params().GetInt(pb_explodeTo);
    PlaybackState& state = object.playbackState();
    const PlaybackOptions options = object.playbackOptions();
    const SceneClock clock = object.sceneClock();
    std::vector<Matrix3> transforms;
    auto evaluate = [&](TimeValue t) {
        EvaluatePlayback(t, *reader, true, state, options, clock);
        ApplyExplodeOverrides(state.settings, kind);
        // Explode builds no mesh: it only selects and loads the samples; HiddenAt decides.
        if (!reader->selectSamples(state, -1)) return false;
        reader->interpolatedTransforms(transforms, state);
        return true;
    };
    // The object's next evaluation starts afresh.
    auto finish = [&](bool result) {
        object.invalidate();
        return result;
    };
    state.invalidate();
    if (!evaluate(start)) return finish(false);

    // 2. Elements to explode: all of them or the selected ones, less those already gone.
    const int count = reader->cacheNumNodes();
    std::vector<int> taken;
    auto consider = [&](int i) {
        if (GoneAt(*reader, state, i)) return;
        taken.push_back(i);
    };
    if (selectedOnly) {
        for (int32_t i : object.elementSelection())
            if (i < count) consider(i);
    } else {
        for (int i = 0; i < count; ++i) consider(i);
    }
    if (taken.empty()) return finish(false);
    std::vector<std::wstring> names;
    if (!reader->elementNames(names)) return finish(false);
    std::vector<Mesh> meshes;
    if ((kind == kExplodeOriginalObjects || kind == kExplodeBoundingBoxes) && !reader->elementMeshes(meshes, state))
        return finish(false);
    std::shared_ptr<Object> instanced;
    if (kind == kExplodeCustom) {
        INode* custom = object.params().GetNode(pb_explodeToNode);
        if (!custom || custom->IsDeleted()) return finish(false);
        instanced = custom->ShareObject();
        if (!instanced) return finish(false);
        source = custom;
    }

    // 3. Time list.
    TimeValue movedEnd = start;
    const std::vector<TimeValue> times = ExplodeTimes(start, end, step, &movedEnd);
    const int keyCount = int(times.size());

    // 4. Creating the nodes, one undo operation from here on.
    theHold.Begin();
    BeginPhase(object, kProgressCreatingObjects, kStatusCreatingObjects);
    std::shared_ptr<PointHelpObject> helper;
    if (kind == kExplodePointHelpers) helper = std::make_shared<PointHelpObject>();
    std::vector<Exploded> items;
    items.reserve(taken.size());
    bool cancelled = false;
    for (size_t j = 0; j < taken.size(); ++j) {
        const int i = taken[j];
        std::shared_ptr<Object> obj;
        if (kind == kExplodeOriginalObjects || kind == kExplodeBoundingBoxes) {
            obj = std::make_shared<TriObject>(meshes[size_t(i)]);
        } else if (kind == kExplodePointHelpers) {
            obj = helper;
        } else {
            obj = instanced;
        }
        const std::wstring name = size_t(i) < names.size() ? names[size_t(i)] : std::wstring();
        INode* node = scene.CreateNode(std::move(obj), name, true);
        theHold.Put(std::make_unique<NodeCreateRestore>(scene, node));
        if (kind == kExplodeOriginalObjects || kind == kExplodeBoundingBoxes) node->SetNodeTM(0, Matrix3());
        outNodes.push_back(node);
        SetVisibilityKey(node, start, HiddenAt(*reader, state, i));

        Exploded x;
        x.element = i;
        x.node = node;
        x.pos = std::make_shared<TCBPositionController>();
        x.rot = std::make_shared<TCBRotationController>();
        x.scl = std::make_shared<TCBScaleController>();
        x.pos->SetNumKeys(keyCount);
        x.rot->SetNumKeys(keyCount);
        x.scl->SetNumKeys(keyCount);
        items.push_back(std::move(x));
        if (!object.progress().Progress(uint32_t(j + 1), uint32_t(taken.size()))) {
            cancelled = true;
            break;
        }
    }
    EndPhase(object);
    meshes.clear();

    // 5. Animating.
    bool failed = false;
    if (!cancelled) {
        BeginPhase(object, kProgressCreatingAnimation, kStatusCreatingAnimation);
        const uint32_t total = uint32_t(keyCount) * uint32_t(items.size());
        uint32_t done = 0;
        for (int k = 0; k < keyCount && !cancelled && !failed; ++k) {
            const TimeValue t = times[size_t(k)];
            const Matrix3 base = source ? source->GetObjTMAfterWSM(t) : Matrix3();
            if (k > 0 && !evaluate(t)) {
                failed = true;
                break;
            }
            for (Exploded& x : items) {
                ++done;
                if (x.done) continue;
                const Matrix3 world = transforms[size_t(x.element)] * base;
                AffineParts ap;
                decomp_affine(world, &ap);
                const Quat relative = ap.q / x.previous;
                x.previous = ap.q;

                ITCBPoint3Key pk;
                pk.time = t, pk.val = ap.t;
                x.pos->SetKey(k, pk);
                ITCBRotKey rk;
                rk.time = t;
                AngAxisFromQ(relative, &rk.val.angle, rk.val.axis);
                x.rot->SetKey(k, rk);
                ITCBScaleKey sk;
                sk.time = t, sk.val = ScaleValue(ap.k * ap.f, Quat());
                x.scl->SetKey(k, sk);

                SetVisibilityKey(x.node, t, HiddenAt(*reader, state, x.element));
                if (GoneAt(*reader, state, x.element)) {
                    x.pos->SetNumKeys(k + 1);
                    x.rot->SetNumKeys(k + 1);
                    x.scl->SetNumKeys(k + 1);
                    x.done = true;
                }
            }
            if (!object.progress().Progress(done, total)) cancelled = true;
        }
        EndPhase(object);
    }

    // 6. Finishing.
    if (cancelled || failed) {
        theHold.Cancel();
        // Without an open hold (undo suspended) nothing recorded the nodes: remove them here.
        for (INode* n : outNodes)
            if (scene.Contains(n)) scene.DeleteNode(n);
        outNodes.clear();
        return finish(false);
    }
    for (Exploded& x : items) {
        x.pos->SortKeys();
        x.rot->SortKeys();
        x.scl->SortKeys();
        if (source) {
            if (source->GetMtl()) x.node->SetMtl(source->GetMtl());
            x.node->CopyProperties(source);
        }
        std::shared_ptr<PRSController> prs = CreatePRSControl();
        prs->SetPositionController(x.pos);
        prs->SetRotationController(x.rot);
        prs->SetScaleController(x.scl);
        x.node->SetTMController(std::move(prs));
    }
    if (!quiet) {
        theHold.Put(std::make_unique<SelectionRestore>(scene, scene.GetSelNodes(), outNodes));
        scene.ClearSelection();
        for (INode* n : outNodes) scene.SelectNode(n, false);
    }
    theHold.Accept(std::wstring(kUndoExplodeToObjects));
    ip->RedrawViews(ip->GetTime());

    bool result = true;
    if (reduceKeys) {
        ControllerSet controllers;
        for (const Exploded& x : items) controllers.insert({x.pos.get(), x.rot.get(), x.scl.get()});
        result = ReduceKeys(object, controllers, Interval(start, movedEnd), reduceStep < 1 ? std::max<TimeValue>(step, 1) : reduceStep,
                            reduceThreshold);
    }
    return finish(result);
}

} // namespace TesselTools
