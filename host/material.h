#pragma once
// A minimal material model: standard and multi materials, bitmap textures, and the
// material library that travels next to a cache file in a text format of our own.

#include "host/math/point3.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using SClass_ID = uint32_t;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;

class MtlBase {
public:
    virtual ~MtlBase() = default;
    virtual SClass_ID SuperClassID() const = 0;
    const std::wstring& GetName() const { return name_; }
    void SetName(std::wstring name) { name_ = std::move(name); }

private:
    std::wstring name_;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return MATERIAL_CLASS_ID; }
    virtual int NumSubMtls() const { return 0; }
    virtual std::shared_ptr<Mtl> GetSubMtl(int /*i*/) const { return nullptr; }
    Point3 diffuse{0.5f, 0.5f, 0.5f};
};

// A material that picks sub-material (ID mod count) for each face's material ID.
class MultiMtl : public Mtl {
public:
    int NumSubMtls() const override { return int(subs_.size()); }
    std::shared_ptr<Mtl> GetSubMtl(int i) const override;
    void SetNumSubMtls(int n) { subs_.resize(size_t(n < 0 ? 0 : n)); }
    void SetSubMtl(int i, std::shared_ptr<Mtl> m);

private:
    std::vector<std::shared_ptr<Mtl>> subs_;
};

class BitmapTex : public MtlBase {
public:
    SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }
    std::wstring fileName;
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
