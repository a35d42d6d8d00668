#pragma once
// Blending two stored transforms: each sample's transforms are taken apart once, all of
// them together, into arrays by part; a frame blends the parts of its two samples, the
// rotations along the short arc and the rest linearly (tsCacheReader::interpolateTransform).
//
// Both steps run over blocks of kBlendLanes elements in loops of a fixed length that the
// compiler turns into vector code. Every element of a block goes through the same
// instructions, whichever block, thread or gathering brought it there, so the result of an
// element never depends on how the elements were cut up.

#include "host/math/decomp.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace TesselTools {

inline constexpr size_t kBlendLanes = 16;

// The parts of one decomposition, as the arrays hold them: those the blend of rigid motion
// reads first, the stretch rotation (the identity then) last, so that it reads whole lines.
enum BlendPart : uint8_t { kQx, kQy, kQz, kQw, kTx, kTy, kTz, kKx, kKy, kKz, kF, kUx, kUy, kUz, kUw, kPartCount };
inline constexpr size_t kShortcutParts = kUx;

// What decides whether two decompositions take the blend's shortcut.
enum BlendFlag : uint8_t {
    kNoStretchRotation = 1, // u is the identity
    kUniformStretch = 2,    // equal stretch on every axis: the stretch rotation drops out
};

// One transform taken apart, with its flags.
struct DecomposedTransform {
    AffineParts parts;
    uint8_t flags = 0;
};
DecomposedTransform Decompose(const Matrix3& m);

// The decompositions of one sample's transforms from its records (rows of 4x3 floats,
// stride bytes apart), block by block as they are first asked for, padded to whole blocks
// with the identity. A block keeps its parts together, kBlendLanes values of each part one
// after the other: a blend then reads two runs of memory, one per sample, where one array
// per part would make it read over twenty at once, more than the processor's prefetchers
// follow. The thread that moves a block of elements takes that block
// apart, so the parts are written where they are read next, and blocks are independent:
// threads may ensure different blocks at once.
class SampleDecompositions {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    // Over count records, none taken apart yet; records must stay while this is used. Keeps
    // the memory it has when count is unchanged.
    void reset(const uint8_t* records, size_t stride, size_t count);
    // Takes apart the blocks that hold elements [first, first + lanes) and are not yet.
    void ensure(size_t first, size_t lanes);
    // Parts and flags of blocks ensured before: the kBlendLanes values of part p of the
    // block that starts at element first (a multiple of kBlendLanes).
    const float* blockPart(size_t first, BlendPart p) const {
        return data_.get() + first * kPartCount + size_t(p) * kBlendLanes;
    }
    const uint8_t* flags() const { return flags_.get(); }
    DecomposedTransform at(size_t n) const;
    // Asks for the parts the blend's shortcut reads of the block that starts at element first
    // (a multiple of kBlendLanes) and its flags to be brought into the cache, when they are
    // there to read. The block may be another thread's, taken apart meanwhile: its mark is
    // read atomically, and a prefetch reads nothing.
    void prefetch(size_t first) const {
        if (first >= count_ || !std::atomic_ref<uint8_t>(made_[first / kBlendLanes]).load(std::memory_order_relaxed))
            return;
        const char* p = reinterpret_cast<const char*>(blockPart(first, BlendPart(0)));
        for (size_t at = 0; at < kShortcutParts * kBlendLanes * sizeof(float); at += 64) __builtin_prefetch(p + at);
        __builtin_prefetch(flags_.get() + first);
    }

private:
    void buildBlock(size_t first);
    std::unique_ptr<float[]> data_;
    std::unique_ptr<uint8_t[]> flags_, made_; // made_: by block, 1 once taken apart
    const uint8_t* records_ = nullptr;
    size_t stride_ = 0, count_ = 0, padded_ = 0;
};

// A block of blends: for each part, where its kBlendLanes values of the first (a) and
// second (b) sample start, and each element's fraction.
struct BlendLanes {
    const float* a[kPartCount];
    const float* b[kPartCount];
    const uint8_t* flagsA;
    const uint8_t* flagsB;
    const float* t;
};

// The blend of every lane into out (t = 0 gives a, t = 1 gives b). Lanes whose stretch
// rotations matter are left for BlendGeneral; needsGeneral marks them.
void BlendBlock(const BlendLanes& in, Matrix3* out, bool* needsGeneral);
// The transforms of a block as the vertex loops take them: entry k (of a transform's four
// rows of three floats, one after the other) of lane i at at(i)[k * entryStride]. A block
// copied from records holds rows one after the other; a blended block holds each entry's
// lanes together, as the blend computes them, so that nothing is moved between the two.
struct BlockEntries {
    float entries[12 * kBlendLanes];
    size_t entryStride = 1, laneStride = 12;
    const float* at(size_t lane) const { return entries + lane * laneStride; }
    float* at(size_t lane) { return entries + lane * laneStride; }
};

// The same into out, with every entry times scale, each entry's lanes together.
void BlendBlockEntries(const BlendLanes& in, float scale, BlockEntries& out, bool* needsGeneral);
// The full blend of two decompositions: inverse(U) * Scale(K) * U * Q * Scale(F) * Trans(T)
// with every part blended.
Matrix3 BlendGeneral(const AffineParts& pa, const AffineParts& pb, float t);

// Lane inputs gathered one element at a time, for blocks whose elements blend different
// samples or fractions.
struct GatheredLanes {
    float a[kPartCount][kBlendLanes];
    float b[kPartCount][kBlendLanes];
    uint8_t flagsA[kBlendLanes], flagsB[kBlendLanes];
    float t[kBlendLanes];
    GatheredLanes(); // every lane the identity
    void set(size_t lane, const DecomposedTransform& da, const DecomposedTransform& db, float fraction);
    BlendLanes lanes() const;
};

} // namespace TesselTools
