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
void BeginPhase(ExplodeSource& source, std::wstring_view format, const std::wstring& status) {
    source.progress().SetProgressFormat(std::wstring(format));
    source.progress().SetStatusText(status);
    source.guard().begin();
}

void EndPhase(ExplodeSource& source) {
    source.guard().end();
    source.progress().Reset();
    GetCOREInterface()->RemoveTempPrompt();
}

bool MakesMeshes(int kind) { return kind == kExplodeOriginalObjects || kind == kExplodeBoundingBoxes; }

// One explode: a reader of its own, the object's state it evaluates into, and what its
// phases hand on to each other.
class ExplodeRun {
public:
    ExplodeRun(ExplodeSource& source, const ExplodeRequest& request, tsCacheReader& reader,
               std::vector<INode*>& outNodes)
        : source_(source), request_(request), reader_(reader), scene_(GetCOREInterface()->GetScene()),
          state_(source.playbackState()), options_(source.playbackOptions()),
          clock_(source.sceneClock()), outNodes_(outNodes),
          node_(request.sourceNode ? request.sourceNode : source.firstNode()) {}

    bool run();

private:
    bool evaluate(TimeValue t);
    // The object's next evaluation starts afresh.
    bool finish(bool result) {
        source_.invalidate();
        return result;
    }
    bool takeElements();
    bool gatherObjects();
    bool createNodes();
    void addNode(int element, std::shared_ptr<Object> obj);
    bool animate();
    void keyAt(Exploded& x, int k, TimeValue t, const Matrix3& base);
    void discardNodes();
    void attachControllers();
    void selectNodes();
    bool reduce();

    ExplodeSource& source_;
    const ExplodeRequest& request_;
    tsCacheReader& reader_;
    Scene& scene_;
    PlaybackState& state_;
    const PlaybackOptions options_;
    const SceneClock clock_;
    std::vector<INode*>& outNodes_;
    INode* node_; // the base transform, material and properties of every new node

    std::vector<Matrix3> transforms_;
    std::vector<int> taken_;
    std::vector<std::wstring> names_;
    std::vector<Mesh> meshes_;
    std::shared_ptr<Object> instanced_;
    std::vector<TimeValue> times_;
    TimeValue movedEnd_ = 0;
    std::vector<Exploded> items_;
};

bool ExplodeRun::evaluate(TimeValue t) {
    EvaluatePlayback(t, reader_, true, state_, options_, clock_);
    ApplyExplodeOverrides(state_.settings, request_.kind);
    // Explode builds no mesh: it only selects and loads the samples; HiddenAt decides.
    if (!reader_.selectSamples(state_, -1)) return false;
    reader_.interpolatedTransforms(transforms_, state_);
    return true;
}

// All elements or the selected ones, less those already gone at the start.
bool ExplodeRun::takeElements() {
    const int count = reader_.cacheNumNodes();
    auto consider = [&](int i) {
        if (GoneAt(reader_, state_, i)) return;
        taken_.push_back(i);
    };
    if (request_.selectedOnly) {
        for (int32_t i : source_.elementSelection())
            if (i < count) consider(i);
    } else {
        for (int i = 0; i < count; ++i) consider(i);
    }
    return !taken_.empty();
}

// The names, and the meshes or the instanced object, the new nodes are made of.
bool ExplodeRun::gatherObjects() {
    if (!reader_.elementNames(names_)) return false;
    if (MakesMeshes(request_.kind) && !reader_.elementMeshes(meshes_, state_)) return false;
    if (request_.kind == kExplodeCustom) {
        INode* custom = request_.customNode;
        if (!custom || custom->IsDeleted()) return false;
        instanced_ = custom->ShareObject();
        if (!instanced_) return false;
        node_ = custom;
    }
    return true;
}

// A node per taken element, each with its first visibility key and empty tracks; false
// when cancelled.
bool ExplodeRun::createNodes() {
    BeginPhase(source_, kProgressCreatingObjects, kStatusCreatingObjects);
    std::shared_ptr<PointHelpObject> helper;
    if (request_.kind == kExplodePointHelpers) helper = std::make_shared<PointHelpObject>();
    items_.reserve(taken_.size());
    bool cancelled = false;
    for (size_t j = 0; j < taken_.size(); ++j) {
        const int i = taken_[j];
        std::shared_ptr<Object> obj;
        if (MakesMeshes(request_.kind)) obj = std::make_shared<TriObject>(meshes_[size_t(i)]);
        else if (helper) obj = helper;
        else obj = instanced_;
        addNode(i, std::move(obj));
        if (!source_.progress().Progress(uint32_t(j + 1), uint32_t(taken_.size()))) {
            cancelled = true;
            break;
        }
    }
    EndPhase(source_);
    meshes_.clear();
    return !cancelled;
}

void ExplodeRun::addNode(int i, std::shared_ptr<Object> obj) {
    const std::wstring name = size_t(i) < names_.size() ? names_[size_t(i)] : std::wstring();
    INode* node = scene_.CreateNode(std::move(obj), name, true);
    theHold.Put(std::make_unique<NodeCreateRestore>(scene_, node));
    if (MakesMeshes(request_.kind)) node->SetNodeTM(0, Matrix3());
    outNodes_.push_back(node);
    SetVisibilityKey(node, request_.start, HiddenAt(reader_, state_, i));

    const int keyCount = int(times_.size());
    Exploded x;
    x.element = i;
    x.node = node;
    x.pos = std::make_shared<TCBPositionController>();
    x.rot = std::make_shared<TCBRotationController>();
    x.scl = std::make_shared<TCBScaleController>();
    x.pos->SetNumKeys(keyCount);
    x.rot->SetNumKeys(keyCount);
    x.scl->SetNumKeys(keyCount);
    items_.push_back(std::move(x));
}

// Keys every node at every explode time; false when cancelled or an evaluation fails.
bool ExplodeRun::animate() {
    BeginPhase(source_, kProgressCreatingAnimation, kStatusCreatingAnimation);
    const int keyCount = int(times_.size());
    const uint32_t total = uint32_t(keyCount) * uint32_t(items_.size());
    uint32_t done = 0;
    bool ok = true;
    for (int k = 0; k < keyCount && ok; ++k) {
        const TimeValue t = times_[size_t(k)];
        const Matrix3 base = node_ ? node_->GetObjTMAfterWSM(t) : Matrix3();
        if (k > 0 && !evaluate(t)) {
            ok = false;
            break;
        }
        for (Exploded& x : items_) {
            ++done;
            if (!x.done) keyAt(x, k, t, base);
        }
        if (!source_.progress().Progress(done, total)) ok = false;
    }
    EndPhase(source_);
    return ok;
}

// Key k of x at t; an element removed for good keeps no keys after it.
void ExplodeRun::keyAt(Exploded& x, int k, TimeValue t, const Matrix3& base) {
    const Matrix3 world = transforms_[size_t(x.element)] * base;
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

    SetVisibilityKey(x.node, t, HiddenAt(reader_, state_, x.element));
    if (GoneAt(reader_, state_, x.element)) {
        x.pos->SetNumKeys(k + 1);
        x.rot->SetNumKeys(k + 1);
        x.scl->SetNumKeys(k + 1);
        x.done = true;
    }
}

void ExplodeRun::discardNodes() {
    theHold.Cancel();
    // Without an open hold (undo suspended) nothing recorded the nodes: remove them here.
    for (INode* n : outNodes_)
        if (scene_.Contains(n)) scene_.DeleteNode(n);
    outNodes_.clear();
}

void ExplodeRun::attachControllers() {
    for (Exploded& x : items_) {
        x.pos->SortKeys();
        x.rot->SortKeys();
        x.scl->SortKeys();
        if (node_) {
            if (node_->GetMtl()) x.node->SetMtl(node_->GetMtl());
            x.node->CopyProperties(node_);
        }
        std::shared_ptr<PRSController> prs = CreatePRSControl();
        prs->SetPositionController(x.pos);
        prs->SetRotationController(x.rot);
        prs->SetScaleController(x.scl);
        x.node->SetTMController(std::move(prs));
    }
}

void ExplodeRun::selectNodes() {
    theHold.Put(std::make_unique<SelectionRestore>(scene_, scene_.GetSelNodes(), outNodes_));
    scene_.ClearSelection();
    for (INode* n : outNodes_) scene_.SelectNode(n, false);
}

bool ExplodeRun::reduce() {
    ControllerSet controllers;
    for (const Exploded& x : items_) controllers.insert({x.pos.get(), x.rot.get(), x.scl.get()});
    const TimeValue step = request_.reduceStep < 1 ? std::max<TimeValue>(request_.step, 1) : request_.reduceStep;
    return ReduceKeys(source_, controllers, Interval(request_.start, movedEnd_), step, request_.reduceThreshold,
                      request_.keepLastKeys);
}

bool ExplodeRun::run() {
    state_.invalidate();
    if (!evaluate(request_.start) || !takeElements() || !gatherObjects()) return finish(false);
    times_ = ExplodeTimes(request_.start, request_.end, request_.step, &movedEnd_);

    // One undo operation from the first node on.
    theHold.Begin();
    if (!createNodes() || !animate()) {
        discardNodes();
        return finish(false);
    }
    attachControllers();
    if (!request_.quiet) selectNodes();
    theHold.Accept(std::wstring(kUndoExplodeToObjects));
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    return finish(!request_.reduceKeys || reduce());
}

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

TimeValue ExplodeFramesToTicks(float frames, TimeValue ticksPerFrame) { return TimeValue(frames * float(ticksPerFrame)); }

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

bool ExplodeToObjects(ExplodeSource& source, const ExplodeRequest& request, std::vector<INode*>& outNodes) {
    outNodes.clear();
    const std::filesystem::path path = source.cachePath();
    if (path.empty()) return false;
    // A reader of its own: explode must not disturb what the shared reader has loaded.
    const auto reader = std::make_unique<tsCacheReader>(path);
    if (reader->hasFailed()) return false;
    return ExplodeRun(source, request, *reader, outNodes).run();
}

} // namespace TesselTools
