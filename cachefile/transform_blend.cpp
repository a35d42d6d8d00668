#include "cachefile/transform_blend.h"
#include "host/wide_vectors.h"

#include <cmath>
#include <cstring>

namespace TesselTools {

namespace {

constexpr size_t L = kBlendLanes;

// atan2(y, x) for x, y >= 0 and not both 0, in [0, pi/2], within 2e-7 of it relative (the
// single-precision arctangent of Cephes: a reduction to |z| <= tan(pi/8) and a polynomial),
// with its branches as selects.
inline float ArcTangent(float y, float x) {
    constexpr float kQuarterPi = 0.785398163397448f, kHalfPi = 1.570796326794897f;
    const bool steep = y > x;
    const float num = steep ? x : y, den = steep ? y : x;
    const float z0 = num / (den > 0.0f ? den : 1.0f);
    const bool far = z0 > 0.414213562373095f;
    const float reduced = (z0 - 1.0f) / (z0 + 1.0f);
    const float z = far ? reduced : z0;
    const float z2 = z * z;
    const float r = (far ? kQuarterPi : 0.0f) + z +
                    z * z2 * (((8.05374449538e-2f * z2 - 1.38776856032e-1f) * z2 + 1.99777106478e-1f) * z2 -
                              3.33329491539e-1f);
    return steep ? kHalfPi - r : r;
}

// sin and cos of a in [0, pi/2] (a blend turns by at most a quarter of the 4-D circle) by
// their Taylor series to a^13 and a^12: the terms left out are below 7e-10 and 7e-9 there,
// so the error is the float rounding of the sums, a few 1e-8. The library's sinf and cosf
// cost several times as much and do not run as vector code.
inline float Sine(float a) {
    const float a2 = a * a;
    return a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 +
               a2 * (-1.0f / 39916800 + a2 * (1.0f / 6227020800.0f)))))));
}
inline float Cosine(float a) {
    const float a2 = a * a;
    return 1.0f + a2 * (-0.5f + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320 +
               a2 * (-1.0f / 3628800 + a2 * (1.0f / 479001600.0f))))));
}

} // namespace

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

// Unless the stretch rotations matter, the stretch lies along the rotation's own axes, so
// the result is the rotation matrix with its rows scaled. The rotation walks the arc from
// q0 towards q1 (made closest): q0 cos(t theta) + r sin(t theta) / |r|, r the part of q1
// orthogonal to q0, whose length is sin(theta) while the dot product is cos(theta); taking
// the angle from both stays exact near 0 and near pi/2 alike. Equal quaternions give q0
// itself, and for nearly equal ones sin(t theta) / |r| tends to t, the linear blend.
TS_WIDE_VECTORS void BlendBlockEntries(const BlendLanes& in, float scale, BlockEntries& out, bool* needsGeneral) {
    // Results in local arrays: the compiler then knows that no store overlaps an input. The
    // main loop holds floats only: a byte in it would tie the loop to sixteen lanes a vector,
    // which leaves the floats at a quarter of a 256-bit register.
    float m[12][L];
    float shortcut[L], general[L];
    for (size_t i = 0; i < L; ++i)
        shortcut[i] = (in.flagsA[i] & in.flagsB[i] & (kNoStretchRotation | kUniformStretch)) != 0 ? 1.0f : 0.0f;
    for (size_t i = 0; i < L; ++i) {
        const float ax = in.a[kQx][i], ay = in.a[kQy][i], az = in.a[kQz][i], aw = in.a[kQw][i];
        float bx = in.b[kQx][i], by = in.b[kQy][i], bz = in.b[kQz][i], bw = in.b[kQw][i];
        const float t = in.t[i], s = 1.0f - t;
        const float dot0 = ax * bx + ay * by + az * bz + aw * bw;
        const float sign = dot0 < 0.0f ? -1.0f : 1.0f; // the short arc
        bx *= sign, by *= sign, bz *= sign, bw *= sign;
        const float dot = dot0 * sign;
        const bool same = (ax == bx) & (ay == by) & (az == bz) & (aw == bw);
        // The decomposition gives unit quaternions; anything else is left to the full blend.
        const float la = ax * ax + ay * ay + az * az + aw * aw, lb = bx * bx + by * by + bz * bz + bw * bw;
        const bool unit = (std::fabs(la - 1.0f) < 1e-5f) & (std::fabs(lb - 1.0f) < 1e-5f);
        general[i] = ((shortcut[i] == 0.0f) | !(same | unit)) ? 1.0f : 0.0f;

        const float rx = bx - ax * dot, ry = by - ay * dot, rz = bz - az * dot, rw = bw - aw * dot;
        const float rl = std::sqrt(rx * rx + ry * ry + rz * rz + rw * rw);
        const float angle = t * ArcTangent(rl, dot);
        // Every division is made on every lane, with a harmless divisor where it is not used.
        const float sr = Sine(angle) / (rl > 0.0f ? rl : 1.0f);
        const float c = Cosine(angle), toR = rl > 0.0f ? sr : 0.0f;
        const float qx = ax * c + rx * toR, qy = ay * c + ry * toR, qz = az * c + rz * toR, qw = aw * c + rw * toR;

        const float kx = in.a[kKx][i] * s + in.b[kKx][i] * t, ky = in.a[kKy][i] * s + in.b[kKy][i] * t;
        const float kz = in.a[kKz][i] * s + in.b[kKz][i] * t, f = in.a[kF][i] * s + in.b[kF][i] * t;
        // The rotation matrix of q (row-vector form), each row scaled by its stretch and the
        // sign, then every entry by the unit scale (exact when that is 1).
        const float n = qx * qx + qy * qy + qz * qz + qw * qw;
        const float en = 2.0f / (n > 0.0f ? n : 1.0f);
        const float e = n > 0.0f ? en : 0.0f;
        const float xx = qx * qx * e, yy = qy * qy * e, zz = qz * qz * e;
        const float xy = qx * qy * e, xz = qx * qz * e, yz = qy * qz * e;
        const float wx = qw * qx * e, wy = qw * qy * e, wz = qw * qz * e;
        const float s0 = kx * f, s1 = ky * f, s2 = kz * f;
        m[0][i] = (1.0f - (yy + zz)) * s0 * scale, m[1][i] = (xy + wz) * s0 * scale, m[2][i] = (xz - wy) * s0 * scale;
        m[3][i] = (xy - wz) * s1 * scale, m[4][i] = (1.0f - (xx + zz)) * s1 * scale, m[5][i] = (yz + wx) * s1 * scale;
        m[6][i] = (xz + wy) * s2 * scale, m[7][i] = (yz - wx) * s2 * scale, m[8][i] = (1.0f - (xx + yy)) * s2 * scale;
        m[9][i] = (in.a[kTx][i] * s + in.b[kTx][i] * t) * scale;
        m[10][i] = (in.a[kTy][i] * s + in.b[kTy][i] * t) * scale;
        m[11][i] = (in.a[kTz][i] * s + in.b[kTz][i] * t) * scale;
    }
    for (size_t i = 0; i < L; ++i) needsGeneral[i] = general[i] != 0.0f;
    std::memcpy(out.entries, m, sizeof m);
    out.entryStride = L;
    out.laneStride = 1;
}

void BlendBlock(const BlendLanes& in, Matrix3* out, bool* needsGeneral) {
    BlockEntries b;
    BlendBlockEntries(in, 1.0f, b, needsGeneral);
    for (size_t i = 0; i < L; ++i) {
        const float* e = b.at(i);
        auto row = [&](size_t r) { return Point3{e[(3 * r) * L], e[(3 * r + 1) * L], e[(3 * r + 2) * L]}; };
        out[i] = Matrix3(row(0), row(1), row(2), row(3));
    }
}

GatheredLanes::GatheredLanes() {
    static const float kIdentity[kPartCount] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1};
    for (size_t k = 0; k < kPartCount; ++k)
        for (size_t i = 0; i < L; ++i) a[k][i] = b[k][i] = kIdentity[k];
    for (size_t i = 0; i < L; ++i) {
        flagsA[i] = flagsB[i] = kNoStretchRotation | kUniformStretch;
        t[i] = 0.0f;
    }
}

void GatheredLanes::set(size_t lane, const DecomposedTransform& da, const DecomposedTransform& db, float fraction) {
    auto put = [lane](float (&dst)[kPartCount][L], const AffineParts& p) {
        const float v[kPartCount] = {p.q.x, p.q.y, p.q.z, p.q.w, p.t.x, p.t.y, p.t.z, p.k.x,
                                     p.k.y, p.k.z, p.f, p.u.x, p.u.y, p.u.z, p.u.w};
        for (size_t k = 0; k < kPartCount; ++k) dst[k][lane] = v[k];
    };
    put(a, da.parts);
    put(b, db.parts);
    flagsA[lane] = da.flags;
    flagsB[lane] = db.flags;
    t[lane] = fraction;
}

BlendLanes GatheredLanes::lanes() const {
    BlendLanes in{};
    for (size_t k = 0; k < kPartCount; ++k) {
        in.a[k] = a[k];
        in.b[k] = b[k];
    }
    in.flagsA = flagsA;
    in.flagsB = flagsB;
    in.t = t;
    return in;
}

} // namespace TesselTools
