#pragma once
// The caches the sweep benchmarks play: pieces of a few shapes, S = 100 samples, each piece
// turning about an axis of its own and drifting (rigid), or doing that while it stretches
// along its own axes by a different amount on each (scaled). Playing frame f of a sweep puts
// every piece halfway between samples f and f + 1, so every frame reaches a new pair.

#include "cachefile/play_state.h"
#include "host/math/matrix3.h"

#include <cstdint>
#include <string>

namespace tsbench {

struct SweepShape {
    const char* name;
    int elements, verts, faces;
};

inline constexpr SweepShape kSmallPieces{"10k_x_24", 10000, 24, 12};
inline constexpr SweepShape kLargePieces{"1k_x_1000", 1000, 1000, 2000};
inline constexpr SweepShape kManyPieces{"100k_x_8", 100000, 8, 12};
inline constexpr int kSweepSamples = 100;
inline constexpr int32_t kSweepStep = 160;

enum class Motion { Rigid, Scaled };

// Piece n at sample s.
Matrix3 SweepMotion(Motion motion, int n, int s);

// The cache of a shape and motion, written once per process into a temporary folder that
// lives as long as the process.
std::string SweepFile(const SweepShape& shape, Motion motion);

// Every element of state at frame f of the sweep: halfway between samples f and f + 1 (the
// last frame lies past the last sample and holds it).
void PlaceAtFrame(TesselTools::CachePlayState& state, int frame);

} // namespace tsbench
