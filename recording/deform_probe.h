#pragma once
// How far the elements of a recording change shape: what a rigid recording would lose. The
// command line warns with it when deformation is off, and picks the elements to store
// deformation for when asked to decide by itself. Main thread only.

#include "cachefile/writer_element.h" // RecordElement
#include "recording/scene_analysis.h"

#include <cstddef>
#include <vector>

namespace TesselTools {

struct ElementDeformation {
    size_t row = 0;       // in the table
    float deviation = 0;  // world units
};

// For every multi-sample row of table, the largest distance, in world units, between a
// vertex as the scene shows it at a sample of the timeline and the same vertex of the row's
// start-tick mesh placed by the node's transform at that sample: the error of playing it
// rigid. Only rows above kDeformTolerance are listed, in table order. A sample whose mesh
// cannot be taken, or has another vertex count, is skipped (deformation would not store it
// either).
std::vector<ElementDeformation> MeasureDeformation(const std::vector<RecordElement>& table,
                                                   const RecordTimeline& timeline);

} // namespace TesselTools
