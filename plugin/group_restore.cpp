/*
 * Each undo record here copies the state in its constructor, so it has to be built before the edit
 * changes anything. Restore with isUndo first copies the current state for Redo, then puts the old
 * state back; without isUndo it skips that copy. Group and selection records reach their object
 * through the shared owner reference, while the float list record holds the parameter block
 * itself.
 */
#include "plugin/group_restore.h"

#include "plugin/cache_object.h"
#include "plugin/group_operations.h"

#include <utility>

namespace TesselTools {

OwnedRestore::OwnedRestore(tsCache_obj& owner) { SetReference(0, &owner); }

tsCache_obj* OwnedRestore::owner() const { return static_cast<tsCache_obj*>(GetReference(0)); }

void OwnedRestore::EndHold() {
    if (tsCache_obj* o = owner()) o->groupEdit().held = false;
}

// Restore_Groups ---------------------------------------------------------------------------

Restore_Groups::Restore_Groups(tsCache_obj& owner)
    : OwnedRestore(owner), undoSelected_(owner.playbackState().groups.selectedIndex()),
      undoGroups_(owner.playbackState().groups.groups()) {}

void Restore_Groups::Restore(bool isUndo) {
    tsCache_obj* o = owner();
    if (!o) return;
    // The redo copy has to be taken before apply below overwrites the list.
    if (isUndo) {
        const ElementGroupList& groups = o->playbackState().groups;
        redoSelected_ = groups.selectedIndex();
        redoGroups_ = groups.groups();
    }
    apply(undoGroups_, undoSelected_);
}

void Restore_Groups::Redo() { apply(redoGroups_, redoSelected_); }

void Restore_Groups::apply(const std::vector<ElementGroup>& groups, int32_t selectedIndex) {
    tsCache_obj* o = owner();
    if (!o) return;
    ElementGroupList& list = o->playbackState().groups;
    // A cancelled edit that failed before changing anything leaves the object alone.
    if (list.selectedIndex() == selectedIndex && list.groups() == groups) return;
    // The list changes first, so that the rollout is rebuilt from the restored groups; the refresh
    // then invalidates the object without asking for a viewport redraw.
    list.replaceAll(groups, selectedIndex);
    RebuildGroupList(*o);
    GroupRefresh(*o, false);
}

// Restore_Selection ------------------------------------------------------------------------

Restore_Selection::Restore_Selection(tsCache_obj& owner)
    : OwnedRestore(owner), undoSelection_(owner.elementSelection()) {}

void Restore_Selection::Restore(bool isUndo) {
    tsCache_obj* o = owner();
    if (!o) return;
    if (isUndo) redoSelection_ = o->elementSelection();
    apply(undoSelection_);
}

void Restore_Selection::Redo() { apply(redoSelection_); }

void Restore_Selection::apply(const ElementSet& selection) {
    tsCache_obj* o = owner();
    // An equal selection returns early, so selectionChanged runs only for a real difference.
    if (!o || o->elementSelection() == selection) return;
    o->elementSelection() = selection;
    o->selectionChanged(false);
}

// FloatTabRestore --------------------------------------------------------------------------

FloatTabRestore::FloatTabRestore(IParamBlock2& block, ParamID id) : id_(id), undo_(Take(block, id)) {
    SetReference(0, &block);
}

IParamBlock2* FloatTabRestore::block() const { return static_cast<IParamBlock2*>(GetReference(0)); }

// An entry with a controller keeps its value field at 0, since apply then uses only the
// controller. Constants are read at time 0.
std::vector<FloatTabRestore::Entry> FloatTabRestore::Take(const IParamBlock2& block, ParamID id) {
    std::vector<Entry> entries(static_cast<size_t>(block.Count(id)));
    for (size_t i = 0; i < entries.size(); ++i) {
        const int tab = static_cast<int>(i);
        FloatController* c = block.GetController(id, tab);
        if (!c) {
            entries[i].value = block.GetFloat(id, 0, tab);
            continue;
        }
        // The block holds its controllers in reference slots; share the one of this entry,
        // so that it survives the entry's deletion.
        for (int slot = 0; slot < block.NumRefs(); ++slot)
            if (block.GetReference(slot) == c)
                entries[i].controller = std::dynamic_pointer_cast<FloatController>(block.HeldReference(slot));
    }
    return entries;
}

void FloatTabRestore::Restore(bool isUndo) {
    IParamBlock2* b = block();
    if (!b) return;
    if (isUndo) redo_ = Take(*b, id_);
    apply(undo_);
}

void FloatTabRestore::Redo() { apply(redo_); }

void FloatTabRestore::apply(const std::vector<Entry>& entries) {
    IParamBlock2* b = block();
    if (!b) return;
    // The count is set first so that every index written below exists. Going back from three
    // entries to two drops the third; going from two to three makes room for index 2.
    b->SetCount(id_, static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const int tab = static_cast<int>(i);
        // A null controller is passed on too, which takes away one added since the copy; only then
        // is the constant written, so it does not meet a controller the entry should no longer
        // have.
        b->SetController(id_, tab, entries[i].controller);
        if (!entries[i].controller) b->SetValue(id_, 0, entries[i].value, tab);
    }
}

} // namespace TesselTools
