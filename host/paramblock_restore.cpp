#include "host/paramblock_restore.h"

#include "host/scene/node.h"

#include <bit>
#include <cstdint>

namespace {

constexpr int kBlockSlot = 0, kBeforeSlot = 1, kAfterSlot = 2;

// Copies entry i of parameter def from `from` into `to` when it differs and `to` has no
// controller there.
void CopyEntry(const IParamBlock2& from, IParamBlock2& to, const ParamDef& def, int i) {
    if (to.GetController(def.id, i)) return;
    switch (def.type) {
    case TYPE_INT:
    case TYPE_BOOL:
        if (from.GetInt(def.id, 0, i) != to.GetInt(def.id, 0, i)) to.SetValue(def.id, 0, from.GetInt(def.id, 0, i), i);
        break;
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_FLOAT_TAB:
        // Bit for bit: a NaN never equals itself, and -0 equals 0.
        if (std::bit_cast<uint32_t>(from.GetFloat(def.id, 0, i)) != std::bit_cast<uint32_t>(to.GetFloat(def.id, 0, i)))
            to.SetValue(def.id, 0, from.GetFloat(def.id, 0, i), i);
        break;
    case TYPE_FILENAME:
        if (from.GetStr(def.id, 0, i) != to.GetStr(def.id, 0, i)) to.SetValue(def.id, 0, from.GetStr(def.id, 0, i), i);
        break;
    case TYPE_INODE:
    case TYPE_INODE_TAB:
        if (from.GetNode(def.id, 0, i) != to.GetNode(def.id, 0, i)) to.SetValue(def.id, 0, from.GetNode(def.id, 0, i), i);
        break;
    }
}

} // namespace

ParamBlockRestore::ParamBlockRestore(IParamBlock2& block) {
    SetReference(kBlockSlot, &block);
    SetReference(kBeforeSlot, std::shared_ptr<ReferenceTarget>(block.Clone()));
}

IParamBlock2* ParamBlockRestore::block() const { return static_cast<IParamBlock2*>(GetReference(kBlockSlot)); }

void ParamBlockRestore::Apply(int fromSlot) {
    IParamBlock2* to = block();
    const auto* from = static_cast<const IParamBlock2*>(GetReference(fromSlot));
    if (!to || !from) return;
    const ParamBlockDesc2& desc = to->GetDesc();
    for (int k = 0; k < desc.Count(); ++k) {
        const ParamDef& def = desc.GetParamDefByIndex(k);
        if (def.type == TYPE_INODE_TAB || def.type == TYPE_FLOAT_TAB)
            if (to->Count(def.id) != from->Count(def.id)) to->SetCount(def.id, from->Count(def.id));
        for (int i = 0; i < from->Count(def.id); ++i) CopyEntry(*from, *to, def, i);
    }
}

void ParamBlockRestore::Restore(bool isUndo) {
    if (isUndo && block()) SetReference(kAfterSlot, std::shared_ptr<ReferenceTarget>(block()->Clone()));
    Apply(kBeforeSlot);
}

void ParamBlockRestore::Redo() { Apply(kAfterSlot); }

bool UndoableParamEdit(IParamBlock2& block, const std::function<bool()>& edit) {
    const bool opened = !theHold.Holding();
    theHold.Begin();
    theHold.Put(std::make_unique<ParamBlockRestore>(block));
    bool ok = false;
    try {
        ok = edit();
    } catch (...) {
        if (opened) theHold.Cancel();
        throw;
    }
    if (!opened) return ok;
    // An edit can close the hold itself under a label of its own (a new file name removes
    // the groups); accepting then does nothing.
    if (ok) theHold.Accept(std::wstring(kUndoParameterChange));
    else theHold.Cancel();
    return ok;
}
