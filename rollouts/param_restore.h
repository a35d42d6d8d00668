#pragma once
// The undo record of a change the panel makes to parameters: the values before, and the
// values after, taken when the change is undone, for redo. The host's own block keeps no
// undo, so the panel's labelled commands (Set Filename, Set Record Range...) bring theirs.

#include "host/paramblock.h"
#include "host/undo.h"

#include <string>
#include <vector>

namespace TesselTools {

class ParamRestore : public RestoreObj {
public:
    // Takes the values of ids at t now; put the record before making the change.
    ParamRestore(IParamBlock2& block, std::vector<ParamID> ids, TimeValue t, std::wstring label);
    void Restore(bool isUndo) override;
    void Redo() override;
    std::wstring Description() const override { return label_; }

private:
    struct Value {
        double number = 0;
        std::wstring text;
    };
    std::vector<Value> take() const;
    void apply(const std::vector<Value>& values);

    IParamBlock2* block_;
    std::vector<ParamID> ids_;
    TimeValue t_;
    std::wstring label_;
    std::vector<Value> before_, after_;
};

} // namespace TesselTools
