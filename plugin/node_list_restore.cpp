/*
 * Records a node list by holding its nodes in the record's own reference slots. Slot 0 is the
 * block, the list before the edit starts at slot 1, and the list after it follows directly.
 */
#include "plugin/node_list_restore.h"

#include "host/scene/node.h"

namespace TesselTools {

NodeListRestore::NodeListRestore(IParamBlock2& block, ParamID id, std::wstring label)
    : id_(id), label_(std::move(label)) {
    SetReference(0, &block);
    before_ = Take(1);
}

IParamBlock2* NodeListRestore::block() const { return static_cast<IParamBlock2*>(GetReference(0)); }

NodeListRestore::Snapshot NodeListRestore::Take(int first) {
    Snapshot s{first, 0};
    IParamBlock2* b = block();
    if (!b) return s;
    s.count = b->Count(id_);
    for (int i = 0; i < s.count; ++i)
        SetReference(first + i, b->GetNode(id_, 0, i));
    // Slots of an earlier, longer snapshot at this place go.
    for (int i = first + s.count; i < NumRefs(); ++i)
        DeleteReference(i);
    return s;
}

void NodeListRestore::Apply(const Snapshot& s) {
    IParamBlock2* b = block();
    if (!b) return;
    b->SetCount(id_, s.count);
    for (int i = 0; i < s.count; ++i)
        b->SetValue(id_, 0, static_cast<INode*>(GetReference(s.first + i)), i);
}

void NodeListRestore::Restore(bool isUndo) {
    if (isUndo) {
        // With three nodes before the edit, slots 1 to 3 hold them and the later list starts at
        // slot 4.
        after_ = Take(before_.first + before_.count);
        hasAfter_ = true;
    }
    Apply(before_);
}

void NodeListRestore::Redo() {
    // Without an earlier undo, after_ is still an empty snapshot, and applying it would clear the
    // list.
    if (hasAfter_) Apply(after_);
}

} // namespace TesselTools
