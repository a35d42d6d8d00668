#pragma once
// Deformation capture: which recorded elements change their vertex positions, their
// positions at every sample reduced to keys, and the section that carries them at the end
// of a version-3 cache.
//
// The positions are taken at exactly the writer's sample ticks (RecordTimeline), frame k
// at sample k, and the section's record count is the number of samples less one, so a
// reader that maps sample p to key position R * p / (S - 1) lands on frame p at every
// sample, the last included. Main thread only; nothing here can be cancelled.

#include "cachefile/cache_base.h" // ProgressCallback
#include "cachefile/writer.h"     // RecordElement
#include "host/math/point3.h"
#include "recording/scene_analysis.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TesselTools {

// The positions of every deforming element at one sample, concatenated in table order.
struct DeformFrame {
    int32_t keySample = 0; // the writer's sample index
    std::vector<Point3> positions;
    bool keep = true;
};

struct DeformAnalysis {
    // The serialized section (empty when there are no frames), for AppendDeformSection.
    std::vector<uint8_t> section;
    // The deforming elements are the first vertexCounts.size() rows of the reordered table;
    // each has this many vertices at its start tick.
    std::vector<int32_t> vertexCounts;
};

// Frame-to-frame differences within this, per coordinate, count as a straight line.
inline constexpr float kDeformTolerance = 1e-4f;

// Samples every multi-sample row of table (startTick != endTick) at the timeline's ticks,
// each row at the sample tick when it lies within the row's range and at its start tick
// otherwise, and reorders the table: the deforming rows first, then the other multi-sample
// rows, then the single-sample rows, each group in its previous order. A multi-sample row
// whose mesh cannot be taken at its start tick leaves the table. With fewer than two
// samples there are no frames and the section is empty. progress receives (samples done,
// samples); its answer is ignored.
DeformAnalysis AnalyzeDeformation(std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                  const ProgressCallback& progress = nullptr);

// With three frames or more, drops every frame that lies within kDeformTolerance of the
// straight line between its two neighbours in the full list, per coordinate over the
// shortest of the three position lists. The first and last frames always stay.
void ReduceDeformFrames(std::vector<DeformFrame>& frames);

// The section bytes, little-endian 32-bit values: record count (frames - 1), key count,
// positions per frame, element count, the vertex counts, the kept frames' key samples,
// then the kept frames' positions. Empty without frames.
std::vector<uint8_t> SerializeDeformSection(const std::vector<DeformFrame>& frames,
                                            const std::vector<int32_t>& vertexCounts);

// Appends section to the finished cache at cachePath and makes it version 3: byte 7
// becomes 3 and the section offset (the old file length) goes to bytes 46 and 50. False
// when the file cannot be opened, is no cache header long, lies beyond 2^31 bytes, or a
// write fails.
bool AppendDeformSection(const std::vector<uint8_t>& section, const std::filesystem::path& cachePath);

} // namespace TesselTools
