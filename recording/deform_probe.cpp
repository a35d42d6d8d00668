/*
 * Compares the meshes captured along a timeline with a rigid copy of the start-tick mesh, row by
 * row. MeasureDeformation picks the rows and applies the tolerance; RowDeviation samples one row
 * and returns a single distance for it.
 */
#include "recording/deform_probe.h"

#include "host/scene/node.h"
#include "recording/deformation.h"

#include <algorithm>

namespace TesselTools {

namespace {

float RowDeviation(const RecordElement& row, const RecordTimeline& timeline) {
    const std::unique_ptr<Mesh> base = CaptureNodeMesh(row.node, row.startTick);
    if (!base) return 0;
    float worst = 0;
    for (int32_t k = 0; k < timeline.numSamples(); ++k) {
        const TimeValue t = timeline.tick(k);
        // The start tick is the base itself and is left out: with a range of 0 to 320 and samples
        // at 0, 160, 320 and 480, only 160 and 320 are compared.
        if (t <= row.startTick || t > row.endTick) continue;
        const std::unique_ptr<Mesh> mesh = CaptureNodeMesh(row.node, t);
        if (!mesh || mesh->verts.size() != base->verts.size()) continue;
        const Matrix3 world = row.node->GetObjTMAfterWSM(t);
        for (size_t v = 0; v < base->verts.size(); ++v) {
            // Both points go through the same transform, so the node's own motion adds nothing.
            const float d = Length(mesh->verts[v] * world - base->verts[v] * world);
            if (!(d <= worst)) worst = d; // a NaN counts as the worst
        }
    }
    return worst;
}

} // namespace

std::vector<ElementDeformation> MeasureDeformation(const std::vector<RecordElement>& table,
                                                   const RecordTimeline& timeline) {
    std::vector<ElementDeformation> out;
    if (timeline.numSamples() < 2) return out;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].startTick == table[i].endTick) continue;
        const float d = RowDeviation(table[i], timeline);
        // The index fits the table as passed in; AnalyzeDeformation reorders its table, after
        // which it may point at another row.
        if (!(d <= kDeformTolerance)) out.push_back({i, d});
    }
    return out;
}

} // namespace TesselTools
