// How the object follows changes of its parameters and its gizmo (the rows of
// plugin/param_rules.h), what a new cache file name resets, and the ordered frame ranges.

#include "plugin/cache_object.h"

#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/undo.h"
#include "playback/time_mapping.h"
#include "plugin/group_strings.h"
#include "plugin/param_rules.h"

#include <optional>
#include <utility>

namespace TesselTools {

namespace {

// One entry of elementFrames: its value and a copy of its controller, if it had one.
struct FrameEntry {
    float value = 0.0f;
    std::shared_ptr<FloatController> controller;
};

// The undo step of a new cache file name: the name, the element selection, the groups and
// their frame entries as they were, so that undo puts the old file back with everything
// that went with it. The object is borrowed through a reference, so a record that outlives
// it does nothing.
class FileNameRestore : public RestoreObj, public ReferenceTarget {
public:
    FileNameRestore(tsCache_obj& object, std::wstring oldName, std::wstring newName)
        : oldName_(std::move(oldName)), newName_(std::move(newName)), selection_(object.elementSelection()),
          groups_(object.playbackState().groups.groups()), selected_(object.playbackState().groups.selectedIndex()) {
        SetReference(0, &object);
        const IParamBlock2& b = object.params();
        for (int i = 0; i < b.Count(pb_elementFrames); ++i) {
            const FloatController* c = b.GetController(pb_elementFrames, i);
            frames_.push_back({b.GetFloat(pb_elementFrames, 0, i),
                               c ? std::dynamic_pointer_cast<FloatController>(c->Clone()) : nullptr});
        }
    }

    void Restore(bool) override {
        tsCache_obj* obj = owner();
        if (!obj) return;
        IParamBlock2& b = obj->params();
        b.SetValue(pb_fileName, 0, oldName_);
        obj->elementSelection() = selection_;
        obj->playbackState().groups.replaceAll(groups_, selected_);
        b.SetCount(pb_elementFrames, int(frames_.size()));
        for (size_t i = 0; i < frames_.size(); ++i) {
            b.SetValue(pb_elementFrames, 0, frames_[i].value, int(i));
            // Each undo hands the block a fresh copy: the block owns what it is given.
            if (frames_[i].controller)
                b.SetController(pb_elementFrames, int(i),
                                std::dynamic_pointer_cast<FloatController>(frames_[i].controller->Clone()));
        }
        obj->invalidate();
    }
    void Redo() override {
        tsCache_obj* obj = owner();
        if (!obj) return;
        obj->params().SetValue(pb_fileName, 0, newName_);
        obj->elementSelection().clear();
        obj->playbackState().groups.clear();
        obj->params().SetCount(pb_elementFrames, 0);
        obj->invalidate();
    }
    std::wstring Description() const override { return kUndoRemoveAllGroups; }

private:
    tsCache_obj* owner() const { return static_cast<tsCache_obj*>(GetReference(0)); }

    std::wstring oldName_, newName_;
    ElementSet selection_;
    std::vector<ElementGroup> groups_;
    int32_t selected_;
    std::vector<FrameEntry> frames_;
};

} // namespace

RefResult tsCache_obj::NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part) {
    if (message == REFMSG_TARGET_SELECTIONCHANGE) return REF_STOP;
    const RefResult result = SimpleObject::NotifyRefChanged(target, message, part);
    if (message != REFMSG_CHANGE) return result;
    if (target == gizmo_.get() && gizmo_) {
        // The gizmo drives activation by gizmo and the delete-by-distance groups: either way
        // the evaluation at the same time is no longer right.
        const IParamBlock2& b = *pblock_;
        if (b.GetInt(pb_triggerInteractive) != 0 && b.GetInt(pb_triggerMode) == 1) state_.requestActivation();
        invalidate();
    } else if (target == pblock_.get()) {
        paramChanged(pblock_->LastNotifyParamID());
    }
    return result;
}

void tsCache_obj::paramChanged(ParamID id) {
    const ParamRule* rule = FindParamRule(id);
    if (!rule) return;
    const IParamBlock2& b = *pblock_;
    const ParamRuleContext c{b.GetInt(pb_triggerInteractive) != 0, b.GetInt(pb_triggerMode),
                             b.GetInt(pb_playUseGraph) != 0};
    if (SweepWanted(rule->sweep, c)) {
        state_.requestActivation();
        invalidate();
    } else if (StandardInvalidation(rule->invalidation, c)) {
        invalidate();
    } else if (rule->invalidation == InvalidationRule::ViewMesh) {
        viewSettingsChanged();
    }
    followUp(int(rule->followUp), id);
}

void tsCache_obj::followUp(int what, ParamID id) {
    CacheRolloutHost* host = rolloutHost_;
    switch (FollowUp(what)) {
    case FollowUp::None: break;
    case FollowUp::NodeList:
        if (host && !host->nodeListSuspended() && !theHold.Restoring()) host->refreshNodeList();
        break;
    case FollowUp::FileName: fileNameChanged(); break;
    case FollowUp::Enabling:
        if (host) host->refreshEnabling();
        break;
    case FollowUp::GroupFrames:
        if (host) host->refreshGroupFrames(GetCOREInterface()->GetTime());
        break;
    case FollowUp::RecordRange: keepRangeOrdered(pb_recStart, pb_recEnd, recMemory_, id == pb_recStart); break;
    case FollowUp::ExplodeRange:
        keepRangeOrdered(pb_explodeStart, pb_explodeEnd, explodeMemory_, id == pb_explodeStart);
        break;
    }
}

void tsCache_obj::viewSettingsChanged() {
    // The mesh is assembled again from the evaluation already made: only the settings the
    // assembly reads change. While rendering the render settings stay in force.
    if (!state_.rendering) {
        const PlaybackSettings s = MakeSettings(false, playbackOptions(), sceneClock());
        state_.settings.boxMode = s.boxMode;
        state_.settings.hideFaces = s.hideFaces;
    }
    forgetMesh();
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
}

void tsCache_obj::fileNameChanged() {
    pathResolved_ = false;
    std::wstring newName = pblock_->GetStr(pb_fileName);
    if (newName == fileName_) return;
    std::wstring oldName = std::exchange(fileName_, newName);
    CacheReaderRegistry::instance().releaseUser(&state_);
    state_.requestActivation();
    // Undo and redo put back the selection and the groups themselves.
    // A caller's open hold takes the record with whatever it holds already; without one, a
    // new name that removes nothing makes no step (parameter values keep no undo of their own).
    // The caller's hold is the caller's to accept, under its own label ("Set Filename").
    const bool removes = !elementSelection_.empty() || !state_.groups.empty() || pblock_->Count(pb_elementFrames) > 0;
    const bool callersHold = theHold.Holding();
    if (!theHold.Restoring() && (callersHold || removes)) {
        if (!callersHold) theHold.Begin();
        theHold.Put(std::make_unique<FileNameRestore>(*this, std::move(oldName), std::move(newName)));
        elementSelection_.clear();
        state_.groups.clear();
        pblock_->SetCount(pb_elementFrames, 0);
        if (!callersHold) theHold.Accept(kUndoRemoveAllGroups);
    }
    invalidate();
    if (rolloutHost_) rolloutHost_->refreshAll();
}

void tsCache_obj::beginRangeDrag(FrameRange range, RangeEnd dragged) {
    const bool rec = range == FrameRange::Record;
    RangeMemory& m = rec ? recMemory_ : explodeMemory_;
    const ParamID other = dragged == RangeEnd::Start ? (rec ? pb_recEnd : pb_explodeEnd)
                                                     : (rec ? pb_recStart : pb_explodeStart);
    m.kind = dragged == RangeEnd::Start ? 1 : 2;
    m.value = pblock_->GetInt(other);
}

void tsCache_obj::endRangeDrag(FrameRange range) {
    (range == FrameRange::Record ? recMemory_ : explodeMemory_) = RangeMemory{};
}

void tsCache_obj::keepRangeOrdered(ParamID startID, ParamID endID, const RangeMemory& m, bool startChanged) {
    IParamBlock2& b = *pblock_;
    const int S = b.GetInt(startID), E = b.GetInt(endID);
    const int s = m.kind == 2 ? m.value : S;
    const int e = m.kind == 1 ? m.value : E;
    std::optional<std::pair<ParamID, int>> write;
    if (startChanged) {
        if (s > e) write = {endID, s};
        else if (m.kind == 1 && e < E) write = {endID, e};
    } else {
        if (e < s) write = {startID, e};
        else if (m.kind == 2 && s > S) write = {startID, s};
    }
    if (!write) return;
    const bool notify = b.NotificationsEnabled();
    b.EnableNotifications(false);
    b.SetValue(write->first, 0, write->second);
    b.EnableNotifications(notify);
}

} // namespace TesselTools
