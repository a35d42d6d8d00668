#pragma once
// Deformation capture: which recorded elements change their vertex positions, their
// positions at every sample reduced to keys, and the section (cachefile/deform_section.h)
// that carries them at the end of a version-3 cache.
//
// The positions are taken at exactly the writer's sample ticks (RecordTimeline), frame k
// at sample k, and the section's record count is the number of samples less one, so a
// reader that maps sample p to key position R * p / (S - 1) lands on frame p at every
// sample, the last included. Main thread only; nothing here can be cancelled.

#include "cachefile/cache_base.h"     // ProgressCallback
#include "cachefile/deform_section.h" // DeformSection
#include "cachefile/writer_element.h" // RecordElement
#include "host/math/matrix3.h"
#include "host/math/point3.h"
#include "recording/scene_analysis.h"

#include <cstdint>
#include <vector>

namespace TesselTools {

// The positions of every deforming element at one sample, concatenated in table order.
struct DeformFrame {
    int32_t keySample = 0; // the writer's sample index
    std::vector<Point3> positions;
    bool keep = true;
};

// One deforming element's share of every frame: the next vertexCount positions, placed in
// the world by its transform at each frame (world = object * transform; the translation
// cancels out of every difference). Without transforms the positions count as they are.
struct DeformPart {
    int32_t vertexCount = 0;
    std::vector<Matrix3> transforms; // one per frame, or none
};

struct DeformAnalysis {
    // The section (empty when there are no frames), for AppendDeformSection; its keys are
    // the kept frames' own positions, moved.
    DeformSection section;
    // The deforming elements are the first vertexCounts.size() rows of the reordered table;
    // each has this many vertices at its start tick.
    std::vector<int32_t> vertexCounts;
};

// How far, in world units along each world axis, a played vertex may lie from where it was
// recorded at any sample.
inline constexpr float kDeformTolerance = 1e-4f;

// Samples every multi-sample row of table (startTick != endTick) at the timeline's ticks,
// each row at the sample tick when it lies within the row's range and at its start tick
// otherwise, and reorders the table: the deforming rows first, then the other multi-sample
// rows, then the single-sample rows, each group in its previous order. A multi-sample row
// whose mesh cannot be taken at its start tick leaves the table. With fewer than two
// samples there are no frames and the section is empty. The frames are reduced with each
// deforming row's object transform at every sample. progress receives (samples done,
// samples); its answer is ignored.
DeformAnalysis AnalyzeDeformation(std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                  const ProgressCallback& progress = nullptr);

// Keeps the frames a reader needs to play every frame back within kDeformTolerance. Frame
// k is the sample keySample of a cache whose last sample index is frames.size() - 1, and
// the reader plays a sample between two keys as their blend (in single precision, exactly
// as it computes it); a frame is dropped only when that blend stays within the tolerance
// of its positions, placed in the world by parts, at every dropped frame between the same
// two keys. Greedy: from each key the next lies as far on as the bound holds. The first and
// last frames always stay, and with fewer than three frames every frame does. Positions are
// compared over the shortest list of all frames; those no part covers count as they are.
void ReduceDeformFrames(std::vector<DeformFrame>& frames, const std::vector<DeformPart>& parts = {});

} // namespace TesselTools
