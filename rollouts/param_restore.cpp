/*
 * Reads a set of parameters at one fixed time and writes them back for undo and redo. take and
 * apply choose the accessor by the same type test, so each value returns through the field it was
 * read into.
 */
#include "rollouts/param_restore.h"


namespace TesselTools {

// take() reads block_, ids_ and t_, so before_ must stay declared after them.
ParamRestore::ParamRestore(IParamBlock2& block, std::vector<ParamID> ids, TimeValue t, std::wstring label)
    : block_(&block), ids_(std::move(ids)), t_(t), label_(std::move(label)), before_(take()) {}

std::vector<ParamRestore::Value> ParamRestore::take() const {
    std::vector<Value> out;
    for (ParamID id : ids_) {
        const ParamDef* d = block_->GetDesc().GetParamDef(id);
        Value v;
        if (d && d->type == TYPE_FILENAME) v.text = block_->GetStr(id, t_);
        else if (d && IsIntType(d->type)) v.number = block_->GetInt(id, t_);
        else v.number = block_->GetFloat(id, t_);
        out.push_back(std::move(v));
    }
    return out;
}

void ParamRestore::apply(const std::vector<Value>& values) {
    for (size_t i = 0; i < ids_.size() && i < values.size(); ++i) {
        const ParamDef* d = block_->GetDesc().GetParamDef(ids_[i]);
        if (d && d->type == TYPE_FILENAME) block_->SetValue(ids_[i], t_, values[i].text);
        else if (d && IsIntType(d->type)) block_->SetValue(ids_[i], t_, int(values[i].number));
        else block_->SetValue(ids_[i], t_, values[i].number);
    }
}

void ParamRestore::Restore(bool isUndo) {
    // Must run before apply overwrites the current values, which redo needs.
    if (isUndo) after_ = take();
    apply(before_);
}

void ParamRestore::Redo() { apply(after_); }

} // namespace TesselTools
