#pragma once
// The deformation section of a version-3 cache and its appending to a finished file.
//
// The writer makes version-2 files; recording appends the section afterwards, to the
// staged file before it replaces the old one. The keys are written straight from the
// positions they hold, so a long recording is never copied into one buffer.

#include "host/math/point3.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TesselTools {

// One stored key: the deforming elements' vertex positions at one sample, element 0 first,
// each element's vertices in the order of its base mesh.
struct DeformKey {
    int32_t keySample = 0; // the sample that produced it
    std::vector<Point3> positions;
};

struct DeformSection {
    int32_t recordCount = 0;           // the last sample index
    int32_t vertexCount = 0;           // positions per key
    std::vector<int32_t> vertexCounts; // per deforming element
    std::vector<DeformKey> keys;       // in ascending sample order

    // Without keys the section is empty: nothing is appended after the header upgrade.
    bool empty() const { return keys.empty(); }
    void clear() { *this = DeformSection(); }
};

// Appends section to the finished cache at cachePath and makes it version 3: byte 7
// becomes 3 and the section offset (the old file length) goes to bytes 46 and 50. Every key
// takes vertexCount positions: a shorter one is padded with zeros, a longer one cut, so the
// key a reader finds from the counts is where it is. Returns kErrNone, kErrFileNotFound
// when the file cannot be opened, kErrInvalidCache when it is shorter than a header area,
// or kErrFile when it holds 2^31 bytes or more or a seek, write or close fails; errno is
// then left as the failed call set it.
int AppendDeformSection(const DeformSection& section, const std::filesystem::path& cachePath);

} // namespace TesselTools
