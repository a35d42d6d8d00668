#pragma once
// References between scene entities: numbered references a maker holds to its targets,
// the dependents each target knows, change messages that travel from a target to its
// dependents, the loop test and the dependency test.
//
// One base class plays both roles. A reference is either borrowed (the target's lifetime
// is someone else's business) or held (the maker keeps the target alive through a
// shared_ptr for as long as it references it). Either way a target that goes away first
// clears every reference to it and tells the makers (REFMSG_TARGET_DELETED), so no maker
// is ever left with a dangling pointer. References never form a loop: SetReference refuses
// a target that already (transitively) references the maker.
//
// Every maker also has a class identity and saves and loads its own data with the scene
// (host/storage/scene_file.h): the scene writer stores each maker's identity and its
// references, and the maker writes its own chunks.

#include "host/class_id.h"
#include "host/storage/ioresult.h"

#include <cstdint>
#include <memory>
#include <vector>

using RefMessage = uint32_t;
// The codes the object's own handler compares against are the host's; the rest are ours.
inline constexpr RefMessage REFMSG_CHANGE = 0x50;                 // a value of the target changed
inline constexpr RefMessage REFMSG_TARGET_SELECTIONCHANGE = 0x80; // a node was (de)selected
inline constexpr RefMessage REFMSG_CONTROLREF_CHANGE = 0xFA;      // a controller was replaced
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x1000;       // the target is going away
inline constexpr RefMessage REFMSG_TEST_DEPENDENCY = 0x1001;      // marks every dependent downstream

using PartID = uint32_t;
inline constexpr PartID PART_TOPO = 1u << 0;
inline constexpr PartID PART_GEOM = 1u << 1;
inline constexpr PartID PART_TEXMAP = 1u << 2;
inline constexpr PartID PART_MTL = 1u << 3;
inline constexpr PartID PART_SELECT = 1u << 4;
inline constexpr PartID PART_DISPLAY = 1u << 5;
inline constexpr PartID PART_VERTCOLOR = 1u << 6;
inline constexpr PartID PART_TM = 1u << 7;
inline constexpr PartID PART_SUBSEL_TYPE = 1u << 8; // the sub-object level shown
inline constexpr PartID PART_OBJ =
    PART_TOPO | PART_GEOM | PART_TEXMAP | PART_SELECT | PART_DISPLAY | PART_VERTCOLOR;
inline constexpr PartID PART_ALL = 0xFFFFFFFFu;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_STOP = 2 };

class ISave;
class ILoad;

class ReferenceTarget {
public:
    ReferenceTarget() = default;
    ReferenceTarget(const ReferenceTarget&) = delete;
    ReferenceTarget& operator=(const ReferenceTarget&) = delete;
    // Drops this maker's references (releasing held targets), then clears every maker's
    // references to this target and sends them REFMSG_TARGET_DELETED.
    virtual ~ReferenceTarget();

    // References this object makes -----------------------------------------------------
    // Slots are numbered from 0; setting slot i grows the table as needed.
    int NumRefs() const { return int(refs_.size()); }
    // The target in slot i; null when the slot is empty or out of range.
    ReferenceTarget* GetReference(int i) const {
        return i >= 0 && size_t(i) < refs_.size() ? refs_[size_t(i)].target : nullptr;
    }
    // Borrows target into slot i (nullptr empties the slot). REF_FAIL, and nothing
    // changes, when i is negative or target already references this (a loop).
    RefResult SetReference(int i, ReferenceTarget* target);
    // Holds target in slot i: this maker keeps it alive while the slot refers to it.
    RefResult SetReference(int i, std::shared_ptr<ReferenceTarget> target);
    // Whether slot i holds (rather than borrows) its target.
    bool HoldsReference(int i) const;
    // The target of slot i as shared ownership; null when the slot borrows or is empty.
    std::shared_ptr<ReferenceTarget> HeldReference(int i) const;
    void DeleteReference(int i) { SetReference(i, nullptr); }
    void DeleteAllRefs();

    // Dependents: the makers that reference this target --------------------------------
    // Each maker once, in the order of their first reference to this target.
    std::vector<ReferenceTarget*> GetDependents() const;
    bool HasDependents() const { return !dependents_.empty(); }

    // Sends message to every dependent's NotifyRefChanged; when a handler answers
    // REF_SUCCEED the message goes on to that dependent's own dependents. The dependency
    // test message is not handed to handlers: it marks every dependent and always goes on.
    void NotifyDependents(RefMessage message, PartID part = PART_ALL);

    // REF_FAIL when maker referencing this would create a loop: maker is this target or
    // this target already references maker (directly or through other targets).
    RefResult TestForLoop(const ReferenceTarget* maker) const;

    // Dependency test flag, set on every target a REFMSG_TEST_DEPENDENCY reaches.
    void ClearDependencyTestFlag() { dependencyFlag_ = false; }
    bool DependencyTestFlag() const { return dependencyFlag_; }

    // Sends REFMSG_TARGET_DELETED to the dependents and clears their references to this
    // while this target is still whole. The destructor does the same; calling it first
    // lets an owner take a target out of service before tearing it down.
    void ReleaseDependents();

    // Class identity and scene storage --------------------------------------------------
    // Default: the empty identity and superclass 0, which the class directory never holds,
    // so a scene holding such a target cannot be saved.
    virtual Class_ID ClassID() const { return {}; }
    virtual SClass_ID SuperClassID() const { return 0; }
    // Writes this maker's own data as chunks (its class identity and references are the
    // scene writer's). Default: nothing of its own.
    virtual IOResult Save(ISave* isave);
    // Reads what Save wrote, chunk by chunk, skipping chunks it does not know. Runs on an
    // object made by its class descriptor for loading, before its references are restored;
    // work that needs them goes in a post-load callback (ILoad::RegisterPostLoadCallback).
    // Default: skips every chunk.
    virtual IOResult Load(ILoad* iload);

protected:
    // A target this maker references sent message. Answer REF_SUCCEED to pass the message
    // on to this object's dependents, REF_STOP to end it here. For REFMSG_TARGET_DELETED
    // the slots are already cleared and target may be partly destroyed: compare it, do not
    // use it.
    virtual RefResult NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part);
    // Slot i now refers to a different target (or none), by whatever path: lets a maker
    // keep typed pointers to its slots instead of looking them up and casting on every use.
    // Not called while the maker itself is being destroyed.
    virtual void ReferenceSlotChanged(int /*i*/) {}

private:
    struct Slot {
        ReferenceTarget* target = nullptr;
        std::shared_ptr<ReferenceTarget> held;
    };
    RefResult Assign(int i, ReferenceTarget* target, std::shared_ptr<ReferenceTarget> held);
    bool References(const ReferenceTarget* other) const;
    void RemoveDependent(ReferenceTarget* maker);
    bool IsDependent(const ReferenceTarget* maker) const;

    std::vector<Slot> refs_;
    std::vector<ReferenceTarget*> dependents_; // one entry per slot that refers to this
    bool dependencyFlag_ = false;
};

// The host calls the maker side of a target by this name.
using ReferenceMaker = ReferenceTarget;

// The host's dependency test: true when downstream receives what upstream sends to its
// dependents (for example the node that shows an object, or a block referencing that node).
bool DependsOn(ReferenceTarget& downstream, ReferenceTarget& upstream);
