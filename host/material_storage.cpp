// Saving and loading materials and maps with the scene.
//
// Chunks: 0x0001 the name (string); 0x0002 the diffuse colour (point); 0x0003 a
// multi-material's slots: count (u32), then one byte per slot, 1 when the slot holds a
// sub-material (which is the maker's reference of the same index), else 0; 0x0004 a bitmap's
// file name (string).

#include "host/material.h"

#include "host/storage/storage.h"
#include "host/text.h"

namespace {
constexpr USHORT kNameChunk = 0x0001;
constexpr USHORT kDiffuseChunk = 0x0002;
constexpr USHORT kSlotsChunk = 0x0003;
constexpr USHORT kFileChunk = 0x0004;
} // namespace

IOResult MtlBase::Save(ISave* isave) {
    isave->BeginChunk(kNameChunk);
    isave->WriteString(name_);
    return isave->EndChunk();
}

IOResult MtlBase::LoadChunk(ILoad*, uint16_t) { return IO_OK; }

IOResult MtlBase::Load(ILoad* iload) {
    for (;;) {
        const IOResult r = iload->OpenChunk();
        if (r == IO_END) return IO_OK;
        if (r != IO_OK) return r;
        const IOResult c = iload->CurChunkID() == kNameChunk ? iload->ReadString(name_)
                                                              : LoadChunk(iload, iload->CurChunkID());
        if (c != IO_OK || iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
}

IOResult Mtl::Save(ISave* isave) {
    MtlBase::Save(isave);
    isave->BeginChunk(kDiffuseChunk);
    isave->WritePoint3(diffuse);
    return isave->EndChunk();
}

IOResult Mtl::LoadChunk(ILoad* iload, uint16_t id) {
    return id == kDiffuseChunk ? iload->ReadPoint3(diffuse) : IO_OK;
}

IOResult MultiMtl::Save(ISave* isave) {
    Mtl::Save(isave);
    isave->BeginChunk(kSlotsChunk);
    isave->WriteU32(uint32_t(subs_.size()));
    for (const auto& m : subs_) isave->WriteU8(m ? 1 : 0);
    return isave->EndChunk();
}

IOResult MultiMtl::LoadChunk(ILoad* iload, uint16_t id) {
    if (id != kSlotsChunk) return Mtl::LoadChunk(iload, id);
    size_t n = 0;
    if (iload->ReadCount(n, 1) != IO_OK) return IO_ERROR;
    std::vector<uint8_t> filled(n);
    size_t read = 0;
    if (iload->Read(filled.data(), n, &read) != IO_OK) return IO_ERROR;
    loadedFilled_ = std::move(filled);
    return IO_OK;
}

IOResult MultiMtl::Load(ILoad* iload) {
    loadedFilled_.clear();
    if (Mtl::Load(iload) != IO_OK) return IO_ERROR;
    // The slots take their materials once the references are back.
    iload->RegisterPostLoadCallback([this](ILoad* l) -> IOResult {
        std::vector<uint8_t> filled = std::move(loadedFilled_);
        subs_.assign(filled.size(), nullptr);
        for (size_t i = 0; i < filled.size(); ++i) {
            subs_[i] = std::dynamic_pointer_cast<Mtl>(HeldReference(int(i)));
            const bool has = GetReference(int(i)) != nullptr;
            if (filled[i] > 1 || (filled[i] == 1) != has || (has && !subs_[i]))
                return l->Fail("slot " + std::to_string(i) + " of multi-material '" + ToUTF8(GetName()) +
                               "' does not match its reference");
        }
        for (int i = int(filled.size()); i < NumRefs(); ++i)
            if (GetReference(i))
                return l->Fail("multi-material '" + ToUTF8(GetName()) + "' references a material past its slots");
        return IO_OK;
    });
    return IO_OK;
}

IOResult BitmapTex::Save(ISave* isave) {
    MtlBase::Save(isave);
    isave->BeginChunk(kFileChunk);
    isave->WriteString(fileName);
    return isave->EndChunk();
}

IOResult BitmapTex::LoadChunk(ILoad* iload, uint16_t id) {
    return id == kFileChunk ? iload->ReadString(fileName) : IO_OK;
}
