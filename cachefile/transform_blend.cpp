#include "cachefile/transform_blend.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace TesselTools {

namespace {

bool UniformStretch(const Point3& k) {
    const float hi = std::max({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
    const float lo = std::min({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
    // Within float rounding: the stretch rotation then moves nothing.
    return hi - lo <= 1e-6f * hi && (k.x >= 0.0f) == (k.y >= 0.0f) && (k.y >= 0.0f) == (k.z >= 0.0f);
}

// The blend of two decomposed transforms: with the parts blended (rotations along the
// short arc, the rest linearly), inverse(U) * Scale(K) * U * Q * Scale(F) * Trans(T).
Matrix3 BlendGeneral(const AffineParts& pa, const AffineParts& pb, float t) {
    Quat qb = pb.q, ub = pb.u;
    qb.MakeClosest(pa.q);
    ub.MakeClosest(pa.u);
    const float s = 1.0f - t;
    const Point3 tr = pa.t * s + pb.t * t;
    const Point3 k = pa.k * s + pb.k * t;
    const float f = pa.f * s + pb.f * t;
    const Matrix3 u = Slerp(pa.u, ub, t).ToMatrix();
    Matrix3 m = Inverse(u) * ScaleMatrix(k) * u * Slerp(pa.q, qb, t).ToMatrix() * ScaleMatrix(Point3{f, f, f}) *
                TransMatrix(tr);
    m.ClearIdentFlags();
    return m;
}

// How a prepared pair blends. Unless the stretch rotations matter (kPairGeneral), the
// stretch lies along the rotation's own axes, so the result is the rotation matrix with
// its rows scaled; the rotation itself is one of the samples' (kPairSame), a normalised
// linear blend of two nearly equal ones (kPairLinear), or a walk along their arc with the
// angle and direction worked out once (kPairArc). Each follows Slerp's own arithmetic.
enum PairMode : uint8_t { kPairSame, kPairLinear, kPairArc, kPairGeneral };

float QuatDot4(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// atan2(y, x) for x, y >= 0 and not both 0, in [0, pi/2], within 2e-7 of it relative (the
// single-precision arctangent of Cephes: a reduction to |z| <= tan(pi/8) and a polynomial).
// A blend turns by t times this angle, so its error stays below the float rounding of the
// rotation it makes; the library's atan2f costs several times as much.
float ArcTangent(float y, float x) {
    constexpr float kQuarterPi = 0.785398163397448f, kHalfPi = 1.570796326794897f;
    const bool steep = y > x;
    float z = steep ? x / y : y / x, base = 0.0f;
    if (z > 0.414213562373095f) {
        base = kQuarterPi;
        z = (z - 1.0f) / (z + 1.0f);
    }
    const float z2 = z * z;
    const float r =
        base + z + z * z2 * (((8.05374449538e-2f * z2 - 1.38776856032e-1f) * z2 + 1.99777106478e-1f) * z2 -
                             3.33329491539e-1f);
    return steep ? kHalfPi - r : r;
}

} // namespace

DecomposedTransform Decompose(const Matrix3& m) {
    DecomposedTransform d;
    decomp_affine(m, &d.parts);
    d.ready = true;
    d.uIdentity = d.parts.u.IsIdentity();
    d.kUniform = UniformStretch(d.parts.k);
    return d;
}

// Entries are never destroyed one by one; the memory goes as a whole.
static_assert(std::is_trivially_destructible_v<DecomposedTransform>);

void SampleDecompositions::reset(size_t count) {
    if (!parts_ || count != parts_.get_deleter().count) {
        parts_.reset();
        // Raw memory: each entry is made by set before it is read.
        parts_ = std::unique_ptr<DecomposedTransform, DecompositionStorageFree>(
            std::allocator<DecomposedTransform>().allocate(count), DecompositionStorageFree{count});
    }
    ready_.assign(count, 0);
    count_ = count;
}

BlendPair MakePair(const DecomposedTransform& a, const DecomposedTransform& b) {
    BlendPair p;
    p.a = &a;
    p.b = &b;
    p.q0 = a.parts.q;
    p.q1 = b.parts.q;
    float dot = QuatDot4(p.q0, p.q1);
    if (dot < 0.0f) p.q1 = -p.q1, dot = -dot; // the short arc
    if (!((a.uIdentity && b.uIdentity) || (a.kUniform && b.kUniform))) {
        p.mode = kPairGeneral;
        return p;
    }
    if (p.q1 == p.q0) {
        p.mode = kPairSame;
        return p;
    }
    // The decomposition gives unit quaternions; anything else is left to the full blend.
    const float la = QuatDot4(p.q0, p.q0), lb = QuatDot4(p.q1, p.q1);
    if (!(std::fabs(la - 1.0f) < 1e-5f && std::fabs(lb - 1.0f) < 1e-5f)) {
        p.mode = kPairGeneral;
        return p;
    }
    // The part of q1 orthogonal to q0 is sin(theta) long and cos(theta) is the dot product;
    // taking the angle from both stays exact near 0 and near pi/2 alike.
    const Quat r = p.q1 - p.q0 * dot;
    const float rl = std::sqrt(QuatDot4(r, r));
    const float theta = ArcTangent(rl, dot);
    if (theta < 1e-6f) {
        p.mode = kPairLinear;
        return p;
    }
    p.dir = r * (1.0f / rl);
    p.theta = theta;
    p.mode = kPairArc;
    return p;
}

Matrix3 BlendPrepared(const BlendPair& p, float t) {
    const AffineParts& pa = p.a->parts;
    const AffineParts& pb = p.b->parts;
    if (p.mode == kPairGeneral) return BlendGeneral(pa, pb, t);
    const float s = 1.0f - t;
    Quat q = p.q0;
    if (p.mode == kPairLinear) {
        q = p.q0 * s + p.q1 * t;
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = len > 0.0f ? q * (1.0f / len) : Quat();
    } else if (p.mode == kPairArc) {
        const float angle = t * p.theta;
        q = p.q0 * std::cos(angle) + p.dir * std::sin(angle);
    }
    const Point3 tr = pa.t * s + pb.t * t;
    const Point3 k = pa.k * s + pb.k * t;
    const float f = pa.f * s + pb.f * t;
    // The rotation matrix of q (row-vector form), each row scaled by its stretch and the sign.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float e = n > 0.0f ? 2.0f / n : 0.0f;
    const float xx = q.x * q.x * e, yy = q.y * q.y * e, zz = q.z * q.z * e;
    const float xy = q.x * q.y * e, xz = q.x * q.z * e, yz = q.y * q.z * e;
    const float wx = q.w * q.x * e, wy = q.w * q.y * e, wz = q.w * q.z * e;
    const float s0 = k.x * f, s1 = k.y * f, s2 = k.z * f;
    return Matrix3(Point3{(1.0f - (yy + zz)) * s0, (xy + wz) * s0, (xz - wy) * s0},
                   Point3{(xy - wz) * s1, (1.0f - (xx + zz)) * s1, (yz + wx) * s1},
                   Point3{(xz + wy) * s2, (yz - wx) * s2, (1.0f - (xx + yy)) * s2}, tr);
}

} // namespace TesselTools
