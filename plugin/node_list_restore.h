#pragma once
// The undo record of an edit of a node-list parameter: the list before the edit, and the
// list after it, taken when the edit is undone, for redo.
//
// The block and the nodes are borrowed through references, so a node deleted since leaves
// an empty entry and undo puts back what is left.

#include "host/paramblock.h"
#include "host/reference.h"
#include "host/undo.h"

#include <string>

namespace TesselTools {

class NodeListRestore : public RestoreObj, public ReferenceTarget {
public:
    // Takes the list as it is now; put the record before making the edit.
    NodeListRestore(IParamBlock2& block, ParamID id, std::wstring label);
    void Restore(bool isUndo) override;
    void Redo() override;
    std::wstring Description() const override { return label_; }

private:
    // Reference slots first .. first + count - 1 hold one list.
    struct Snapshot {
        int first = 0;
        int count = 0;
    };
    IParamBlock2* block() const;
    Snapshot Take(int first);
    void Apply(const Snapshot& s);

    ParamID id_;
    std::wstring label_;
    Snapshot before_, after_;
    bool hasAfter_ = false;
};

} // namespace TesselTools
