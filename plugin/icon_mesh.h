#pragma once
// The object's icon: a block with one corner broken off, its shards flying away from the
// break. Three boxes and twenty tetrahedra, a fixed model (104 vertices, 116 faces) that
// spans -1 to 0.5 on every axis before it is scaled by iconSize.

#include "host/mesh/mesh.h"

namespace TesselTools {

inline constexpr int kIconVerts = 104;
inline constexpr int kIconFaces = 116;

// out becomes the icon scaled by size: size 0 collapses it to a point, a negative size
// gives an empty mesh.
void BuildIconMesh(Mesh& out, float size);

// The icon mesh an object owns, with the size it was built for: asking again with the same
// size keeps the mesh as it is (no rebuild, no geometry cache lost).
class IconMesh {
public:
    const Mesh& update(float size);
    const Mesh& mesh() const { return mesh_; }
    // How often the mesh has been built.
    int builds() const { return builds_; }

private:
    Mesh mesh_;
    float builtFor_ = 0.0f;
    int builds_ = 0;
};

} // namespace TesselTools
