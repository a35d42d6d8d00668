/*
 * Maps the cursor onto the construction plane and picks nodes by their boxes. HitNodes brings each
 * node's world box into plane space, where the cursor test needs just x and y and the top z gives
 * the order.
 */
#include "host/viewport/viewport.h"

#include "host/scene/scene.h"

#include <algorithm>
#include <cmath>

Point3 ViewExp::GetPointOnCP(IPoint2 m) const {
    return {(float(m.x) - float(width_) * 0.5f) * unitsPerPixel_, (float(height_) * 0.5f - float(m.y)) * unitsPerPixel_,
            0.0f};
}

Point3 ViewExp::SnapPoint(IPoint2 m) const {
    Point3 p = GetPointOnCP(m);
    if (snap_) {
        // Rounds to the nearest grid line, halves away from zero: on a grid of 10, 14 goes to 10
        // and 15 to 20. SetSnap leaves snap_ on only for a positive spacing, so the division
        // holds.
        p.x = std::round(p.x / grid_) * grid_;
        p.y = std::round(p.y / grid_) * grid_;
    }
    return p;
}

Box3 NodeWorldBox(INode& node, TimeValue t) {
    const Matrix3 objTM = node.GetObjectTM(t);
    Box3 box;
    if (auto* geom = dynamic_cast<GeomObject*>(node.EvalWorldState(t).obj)) {
        const std::unique_ptr<Mesh> mesh = geom->GetRenderMesh(t, &node, NullView{});
        if (mesh && mesh->getNumVerts() > 0) box = mesh->getBoundingBox(&objTM);
    }
    // Also covers an empty mesh, so such a node can still be picked at its pivot.
    if (box.IsEmpty()) box += objTM.GetTrans();
    return box;
}

std::vector<INode*> ViewExp::HitNodes(const Scene& scene, IPoint2 m, TimeValue t) const {
    const Point3 p = GetPointOnCP(m);
    const float reach = float(kPickRadius) * unitsPerPixel_;
    const Matrix3 worldToCP = Inverse(cpTM_);
    std::vector<std::pair<float, INode*>> hits;
    for (INode* node : scene.Nodes()) {
        if (node->IsDeleted()) continue;
        const Box3 b = NodeWorldBox(*node, t).Transformed(worldToCP);
        if (p.x >= b.pmin.x - reach && p.x <= b.pmax.x + reach && p.y >= b.pmin.y - reach && p.y <= b.pmax.y + reach)
            hits.emplace_back(b.pmax.z, node);
    }
    // Stable, so nodes of equal height keep their scene order.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<INode*> out;
    for (const auto& h : hits) out.push_back(h.second);
    return out;
}
