#pragma once
// The object of a glTF node whose mesh deforms: morph targets blended by (animated)
// weights, then linear blend skinning by the joints of a skin. Its mesh at a tick is
// rebuilt on demand, so evaluation, conversion and the render mesh all see the shape of
// that tick.

#include "apps/gltf/gltf_animation.h"
#include "host/scene/object.h"

#include <memory>
#include <vector>

namespace tsgltf {

inline constexpr Class_ID kDeformObjectClassID{0x54534744, 0x45464f52};

struct Morph {
    // Per target, one position offset per vertex of the base mesh.
    std::vector<std::vector<Point3>> targets;
    // Static weights, one per target; a non-empty track of the same width replaces them.
    std::vector<float> weights;
    Track weightTrack;

    bool empty() const { return targets.empty(); }
};

struct Skin {
    std::shared_ptr<const Rig> rig;
    int node = -1;                   // the skinned node in the rig: the mesh lives in its space
    std::vector<int> joints;         // rig nodes
    std::vector<Matrix3> inverseBind; // one per joint
    // Influences of vertex v: entries influenceStart[v] .. influenceStart[v + 1] - 1 of
    // influenceJoint (an index into joints) and influenceWeight (summing to 1). A vertex
    // without influences keeps its position.
    std::vector<uint32_t> influenceStart;
    std::vector<uint32_t> influenceJoint;
    std::vector<float> influenceWeight;

    bool empty() const { return joints.empty(); }
};

class DeformObject : public SimpleObject {
public:
    // base: the rest shape with the faces, material IDs and map channels every tick keeps.
    DeformObject(Mesh base, Morph morph, Skin skin);

    Class_ID ClassID() const override { return kDeformObjectClassID; }
    // Positions at t; valid at t only.
    void BuildMesh(TimeValue t) override;

    const Mesh& BaseMesh() const { return base_; }
    const Morph& GetMorph() const { return morph_; }
    const Skin& GetSkin() const { return skin_; }

private:
    Mesh base_;
    Morph morph_;
    Skin skin_;
    std::vector<Matrix3> jointMatrices_;
};

} // namespace tsgltf
