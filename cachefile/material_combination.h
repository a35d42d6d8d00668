#pragma once
// The one material a cache's elements share, combined element by element as the writer
// does it: the first element's material, and from the first element whose material is a
// different object on, one multi-material holding the slots of every element's material
// in element order (an element that shares a material with an earlier one adds its slots
// again). Each element's face IDs, fitted to its own material, move by the slots before it.
//
// The multi-material is the combination's own and grows in place, so N elements cost their
// slots once rather than N copies of everything combined so far.

#include "host/material.h"

#include <cstdint>
#include <memory>

namespace TesselTools {

// Face material IDs are 16 bits in the file: a combination may span this many IDs at most.
inline constexpr int64_t kMaxMaterialIDs = int64_t(1) << 16;

class MaterialCombination {
public:
    // Adds the material of the next element (null: none, which adds nothing) and returns
    // what to add to that element's face IDs. Past kMaxMaterialIDs the slots are only
    // counted and the offsets are meaningless.
    int32_t add(const std::shared_ptr<Mtl>& mtl);
    // The combined material, or none when no element had one.
    const std::shared_ptr<Mtl>& result() const { return combined_; }
    // The material IDs the combination spans: its slots, 1 for a plain material, 0 without any.
    int64_t ids() const { return ids_; }

private:
    std::shared_ptr<Mtl> combined_;
    std::shared_ptr<MultiMtl> own_; // combined_, once two materials met
    int64_t ids_ = 0;
};

} // namespace TesselTools
