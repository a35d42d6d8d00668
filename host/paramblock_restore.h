#pragma once
// The undo record of a parameter edit made outside the command panel (a script setting a
// parameter): the block's values before the edit, and after it, taken when the edit is
// undone, for redo. The whole block is kept because one edit can move others (a record
// range kept in order, a file name that clears what went with it).
//
// Values driven by a controller are left to the controller, which records its own keys.
// The block is borrowed through a reference, so a record that outlives it does nothing.

#include "host/paramblock.h"
#include "host/reference.h"
#include "host/undo.h"

#include <functional>
#include <string>

// The label the host gives a parameter edit.
inline constexpr std::wstring_view kUndoParameterChange = L"Parameter Change";

class ParamBlockRestore : public RestoreObj, public ReferenceTarget {
public:
    // Takes the block as it is now; put the record before making the edit.
    explicit ParamBlockRestore(IParamBlock2& block);
    void Restore(bool isUndo) override;
    void Redo() override;
    std::wstring Description() const override { return std::wstring(kUndoParameterChange); }

private:
    IParamBlock2* block() const;
    // Copies every value of from that differs into the block.
    void Apply(int fromSlot);
};

// Sets one parameter as an undo step of its own: opens a hold, puts a ParamBlockRestore,
// runs edit and accepts the hold as kUndoParameterChange, or cancels it when edit answers
// false or throws. Inside an open hold the record joins that hold, which stays open.
bool UndoableParamEdit(IParamBlock2& block, const std::function<bool()>& edit);
