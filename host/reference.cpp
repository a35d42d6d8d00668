#include "host/reference.h"

#include "host/storage/storage.h"

#include <algorithm>

ReferenceTarget::~ReferenceTarget() {
    // Own references first, so that no dependent's handler can reach this half-destroyed
    // maker through a target it still seems to reference.
    DeleteAllRefs();
    ReleaseDependents();
}

RefResult ReferenceTarget::SetReference(int i, ReferenceTarget* target) {
    return Assign(i, target, nullptr);
}

RefResult ReferenceTarget::SetReference(int i, std::shared_ptr<ReferenceTarget> target) {
    ReferenceTarget* raw = target.get();
    return Assign(i, raw, std::move(target));
}

bool ReferenceTarget::HoldsReference(int i) const {
    return i >= 0 && size_t(i) < refs_.size() && refs_[size_t(i)].held != nullptr;
}

std::shared_ptr<ReferenceTarget> ReferenceTarget::HeldReference(int i) const {
    return i >= 0 && size_t(i) < refs_.size() ? refs_[size_t(i)].held : nullptr;
}

IOResult ReferenceTarget::Save(ISave*) { return IO_OK; }

IOResult ReferenceTarget::Load(ILoad* iload) { return iload->SkipChunks(); }

RefResult ReferenceTarget::Assign(int i, ReferenceTarget* target, std::shared_ptr<ReferenceTarget> held) {
    if (i < 0) return REF_FAIL;
    if (target && target->TestForLoop(this) == REF_FAIL) return REF_FAIL;
    if (size_t(i) >= refs_.size()) refs_.resize(size_t(i) + 1);
    Slot& slot = refs_[size_t(i)];
    ReferenceTarget* old = slot.target;
    // Released only after the slot is consistent: dropping the last hold destroys the old
    // target, and its teardown must not find this slot still pointing at it.
    std::shared_ptr<ReferenceTarget> oldHeld = std::move(slot.held);
    if (old != target) {
        if (old) old->RemoveDependent(this);
        if (target) target->dependents_.push_back(this);
        slot.target = target;
    }
    slot.held = std::move(held);
    if (old != target) ReferenceSlotChanged(i);
    oldHeld.reset();
    return REF_SUCCEED;
}

void ReferenceTarget::DeleteAllRefs() {
    std::vector<std::shared_ptr<ReferenceTarget>> release;
    std::vector<int> changed;
    for (size_t i = 0; i < refs_.size(); ++i) {
        Slot& slot = refs_[i];
        if (slot.target) {
            slot.target->RemoveDependent(this);
            changed.push_back(int(i));
        }
        if (slot.held) release.push_back(std::move(slot.held));
    }
    refs_.clear();
    for (const int i : changed)
        ReferenceSlotChanged(i);
    release.clear();
}

void ReferenceTarget::ReleaseDependents() {
    // A dependent may hold this target; keep it alive until every maker has been told.
    std::vector<std::shared_ptr<ReferenceTarget>> keep;
    while (!dependents_.empty()) {
        ReferenceTarget* maker = dependents_.back();
        for (size_t i = 0; i < maker->refs_.size(); ++i) {
            Slot& slot = maker->refs_[i];
            if (slot.target != this) continue;
            slot.target = nullptr;
            if (slot.held) keep.push_back(std::move(slot.held));
            maker->ReferenceSlotChanged(int(i));
        }
        std::erase(dependents_, maker);
        maker->NotifyRefChanged(this, REFMSG_TARGET_DELETED, PART_ALL);
    }
    keep.clear(); // may destroy this object: nothing may follow
}

std::vector<ReferenceTarget*> ReferenceTarget::GetDependents() const {
    std::vector<ReferenceTarget*> out;
    for (ReferenceTarget* d : dependents_)
        if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    return out;
}

bool ReferenceTarget::IsDependent(const ReferenceTarget* maker) const {
    return std::find(dependents_.begin(), dependents_.end(), maker) != dependents_.end();
}

void ReferenceTarget::RemoveDependent(ReferenceTarget* maker) {
    auto it = std::find(dependents_.begin(), dependents_.end(), maker);
    if (it != dependents_.end()) dependents_.erase(it);
}

void ReferenceTarget::NotifyDependents(RefMessage message, PartID part) {
    // Handlers may add or drop references while this runs; work on a snapshot and skip
    // makers that stopped depending on this meanwhile.
    for (ReferenceTarget* maker : GetDependents()) {
        if (!IsDependent(maker)) continue;
        if (message == REFMSG_TEST_DEPENDENCY) {
            maker->dependencyFlag_ = true;
            maker->NotifyDependents(message, part);
        } else if (maker->NotifyRefChanged(this, message, part) == REF_SUCCEED) {
            maker->NotifyDependents(message, part);
        }
    }
}

bool ReferenceTarget::References(const ReferenceTarget* other) const {
    for (const Slot& slot : refs_)
        if (slot.target && (slot.target == other || slot.target->References(other))) return true;
    return false;
}

RefResult ReferenceTarget::TestForLoop(const ReferenceTarget* maker) const {
    return maker == this || References(maker) ? REF_FAIL : REF_SUCCEED;
}

RefResult ReferenceTarget::NotifyRefChanged(ReferenceTarget*, RefMessage, PartID) {
    return REF_SUCCEED;
}

bool DependsOn(ReferenceTarget& downstream, ReferenceTarget& upstream) {
    downstream.ClearDependencyTestFlag();
    upstream.NotifyDependents(REFMSG_TEST_DEPENDENCY);
    return downstream.DependencyTestFlag();
}
