#pragma once
// What a recording will write and hold, counted before anything is sampled, and the limits
// a run stays within. A small scene file can ask for an enormous cache (many nodes sharing
// one huge mesh, a long range, a large deforming mesh), and recording would otherwise find
// out only after it has filled memory or the disk.
//
// The format's own limits cannot be lifted: every file offset is 32 bits, so a cache stays
// below 2^31 bytes, and face material IDs are 16 bits. Above kCacheSizeLimit, or beyond
// the machine's memory, a run goes on only when it is forced.

#include "cachefile/writer.h" // RecordElement
#include "recording/scene_analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TesselTools {

inline constexpr uint64_t kFormatSizeLimit = (uint64_t(1) << 31) - 1;
inline constexpr uint64_t kCacheSizeLimit = uint64_t(1) << 30;

struct RecordEstimate {
    uint64_t elements = 0, vertices = 0, faces = 0;
    int64_t samples = 0;
    // The rows whose shape may change within their range (their object is not valid over
    // all of it), and their vertices: the upper bound of what deformation capture holds.
    uint64_t deformingElements = 0, deformingVertices = 0;
    // The file without the deformation section: exactly what the writer writes, as long
    // as the scene gives the same meshes again.
    uint64_t fileBytes = 0;
    // The deformation section with every sample kept as a key (0 without deformation).
    uint64_t deformBytes = 0;
    // Roughly what the run holds at once: the captured meshes, and the deformation samples
    // with the section made from them.
    uint64_t memoryBytes = 0;

    uint64_t totalBytes() const { return fileBytes + deformBytes; }
};

// Counts table over timeline, each row's mesh taken at its start tick one at a time (so
// counting holds one mesh at most), with the writer's layout of version 2 and, withDeform,
// the deformation section at its upper bound.
RecordEstimate EstimateRecording(const std::vector<RecordElement>& table, const RecordTimeline& timeline,
                                 bool withDeform);

// The material IDs the writer's combination of the rows' node materials spans, in table
// order (MaterialCombination).
int64_t CombinedMaterialIDs(const std::vector<RecordElement>& table);

struct RecordLimits {
    uint64_t cacheBytes = kCacheSizeLimit;
    uint64_t memoryBytes = 0; // 0: the machine's physical memory (no limit when unknown)
    bool force = false;       // go on above cacheBytes and memoryBytes
};

enum class RecordLimit { None, FormatSize, MaterialIDs, CacheSize, Memory };

// Why a run was refused, in words that name the sizes and the limit.
struct LimitRefusal {
    RecordLimit limit = RecordLimit::None;
    bool forcible = false; // the force option would have let it go on
    std::wstring text;
};

// The first limit the estimate passes, or one of kind None: the format's size (the file
// without deformation above kFormatSizeLimit), then, unless forced, the cache size (the
// file with its deformation section at the upper bound) and memory.
LimitRefusal CheckRecordLimits(const RecordEstimate& estimate, const RecordLimits& limits);
// Refused (never forcible) when the combination spans more than kMaxMaterialIDs.
LimitRefusal CheckMaterialIDs(int64_t materialIDs);

} // namespace TesselTools
