#pragma once
// Undo records of the group and selection edits. Each keeps independent copies of the state
// from before the edit, and from before the undo for redo, so later edits never change a
// record. The object is borrowed through a reference: a record that outlives its object
// does nothing.

#include "groups/element_group.h"
#include "host/paramblock.h"
#include "host/reference.h"
#include "host/undo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TesselTools {

class tsCache_obj;

// The owner's borrowed reference, shared by the records below.
class OwnedRestore : public RestoreObj, public ReferenceTarget {
public:
    explicit OwnedRestore(tsCache_obj& owner);
    // The held mark goes with the hold that took the record.
    void EndHold() override;
    std::wstring Description() const override { return L"---"; }

protected:
    tsCache_obj* owner() const;
    // The record only listens for its owner's deletion; nothing goes on to anyone.
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage, PartID) override { return REF_STOP; }
};

// Any change of the group list: every group with its elements, and the selected index.
class Restore_Groups : public OwnedRestore {
public:
    explicit Restore_Groups(tsCache_obj& owner);
    void Restore(bool isUndo) override;
    void Redo() override;

private:
    void apply(const std::vector<ElementGroup>& groups, int32_t selectedIndex);

    int32_t undoSelected_;
    std::vector<ElementGroup> undoGroups_;
    int32_t redoSelected_ = -1;
    std::vector<ElementGroup> redoGroups_;
};

// Any change of the element selection.
class Restore_Selection : public OwnedRestore {
public:
    explicit Restore_Selection(tsCache_obj& owner);
    void Restore(bool isUndo) override;
    void Redo() override;

private:
    void apply(const ElementSet& selection);

    ElementSet undoSelection_;
    ElementSet redoSelection_;
};

// The entries of a float list parameter (the per-group frame table): count, constant
// values and controllers. The block records no undo of its own, so the edits that change
// the table's entries put this next to their group record.
class FloatTabRestore : public RestoreObj, public ReferenceTarget {
public:
    FloatTabRestore(IParamBlock2& block, ParamID id);
    void Restore(bool isUndo) override;
    void Redo() override;

protected:
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage, PartID) override { return REF_STOP; }

private:
    struct Entry {
        float value = 0.0f; // the constant, when there is no controller
        std::shared_ptr<FloatController> controller;
    };
    IParamBlock2* block() const;
    static std::vector<Entry> Take(const IParamBlock2& block, ParamID id);
    void apply(const std::vector<Entry>& entries);

    ParamID id_;
    std::vector<Entry> undo_, redo_;
};

} // namespace TesselTools
