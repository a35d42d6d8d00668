#pragma once
// What an output mesh currently holds of each element, kept beside that mesh between
// builds: tsCacheReader::buildMesh compares the new decisions with it to rewrite only what
// changed. Whoever owns the output mesh owns this record; a build into another mesh (or
// none) takes a record of its own.

#include "host/bitarray.h"

#include <cstdint>
#include <vector>

namespace TesselTools {

struct MeshAssembly {
    BitArray hidden;                // the element's faces are hidden in the mesh
    BitArray removed;               // the element is not in the mesh
    std::vector<int32_t> materials; // the material ID its faces carry in place of their own, -1 none
    bool hideFaces = false;         // the hideFaces setting of the last build

    size_t size() const { return materials.size(); }
    // Sized for count elements, all shown with their own materials.
    void reset(size_t count) {
        hidden.SetSize(count);
        hidden.ClearAll();
        removed.SetSize(count);
        removed.ClearAll();
        materials.assign(count, -1);
    }
};

} // namespace TesselTools
