/*
 * Rebuilds a deforming mesh for one tick from an untouched rest shape. Morph offsets are added
 * first, then skinning moves the morphed positions with joint matrices taken from the rig at the
 * same tick. Only positions are recomputed; the rest of the mesh comes from the constructor's
 * copy.
 */
#include "apps/gltf/gltf_deform.h"

namespace tsgltf {

DeformObject::DeformObject(Mesh base, Morph morph, Skin skin)
    : base_(std::move(base)), morph_(std::move(morph)), skin_(std::move(skin)) {
    mesh = base_;
}

void DeformObject::BuildMesh(TimeValue t) {
    const size_t numVerts = base_.verts.size();
    // Restarting from the rest positions keeps offsets from adding up over repeated builds.
    mesh.verts = base_.verts;

    if (!morph_.empty()) {
        std::vector<float> weights = morph_.weights;
        // Targets without a static weight get 0. The track must match this size, since Evaluate
        // writes its full width into the array.
        weights.resize(morph_.targets.size(), 0.0f);
        if (!morph_.weightTrack.empty() && size_t(morph_.weightTrack.width) == weights.size())
            morph_.weightTrack.Evaluate(t, weights.data());
        for (size_t i = 0; i < morph_.targets.size(); ++i) {
            const float w = weights[i];
            const std::vector<Point3>& offsets = morph_.targets[i];
            if (w == 0.0f || offsets.size() != numVerts) continue;
            for (size_t v = 0; v < numVerts; ++v) mesh.verts[v] += offsets[v] * w;
        }
    }

    // The extra entry lets the last vertex read its end at v + 1.
    if (!skin_.empty() && skin_.rig && skin_.influenceStart.size() == numVerts + 1) {
        // Joint matrices bring a bind-space vertex to the world, then into the skinned
        // node's space, since the node's own transform places the mesh afterwards.
        const Matrix3 toNode = Inverse(skin_.rig->World(skin_.node, t));
        jointMatrices_.resize(skin_.joints.size());
        for (size_t j = 0; j < skin_.joints.size(); ++j)
            jointMatrices_[j] = skin_.inverseBind[j] * skin_.rig->World(skin_.joints[j], t) * toNode;
        for (size_t v = 0; v < numVerts; ++v) {
            const uint32_t first = skin_.influenceStart[v], last = skin_.influenceStart[v + 1];
            if (first == last) continue;
            const Point3 p = mesh.verts[v];
            Point3 q;
            for (uint32_t k = first; k < last; ++k)
                q += (p * jointMatrices_[skin_.influenceJoint[k]]) * skin_.influenceWeight[k];
            mesh.verts[v] = q;
        }
    }

    mesh.InvalidateGeomCache();
    ivalid = Interval(t, t);
}

} // namespace tsgltf
