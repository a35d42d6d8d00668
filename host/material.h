#pragma once
// A minimal material model: standard and multi materials, bitmap textures, and the
// material library that travels next to a cache file in a text format of our own.

#include "host/math/point3.h"
#include "host/reference.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;

// Our own identities of the three classes.
inline constexpr Class_ID STANDARD_MTL_CLASS_ID{0x53544D31, 0};
inline constexpr Class_ID MULTI_MTL_CLASS_ID{0x4D554C31, 0};
inline constexpr Class_ID BITMAP_TEX_CLASS_ID{0x424D5031, 0};

// Materials and maps are reference targets: nodes and multi-materials hold them as
// references, so they are saved with the scene once however many places use them.
class MtlBase : public ReferenceTarget {
public:
    SClass_ID SuperClassID() const override = 0;
    const std::wstring& GetName() const { return name_; }
    void SetName(std::wstring name) { name_ = std::move(name); }
    // The name.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    // Loads one chunk of a derived class's data; answers IO_OK for a chunk it skips.
    virtual IOResult LoadChunk(ILoad* iload, uint16_t id);

private:
    std::wstring name_;
};

// The standard material.
class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() const override { return STANDARD_MTL_CLASS_ID; }
    virtual int NumSubMtls() const { return 0; }
    virtual std::shared_ptr<Mtl> GetSubMtl(int /*i*/) const { return nullptr; }
    // The name and the diffuse colour.
    IOResult Save(ISave* isave) override;
    Point3 diffuse{0.5f, 0.5f, 0.5f};

protected:
    IOResult LoadChunk(ILoad* iload, uint16_t id) override;
};

// A material that picks sub-material (ID mod count) for each face's material ID. Slot i
// is reference i, held; a sub-material that contains this one is refused.
class MultiMtl : public Mtl {
public:
    Class_ID ClassID() const override { return MULTI_MTL_CLASS_ID; }
    int NumSubMtls() const override { return int(subs_.size()); }
    std::shared_ptr<Mtl> GetSubMtl(int i) const override;
    void SetNumSubMtls(int n);
    // Grows the slots to i + 1 as needed. Nothing changes when m already contains this.
    void SetSubMtl(int i, std::shared_ptr<Mtl> m);
    // The name, the diffuse colour and which slots are filled (one byte per slot); after
    // the references are restored every filled slot must hold a material, every empty one none.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    IOResult LoadChunk(ILoad* iload, uint16_t id) override;
    void ReferenceSlotChanged(int i) override;

private:
    std::vector<std::shared_ptr<Mtl>> subs_;
    std::vector<uint8_t> loadedFilled_;
};

class BitmapTex : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() const override { return BITMAP_TEX_CLASS_ID; }
    // The name and the file name.
    IOResult Save(ISave* isave) override;
    std::wstring fileName;

protected:
    IOResult LoadChunk(ILoad* iload, uint16_t id) override;
};

// An ordered list of materials and maps.
class MtlBaseLib {
public:
    // Appends m; with checkDuplicates an entry that is already present is not added twice.
    // Returns the entry's index; a null m is not added and gives -1.
    int AddMtl(std::shared_ptr<MtlBase> m, bool checkDuplicates = true);
    int Count() const { return int(items_.size()); }
    const std::shared_ptr<MtlBase>& operator[](int i) const { return items_[size_t(i)]; }
    void Empty() { items_.clear(); }

private:
    std::vector<std::shared_ptr<MtlBase>> items_;
};

// Maps the face material IDs of mesh onto the sub-materials of mtl: with a multi-material
// of n slots each ID becomes ID mod n; with a plain material (or a multi without slots)
// every ID becomes 0. A null mtl leaves the IDs alone.
class Mesh;
void FitMeshIDsToMaterial(Mesh& mesh, const Mtl* mtl);
// A new multi-material holding a then b: a's sub-materials (or a itself when it has none)
// first, then b's (or b); empty slots are kept in place. offset receives the number of
// slots taken from a, which is what to add to the face IDs of a mesh fitted to b. A null
// material adds no slots. The result carries a's name; the inputs are not changed.
std::shared_ptr<MultiMtl> CombineMaterials(const std::shared_ptr<Mtl>& a, const std::shared_ptr<Mtl>& b, int32_t& offset);
// What CombineMaterials does with b, done to into itself: appends m's sub-materials (or m
// when it has none; nothing for a null m) and returns the number of slots into had before.
// Combining many materials one after another this way costs their slots once.
int32_t AppendMaterialSlots(MultiMtl& into, const std::shared_ptr<Mtl>& m);

// Library files. Loading replaces the library's content only on success; a malformed or
// unreadable file leaves it untouched and returns false. Saving replaces the file only once
// the new one is complete (host/file_replace.h); a failed save leaves the old file as it was.
bool LoadMaterialLib(const std::filesystem::path& path, MtlBaseLib& lib);
bool SaveMaterialLib(const std::filesystem::path& path, const MtlBaseLib& lib);
// Writes the library into a file staged for a replacement that the caller commits together
// with other files. False, with the failure recorded on the file, when it cannot.
class StagedFile;
bool SaveMaterialLib(StagedFile& file, const MtlBaseLib& lib);
