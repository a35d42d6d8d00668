#pragma once
// Blending two stored transforms: each is taken apart once (decomp_affine), a pair of them
// is prepared once for all the frames between the same two samples, and each frame blends
// the prepared pair at its fraction. The result is the blend of the parts: rotations along
// the short arc, the rest linearly (tsCacheReader::interpolateTransform).

#include "host/math/decomp.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace TesselTools {

// One stored transform taken apart for blending, with what decides the blend's shortcut.
struct DecomposedTransform {
    AffineParts parts;
    bool ready = false;     // parts hold this element's decomposition
    bool uIdentity = false; // no stretch rotation
    bool kUniform = false;  // equal stretch on every axis: the stretch rotation drops out
};

DecomposedTransform Decompose(const Matrix3& m);

// The decompositions of one sample's transforms, made element by element as blends first
// need them. The room is taken without filling it: an entry is written only when its
// element is decomposed, and ready tells which are. Entries of different elements may be
// made on different threads at once.
struct DecompositionStorageFree {
    size_t count = 0;
    void operator()(DecomposedTransform* p) const { std::allocator<DecomposedTransform>().deallocate(p, count); }
};

class SampleDecompositions {
public:
    bool empty() const { return count_ == 0; }
    // Room for count entries, none ready; keeps the memory it has when count is unchanged.
    void reset(size_t count);
    bool ready(size_t n) const { return ready_[n] != 0; }
    const DecomposedTransform& operator[](size_t n) const { return parts_.get()[n]; }
    void set(size_t n, const DecomposedTransform& d) {
        new (parts_.get() + n) DecomposedTransform(d);
        ready_[n] = 1;
    }

private:
    std::unique_ptr<DecomposedTransform, DecompositionStorageFree> parts_;
    std::vector<uint8_t> ready_;
    size_t count_ = 0;
};

// An element's blend between two decomposed samples, prepared once for every frame that
// falls between the same two samples.
struct BlendPair {
    int32_t s0 = -1, s1 = -1;
    uint32_t generation = 0;
    const DecomposedTransform* a = nullptr;
    const DecomposedTransform* b = nullptr;
    Quat q0, q1;        // q1 made closest to q0
    Quat dir;           // unit direction of q1 orthogonal to q0
    float theta = 0.0f; // 4-D angle from q0 to q1
    uint8_t mode = 0;   // see transform_blend.cpp
};

BlendPair MakePair(const DecomposedTransform& a, const DecomposedTransform& b);
// The blend of a prepared pair: t = 0 gives a, t = 1 gives b.
Matrix3 BlendPrepared(const BlendPair& p, float t);

} // namespace TesselTools
