#include "cachefile/material_combination.h"

#include <algorithm>
#include <limits>

namespace TesselTools {

namespace {

int64_t Slots(const Mtl& m) { return std::max(m.NumSubMtls(), 1); }

int32_t Offset(int64_t ids) { return int32_t(std::min<int64_t>(ids, std::numeric_limits<int32_t>::max())); }

} // namespace

int32_t MaterialCombination::add(const std::shared_ptr<Mtl>& mtl) {
    if (!mtl) return 0;
    if (!combined_) {
        combined_ = mtl;
        ids_ = Slots(*mtl);
        return 0;
    }
    // Against the current combination: once it is our multi-material no scene material is
    // the same object, so every later element adds its slots.
    if (mtl == combined_) return 0;
    const int64_t before = ids_;
    ids_ += Slots(*mtl);
    if (ids_ > kMaxMaterialIDs) return Offset(before); // too many to hold: counted, not kept
    if (!own_) {
        int32_t offset = 0;
        own_ = CombineMaterials(combined_, mtl, offset);
        combined_ = own_;
        return offset;
    }
    return AppendMaterialSlots(*own_, mtl);
}

} // namespace TesselTools
