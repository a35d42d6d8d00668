// Saving and loading a parameter block with the scene.
//
// Chunks of a block:
//   0x0001 the descriptor: owner superclass (u32), owner Class_ID (u32, u32), block ID (u16),
//          descriptor version (i32)
//   0x0002 one per parameter, in descriptor order: parameter ID (u16), type (u8), entry
//          count (u32), then per entry by type
//            int, bool:               value (i32), controller slot (i32, -1 none)
//            float, world, float tab: value (f32), controller slot (i32, -1 none)
//            file name:               string
//            node, node tab:          node slot (i32, -1 none)
// A slot is the block's reference index; the scene file restores the references.

#include "host/paramblock.h"

#include "host/scene/node.h"
#include "host/storage/class_directory.h"
#include "host/storage/storage.h"
#include "host/text.h"

#include <bit>
#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr USHORT kDescChunk = 0x0001;
constexpr USHORT kParamChunk = 0x0002;
constexpr uint8_t kMaxType = TYPE_FLOAT_TAB;

bool IsNode(ParamType t) { return t == TYPE_INODE || t == TYPE_INODE_TAB; }

// The fewest bytes an entry of type t takes, for bounding the stored entry count.
size_t EntryBytes(ParamType t) {
    if (t == TYPE_FILENAME || IsNode(t)) return 4;
    return 8;
}

// The descriptor every block made for loading starts with: no parameters.
const ParamBlockDesc2& UnboundDesc() {
    static const ParamBlockDesc2 desc(-1, L"");
    return desc;
}

} // namespace

std::shared_ptr<IParamBlock2> IParamBlock2::CreateForLoading() { return std::make_shared<IParamBlock2>(UnboundDesc()); }

void IParamBlock2::Bind(const ParamBlockDesc2& desc) {
    for (Param& p : params_)
        for (Entry& e : p.entries()) ReleaseEntry(e);
    desc_ = &desc;
    // Made in place: every object and every object loaded binds a block.
    params_.clear();
    params_.resize(size_t(desc.Count()));
    for (int i = 0; i < desc.Count(); ++i) {
        Param& p = params_[size_t(i)];
        const ParamDef& def = desc.GetParamDefByIndex(i);
        p.index = i;
        p.list = IsTabType(def.type);
        if (!p.list) p.one = DefaultEntry(def);
    }
}

IOResult IParamBlock2::Save(ISave* isave) {
    const ClassDesc* cd = desc_->GetClassDesc();
    if (!cd) return isave->Fail("parameter block '" + ToUTF8(desc_->InternalName()) + "' belongs to no class");
    isave->BeginChunk(kDescChunk);
    isave->WriteU32(cd->SuperClassID());
    isave->WriteU32(cd->ClassID().PartA());
    isave->WriteU32(cd->ClassID().PartB());
    isave->WriteU16(uint16_t(desc_->ID()));
    isave->WriteI32(desc_->Version());
    isave->EndChunk();
    for (const Param& p : params_) {
        const ParamDef& def = Def(p);
        isave->BeginChunk(kParamChunk);
        isave->WriteU16(uint16_t(def.id));
        isave->WriteU8(uint8_t(def.type));
        isave->WriteU32(uint32_t(p.entries().size()));
        for (const Entry& e : p.entries()) {
            if (def.type == TYPE_FILENAME) {
                isave->WriteString(e.s);
            } else if (IsNode(def.type)) {
                isave->WriteI32(e.node ? e.nodeRef : -1);
            } else {
                if (IsIntType(def.type)) isave->WriteI32(e.i);
                else isave->WriteFloat(e.f);
                isave->WriteI32(e.ctrl ? e.ctrlRef : -1);
            }
        }
        isave->EndChunk();
    }
    return isave->Failed() ? IO_ERROR : IO_OK;
}

IOResult IParamBlock2::LoadDesc(ILoad* iload) {
    uint32_t sc = 0, a = 0, b = 0;
    uint16_t id = 0;
    int32_t version = 0;
    iload->ReadU32(sc), iload->ReadU32(a), iload->ReadU32(b), iload->ReadU16(id);
    if (iload->ReadI32(version) != IO_OK) return IO_ERROR;
    const ClassDirectory* classes = iload->Classes();
    const ClassDesc* cd = classes ? classes->Find(sc, Class_ID(a, b)) : nullptr;
    char text[160];
    if (!cd) {
        std::snprintf(text, sizeof text, "parameter block of an unknown class (0x%X, 0x%08X:0x%08X)", sc, a, b);
        return iload->Fail(text);
    }
    const ParamBlockDesc2* desc = cd->GetParamBlockDescByID(BlockID(id));
    if (!desc) {
        std::snprintf(text, sizeof text, "class '%s' has no parameter block %d", ToUTF8(cd->ClassName()).c_str(),
                      int(BlockID(id)));
        return iload->Fail(text);
    }
    Bind(*desc);
    return IO_OK;
}

namespace {

IOResult EntryFault(ILoad* iload, ParamID id, const char* what) {
    return iload->Fail("parameter " + std::to_string(id) + what);
}

} // namespace

// A block holds dozens of entries and a list may hold hundreds: a number and its controller
// slot are taken from one view, and messages are made only for a fault.
IOResult IParamBlock2::LoadEntry(ILoad* iload, const ParamDef& def, Entry& e) const {
    if (def.type == TYPE_FILENAME) return iload->ReadString(e.s);
    if (IsNode(def.type)) {
        if (iload->ReadI32(e.nodeRef) != IO_OK) return IO_ERROR;
        return e.nodeRef < -1 ? EntryFault(iload, def.id, ": bad slot") : IO_OK;
    }
    std::span<const uint8_t> b;
    if (iload->ReadView(8, b) != IO_OK) return IO_ERROR;
    const uint32_t value = ILoad::U32At(b, 0);
    if (IsIntType(def.type)) e.i = int32_t(value);
    else e.f = std::bit_cast<float>(value);
    e.ctrlRef = int32_t(ILoad::U32At(b, 4));
    if (e.ctrlRef >= 0 && !def.HasFlag(PF_ANIMATABLE)) [[unlikely]]
        return EntryFault(iload, def.id, " is not animatable but has a controller");
    return e.ctrlRef < -1 ? EntryFault(iload, def.id, ": bad slot") : IO_OK;
}

IOResult IParamBlock2::LoadParam(ILoad* iload, StoredIDs& seen) {
    uint16_t rawID = 0;
    uint8_t rawType = 0;
    iload->ReadU16(rawID);
    if (iload->ReadU8(rawType) != IO_OK) return IO_ERROR;
    Param* p = FindParam(ParamID(rawID));
    bool twice = false;
    if (p) {
        twice = seen.known[size_t(p->index)];
        seen.known[size_t(p->index)] = true;
    } else {
        twice = std::find(seen.unknown.begin(), seen.unknown.end(), rawID) != seen.unknown.end();
        if (!twice) seen.unknown.push_back(rawID);
    }
    if (twice) return iload->Fail("parameter " + std::to_string(rawID) + " is stored twice");
    if (rawType > kMaxType) return iload->Fail("parameter " + std::to_string(rawID) + " has an unknown type");
    const ParamType type = ParamType(rawType);
    size_t n = 0;
    if (iload->ReadCount(n, EntryBytes(type)) != IO_OK) return IO_ERROR;
    // A parameter the class no longer has, or has with another type, keeps its default.
    if (!p || Def(*p).type != type) return IO_OK;
    const ParamDef& def = Def(*p);
    if (!IsTabType(type)) {
        if (n != 1) return iload->Fail("parameter " + std::to_string(rawID) + " holds " + std::to_string(n) + " entries, not 1");
        // Into the one entry the block has, at its default since the block was bound: a
        // failed load leaves the block unused.
        return LoadEntry(iload, def, p->one);
    }
    // Lists hold no strings: each entry starts as the default's numbers, not as a copy of it.
    std::vector<Entry> entries(n);
    const Entry proto = DefaultEntry(def);
    for (Entry& e : entries) e.i = proto.i, e.f = proto.f;
    if (type == TYPE_FLOAT_TAB) {
        // A list of numbers (one per group, say) in one view: a value and a controller slot each.
        std::span<const uint8_t> b;
        if (iload->ReadView(8 * n, b) != IO_OK) return IO_ERROR;
        const bool animatable = def.HasFlag(PF_ANIMATABLE);
        for (size_t k = 0; k < n; ++k) {
            Entry& e = entries[k];
            e.f = std::bit_cast<float>(ILoad::U32At(b, 8 * k));
            e.ctrlRef = int32_t(ILoad::U32At(b, 8 * k + 4));
            if (e.ctrlRef < -1 || (e.ctrlRef >= 0 && !animatable)) [[unlikely]]
                return EntryFault(iload, def.id, e.ctrlRef < -1 ? ": bad slot" : " is not animatable but has a controller");
        }
    } else {
        for (Entry& e : entries)
            if (LoadEntry(iload, def, e) != IO_OK) return IO_ERROR;
    }
    p->tab = std::move(entries);
    return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* iload) {
    bool haveDesc = false;
    StoredIDs seen;
    for (;;) {
        const IOResult r = iload->OpenChunk();
        if (r == IO_END) break;
        if (r != IO_OK) return r;
        const USHORT id = iload->CurChunkID();
        if (id == kDescChunk) {
            if (haveDesc) return iload->Fail("a parameter block names its descriptor twice");
            if (LoadDesc(iload) != IO_OK) return IO_ERROR;
            seen.known.assign(params_.size(), false);
            haveDesc = true;
        } else if (id == kParamChunk) {
            if (!haveDesc) return iload->Fail("parameter values come before the block's descriptor");
            if (LoadParam(iload, seen) != IO_OK) return IO_ERROR;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (!haveDesc) return iload->Fail("a parameter block without its descriptor");
    iload->RegisterPostLoadCallback([this](ILoad* l) { return BindLoadedSlots(l); });
    return IO_OK;
}

IOResult IParamBlock2::BindLoadedSlots(ILoad* iload) {
    std::set<int> used;
    for (Param& p : params_) {
        const ParamDef& def = Def(p);
        for (Entry& e : p.entries()) {
            const int slot = e.nodeRef >= 0 ? e.nodeRef : e.ctrlRef;
            if (slot < 0) continue;
            // Made only for a fault.
            const auto where = [&] {
                return "parameter " + std::to_string(def.id) + " of block '" + ToUTF8(desc_->InternalName()) + "'";
            };
            if (!used.insert(slot).second) return iload->Fail(where() + " shares reference slot " + std::to_string(slot));
            ReferenceTarget* target = GetReference(slot);
            if (e.nodeRef >= 0) {
                e.node = dynamic_cast<INode*>(target);
                if (!e.node) return iload->Fail(where() + ": reference slot " + std::to_string(slot) + " holds no node");
            } else {
                e.ctrl = dynamic_cast<FloatController*>(target);
                if (!e.ctrl)
                    return iload->Fail(where() + ": reference slot " + std::to_string(slot) + " holds no float controller");
            }
        }
    }
    return IO_OK;
}
