// A sample's transforms taken apart block by block. Rigid motion (a rotation times a uniform
// scale, the common case) is taken apart by decomp_affine's direct path, written here as one
// branch-free loop in float over the block so that it runs as vector code; the lanes it refuses go
// through decomp_affine one by one and get the general polar decomposition.

#include "cachefile/transform_blend.h"
#include "host/wide_vectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace TesselTools {

namespace {

constexpr size_t L = kBlendLanes;

// Inlined into vector loops: its tests are joined with & so that it stays branch-free.
[[gnu::always_inline]] inline bool UniformStretch(float kx, float ky, float kz) {
    const float ax = std::fabs(kx), ay = std::fabs(ky), az = std::fabs(kz);
    const float hi = std::max(ax, std::max(ay, az)), lo = std::min(ax, std::min(ay, az));
    // Within float rounding: the stretch rotation then moves nothing.
    return (hi - lo <= 1e-6f * hi) & ((kx >= 0.0f) == (ky >= 0.0f)) & ((ky >= 0.0f) == (kz >= 0.0f));
}

uint8_t FlagsOf(const AffineParts& p) {
    return uint8_t((p.u.IsIdentity() ? kNoStretchRotation : 0) | (UniformStretch(p.k.x, p.k.y, p.k.z) ? kUniformStretch : 0));
}

// The block's 3x3 parts, entry (row, column) at [3 * row + column].
using Entries = float[9][L];
using PartRows = float* const[kPartCount];
using Lanes = float[kPartCount][L];

// decomp_affine's direct path for rigid motion (see UniformRotation in decomp.cpp, whose
// arithmetic this repeats step by step), in float where that works in double: four lanes a
// vector instead of two, and parts within float rounding of its own (a few 1e-7, which the
// blend's 1e-6 bound against the full decomposition leaves room for). Every test is folded
// into rigid[i] (1 or 0, a float like the rest so that the loop keeps one vector width).
// Lanes that fail are written too, with meaningless values. Local arrays throughout: the
// compiler then knows that no store overlaps another.
[[gnu::always_inline]] inline void RigidLanes(const Entries& e, Lanes& out, float (&rigid)[L]) {
    for (size_t i = 0; i < L; ++i) {
        const float a00 = e[0][i], a01 = e[1][i], a02 = e[2][i], a10 = e[3][i], a11 = e[4][i], a12 = e[5][i];
        const float a20 = e[6][i], a21 = e[7][i], a22 = e[8][i];
        // NaN unless every entry is finite.
        const float finite = (a00 - a00) + (a01 - a01) + (a02 - a02) + (a10 - a10) + (a11 - a11) + (a12 - a12) +
                              (a20 - a20) + (a21 - a21) + (a22 - a22);
        const float g00 = a00 * a00 + a01 * a01 + a02 * a02, g11 = a10 * a10 + a11 * a11 + a12 * a12;
        const float g22 = a20 * a20 + a21 * a21 + a22 * a22;
        const float g01 = a00 * a10 + a01 * a11 + a02 * a12, g02 = a00 * a20 + a01 * a21 + a02 * a22;
        const float g12 = a10 * a20 + a11 * a21 + a12 * a22;
        const float s2 = (g00 + g11 + g22) / 3.0f, tol = 1e-6f * s2;
        // Tests joined with & rather than &&: each is computed on every lane.
        bool ok = (finite == 0.0f) & (s2 > 0.0f) & (std::fabs(g00 - s2) <= tol) & (std::fabs(g11 - s2) <= tol) &
                  (std::fabs(g22 - s2) <= tol) & (std::fabs(g01) <= tol) & (std::fabs(g02) <= tol) &
                  (std::fabs(g12) <= tol);
        const float c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
        const float c10 = a21 * a02 - a22 * a01, c11 = a22 * a00 - a20 * a02, c12 = a20 * a01 - a21 * a00;
        const float c20 = a01 * a12 - a02 * a11, c21 = a02 * a10 - a00 * a12, c22 = a00 * a11 - a01 * a10;
        const float det = a00 * c00 + a01 * c01 + a02 * c02;
        ok = ok & (det != 0.0f);
        const float f = det < 0.0f ? -1.0f : 1.0f;
        const float s = std::sqrt(s2), toX = f / s, toInvT = f * s / (det != 0.0f ? det : 1.0f);
        // One Newton step of the polar iteration: R = (X + X^-T) / 2.f
        const float r00 = 0.5f * (a00 * toX + c00 * toInvT), r01 = 0.5f * (a01 * toX + c01 * toInvT);
        const float r02 = 0.5f * (a02 * toX + c02 * toInvT), r10 = 0.5f * (a10 * toX + c10 * toInvT);
        const float r11 = 0.5f * (a11 * toX + c11 * toInvT), r12 = 0.5f * (a12 * toX + c12 * toInvT);
        const float r20 = 0.5f * (a20 * toX + c20 * toInvT), r21 = 0.5f * (a21 * toX + c21 * toInvT);
        const float r22 = 0.5f * (a22 * toX + c22 * toInvT);
        const float f00 = f * a00, f01 = f * a01, f02 = f * a02, f10 = f * a10, f11 = f * a11, f12 = f * a12;
        const float f20 = f * a20, f21 = f * a21, f22 = f * a22;
        // The stretch S = (f a) R^T, which the eigen solver would leave alone.
        const float s00 = f00 * r00 + f01 * r01 + f02 * r02, s11 = f10 * r10 + f11 * r11 + f12 * r12;
        const float s22 = f20 * r20 + f21 * r21 + f22 * r22;
        const float s01 = 0.5f * ((f00 * r10 + f01 * r11 + f02 * r12) + (f10 * r00 + f11 * r01 + f12 * r02));
        const float s02 = 0.5f * ((f00 * r20 + f01 * r21 + f02 * r22) + (f20 * r00 + f21 * r01 + f22 * r02));
        const float s12 = 0.5f * ((f10 * r20 + f11 * r21 + f12 * r22) + (f20 * r10 + f21 * r11 + f22 * r12));
        const float norm2 = s00 * s00 + s11 * s11 + s22 * s22 + 2.0f * (s01 * s01 + s02 * s02 + s12 * s12);
        const float noise2 = 1e-12f * norm2, negligible2 = 1e-30f * norm2;
        const float o0 = s01 * s01, o1 = s02 * s02, o2 = s12 * s12;
        const float d0 = s11 - s00, d1 = s22 - s00, d2 = s22 - s11;
        ok = ok & !((o0 > negligible2) & ((o0 > noise2) | (d0 * d0 > noise2))) &
             !((o1 > negligible2) & ((o1 > noise2) | (d1 * d1 > noise2))) &
             !((o2 > negligible2) & ((o2 > noise2) | (d2 * d2 > noise2)));
        rigid[i] = ok ? 1.0f : 0.0f;

        // The quaternion of R by Shepperd's method, largest component first, as selects.
        const float trace = r00 + r11 + r22;
        const bool byW = (trace >= r00) & (trace >= r11) & (trace >= r22);
        const bool byX = !byW & (r00 >= r11) & (r00 >= r22);
        const bool byY = !byW & !byX & (r11 >= r22);
        const float diag = byW ? 1.0f + trace
                                : byX ? 1.0f + r00 - r11 - r22 : byY ? 1.0f - r00 + r11 - r22 : 1.0f - r00 - r11 + r22;
        const float big = 0.5f * std::sqrt(diag > 0.0f ? diag : 1.0f), d = 0.25f / big;
        const float n12 = (r12 - r21) * d, n20 = (r20 - r02) * d, n01 = (r01 - r10) * d;
        const float p01 = (r01 + r10) * d, p02 = (r02 + r20) * d, p12 = (r12 + r21) * d;
        out[kQx][i] = (byW ? n12 : byX ? big : byY ? p01 : p02);
        out[kQy][i] = (byW ? n20 : byX ? p01 : byY ? big : p12);
        out[kQz][i] = (byW ? n01 : byX ? p02 : byY ? p12 : big);
        out[kQw][i] = (byW ? big : byX ? n12 : byY ? n20 : n01);
        out[kKx][i] = float(s00);
        out[kKy][i] = float(s11);
        out[kKz][i] = float(s22);
        out[kF][i] = float(f);
        out[kUx][i] = 0.0f;
        out[kUy][i] = 0.0f;
        out[kUz][i] = 0.0f;
        out[kUw][i] = 1.0f;
    }
}

void WriteParts(PartRows out, size_t i, const AffineParts& p) {
    const float v[kPartCount] = {p.q.x, p.q.y, p.q.z, p.q.w, p.t.x, p.t.y, p.t.z, p.k.x,
                                 p.k.y, p.k.z, p.f, p.u.x, p.u.y, p.u.z, p.u.w};
    for (size_t k = 0; k < kPartCount; ++k) out[k][i] = v[k];
}

} // namespace

DecomposedTransform Decompose(const Matrix3& m) {
    DecomposedTransform d;
    decomp_affine(m, &d.parts);
    d.flags = FlagsOf(d.parts);
    return d;
}

void SampleDecompositions::reset(const uint8_t* records, size_t stride, size_t count) {
    const size_t padded = (count + L - 1) / L * L;
    if (!data_ || padded != padded_) {
        // Left unfilled: every block writes all of its lanes.
        data_ = std::make_unique_for_overwrite<float[]>(size_t(kPartCount) * padded);
        flags_ = std::make_unique_for_overwrite<uint8_t[]>(padded);
        made_ = std::make_unique_for_overwrite<uint8_t[]>(padded / L + 1);
        padded_ = padded;
    }
    std::memset(made_.get(), 0, padded / L + 1);
    records_ = records;
    stride_ = stride;
    count_ = count;
}

void SampleDecompositions::ensure(size_t first, size_t lanes) {
    if (lanes == 0) return;
    for (size_t b = first / L, last = (first + lanes - 1) / L; b <= last && b * L < count_; ++b)
        if (!made_[b]) {
            buildBlock(b * L);
            // Only the thread moving a block takes it apart; others may look at the mark
            // (prefetch), so it is set atomically.
            std::atomic_ref<uint8_t>(made_[b]).store(1, std::memory_order_relaxed);
        }
}

// In two versions (see wide_vectors.h), with the rigid loop inlined into each.
TS_WIDE_VECTORS void SampleDecompositions::buildBlock(size_t first) {
    const uint8_t* records = records_;
    const size_t stride = stride_;
    float* const block = data_.get() + first * kPartCount;
    float* const out[kPartCount] = {block + 0 * L,  block + 1 * L,  block + 2 * L,  block + 3 * L,  block + 4 * L,
                                    block + 5 * L,  block + 6 * L,  block + 7 * L,  block + 8 * L,  block + 9 * L,
                                    block + 10 * L, block + 11 * L, block + 12 * L, block + 13 * L, block + 14 * L};
    const size_t lanes = std::min(L, count_ - first);
    float rows[L][12];
    for (size_t i = 0; i < L; ++i) {
        if (i < lanes) {
            std::memcpy(rows[i], records + (first + i) * stride, sizeof rows[i]);
        } else {
            static constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            std::memcpy(rows[i], kIdentity, sizeof rows[i]);
        }
    }
    Entries e;
    float move[3][L];
    for (size_t i = 0; i < L; ++i) {
        for (size_t k = 0; k < 9; ++k) e[k][i] = rows[i][k];
        for (size_t k = 0; k < 3; ++k) move[k][i] = rows[i][9 + k];
    }
    float rigid[L];
    Lanes parts;
    RigidLanes(e, parts, rigid);
    // The translations and flags of rigid lanes (whose stretch rotation is the identity), in a
    // loop of floats like the one before; the other lanes are redone one by one below.
    float flags[L];
    for (size_t i = 0; i < L; ++i) {
        const float tx = move[0][i], ty = move[1][i], tz = move[2][i];
        const bool finite = ((tx - tx) == 0.0f) & ((ty - ty) == 0.0f) & ((tz - tz) == 0.0f);
        parts[kTx][i] = finite ? tx : 0.0f;
        parts[kTy][i] = finite ? ty : 0.0f;
        parts[kTz][i] = finite ? tz : 0.0f;
        const bool uniform = UniformStretch(parts[kKx][i], parts[kKy][i], parts[kKz][i]);
        flags[i] = uniform ? float(kNoStretchRotation | kUniformStretch) : float(kNoStretchRotation);
    }
    for (size_t k = 0; k < kPartCount; ++k) std::memcpy(out[k], parts[k], sizeof parts[k]);
    for (size_t i = 0; i < L; ++i) flags_[first + i] = uint8_t(flags[i]);
    for (size_t i = 0; i < L; ++i) {
        if (rigid[i] != 0.0f) continue;
        Matrix3 m(Point3{rows[i][0], rows[i][1], rows[i][2]}, Point3{rows[i][3], rows[i][4], rows[i][5]},
                  Point3{rows[i][6], rows[i][7], rows[i][8]}, Point3{rows[i][9], rows[i][10], rows[i][11]});
        AffineParts p;
        decomp_affine(m, &p);
        WriteParts(out, i, p);
        const bool noStretchRotation =
            p.u.x == 0.0f && p.u.y == 0.0f && p.u.z == 0.0f && (p.u.w == 1.0f || p.u.w == -1.0f);
        flags_[first + i] = uint8_t((noStretchRotation ? kNoStretchRotation : 0) |
                                    (UniformStretch(p.k.x, p.k.y, p.k.z) ? kUniformStretch : 0));
    }
}

DecomposedTransform SampleDecompositions::at(size_t n) const {
    DecomposedTransform d;
    AffineParts& p = d.parts;
    auto v = [&](BlendPart k) { return blockPart(n - n % L, k)[n % L]; };
    p.q = Quat(v(kQx), v(kQy), v(kQz), v(kQw));
    p.u = Quat(v(kUx), v(kUy), v(kUz), v(kUw));
    p.t = Point3{v(kTx), v(kTy), v(kTz)};
    p.k = Point3{v(kKx), v(kKy), v(kKz)};
    p.f = v(kF);
    d.flags = flags_[n];
    return d;
}

} // namespace TesselTools
