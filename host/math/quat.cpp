#include "host/math/quat.h"

#include <cmath>

// Everything is computed in double and rounded once at the end: the inputs are floats, and
// rotations built from keyed quaternions are chained and blended many times.

namespace {

struct Q4 {
    double x, y, z, w;
};

Q4 Widen(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
Quat Narrow(const Q4& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
            static_cast<float>(q.w)};
}
double Dot(const Q4& a, const Q4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
double Len(const Q4& q) {
    return std::sqrt(Dot(q, q));
}
Q4 Scaled(const Q4& q, double s) {
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
Q4 Sum(const Q4& a, const Q4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// Unit length; a zero quaternion is no rotation at all, so it becomes the identity.
Q4 Unit(const Q4& q) {
    const double len = Len(q);
    return len > 0.0 ? Scaled(q, 1.0 / len) : Q4{0.0, 0.0, 0.0, 1.0};
}

// The textbook product a b: rotating by it means rotating by b first, then by a.
Q4 Hamilton(const Q4& a, const Q4& b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

Q4 InverseOf(const Q4& q) {
    const double n = Dot(q, q);
    if (n == 0.0) return {0.0, 0.0, 0.0, 1.0};
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

} // namespace

AngAxis::AngAxis(const Quat& q) {
    // The shorter of the two equivalent turns: q and -q give the same angle in [0, pi]
    // and the same axis, so the angle of a quotient measures how far apart two rotations are.
    Q4 p = Widen(q);
    if (p.w < 0.0) p = Scaled(p, -1.0);
    const double s = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (s == 0.0) {
        axis = {0.0f, 0.0f, 1.0f};
        angle = 0.0f;
        return;
    }
    // atan2 stays accurate near 0 and near pi, where acos(w) loses half the digits.
    angle = static_cast<float>(2.0 * std::atan2(s, p.w));
    axis = Point3{p.x / s, p.y / s, p.z / s};
}

Quat::Quat(const AngAxis& aa) {
    const double ax = aa.axis.x, ay = aa.axis.y, az = aa.axis.z;
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    if (len == 0.0) return; // no axis, no rotation
    const double half = 0.5 * static_cast<double>(aa.angle);
    const double s = std::sin(half) / len;
    *this = Narrow({ax * s, ay * s, az * s, std::cos(half)});
}

Quat::Quat(const Matrix3& mat) {
    double m[3][3];
    for (int r = 0; r < 3; ++r) {
        const Point3 row = mat[r];
        const double rx = row.x, ry = row.y, rz = row.z;
        // Unit rows make a rotation carrying a per-axis scale come out right too.
        const double len = std::sqrt(rx * rx + ry * ry + rz * rz);
        const double inv = len > 0.0 ? 1.0 / len : 1.0;
        m[r][0] = rx * inv, m[r][1] = ry * inv, m[r][2] = rz * inv;
    }
    // Shepperd: solve for the largest component first, so the division is never by a
    // small number. The matrix is the transpose of the column-vector one, hence the
    // order of the off-diagonal differences.
    const double trace = m[0][0] + m[1][1] + m[2][2];
    Q4 q{};
    if (trace >= m[0][0] && trace >= m[1][1] && trace >= m[2][2]) {
        const double qw = 0.5 * std::sqrt(1.0 + trace);
        const double d = 0.25 / qw;
        q = {(m[1][2] - m[2][1]) * d, (m[2][0] - m[0][2]) * d, (m[0][1] - m[1][0]) * d, qw};
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const double qx = 0.5 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        const double d = 0.25 / qx;
        q = {qx, (m[0][1] + m[1][0]) * d, (m[0][2] + m[2][0]) * d, (m[1][2] - m[2][1]) * d};
    } else if (m[1][1] >= m[2][2]) {
        const double qy = 0.5 * std::sqrt(1.0 - m[0][0] + m[1][1] - m[2][2]);
        const double d = 0.25 / qy;
        q = {(m[0][1] + m[1][0]) * d, qy, (m[1][2] + m[2][1]) * d, (m[2][0] - m[0][2]) * d};
    } else {
        const double qz = 0.5 * std::sqrt(1.0 - m[0][0] - m[1][1] + m[2][2]);
        const double d = 0.25 / qz;
        q = {(m[0][2] + m[2][0]) * d, (m[1][2] + m[2][1]) * d, qz, (m[0][1] - m[1][0]) * d};
    }
    *this = Narrow(Unit(q));
}

Quat Quat::operator*(const Quat& q) const {
    return Narrow(Hamilton(Widen(q), Widen(*this)));
}

Quat Quat::operator/(const Quat& q) const {
    return Narrow(Hamilton(InverseOf(Widen(q)), Widen(*this)));
}

float Quat::Length() const {
    return static_cast<float>(Len(Widen(*this)));
}

Quat& Quat::Normalize() {
    return *this = Narrow(Unit(Widen(*this)));
}

Quat Quat::Inverse() const {
    return Narrow(InverseOf(Widen(*this)));
}

Quat Quat::LogN() const {
    // The length is ignored: only the rotation matters.
    const Q4 q = Widen(*this);
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s == 0.0) return {0.0f, 0.0f, 0.0f, 0.0f};
    const double k = std::atan2(s, q.w) / s; // half angle in [0, pi], keeps the sign of w
    return Narrow({q.x * k, q.y * k, q.z * k, 0.0});
}

Quat Quat::Exp() const {
    const double vx = x, vy = y, vz = z;
    const double a = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (a == 0.0) return {};
    const double k = std::sin(a) / a;
    return Narrow({vx * k, vy * k, vz * k, std::cos(a)});
}

Quat& Quat::MakeClosest(const Quat& q) {
    if (Dot(Widen(*this), Widen(q)) < 0.0) *this = -*this;
    return *this;
}

void Quat::MakeMatrix(Matrix3& m) const {
    const Q4 q = Widen(*this);
    const double n = Dot(q, q);
    if (n == 0.0) {
        m.IdentityMatrix();
        return;
    }
    // 2/n instead of 2 keeps a slightly unnormalised quaternion from scaling the result.
    const double s = 2.0 / n;
    const double xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
    const double xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
    const double wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
    m = Matrix3(Point3{1.0 - (yy + zz), xy + wz, xz - wy}, Point3{xy - wz, 1.0 - (xx + zz), yz + wx},
                Point3{xz + wy, yz - wx, 1.0 - (xx + yy)}, Point3{});
    m.SetIdentFlags(IsIdentity() ? MAT_IDENT : POS_IDENT | SCL_IDENT);
}

Matrix3 Quat::ToMatrix() const {
    Matrix3 m;
    MakeMatrix(m);
    return m;
}

float QuatDot(const Quat& a, const Quat& b) {
    return static_cast<float>(Dot(Widen(a), Widen(b)));
}

Quat Inverse(const Quat& q) {
    return q.Inverse();
}

Quat Normalize(const Quat& q) {
    Quat r = q;
    return r.Normalize();
}

Quat QFromAngAxis(float angle, const Point3& axis) {
    return Quat(AngAxis(axis, angle));
}

void AngAxisFromQ(const Quat& q, float* angle, Point3& axis) {
    const AngAxis aa(q);
    if (angle) *angle = aa.angle;
    axis = aa.axis;
}

Quat Slerp(const Quat& p, const Quat& q, float t) {
    const Q4 a = Widen(p), b = Widen(q);
    const Q4 an = Unit(a), bn = Unit(b);
    // The 4-D angle between the two, from half-chord lengths: exact near 0 and near pi.
    const Q4 diff = Sum(an, Scaled(bn, -1.0)), sum = Sum(an, bn);
    const double theta = 2.0 * std::atan2(Len(diff), Len(sum));
    const double tt = t;
    if (theta < 1e-6) {
        // Nearly equal: the chord and the arc agree to far below float precision.
        return Narrow(Unit(Sum(Scaled(a, 1.0 - tt), Scaled(b, tt))));
    }
    // Walk the great circle through p towards q: p cos(t theta) + r sin(t theta), r the unit
    // direction of q orthogonal to p. Unlike the ratio-of-sines form it has no division by
    // sin(theta), and t = 0 yields p itself.
    Q4 r = Sum(bn, Scaled(an, -Dot(an, bn)));
    double rl = Len(r);
    if (rl < 1e-12) {
        // Opposite quaternions: every great circle through p reaches -p, take a fixed one.
        r = {-an.y, an.x, -an.w, an.z};
        rl = 1.0;
    }
    const double ang = tt * theta;
    return Narrow(Sum(Scaled(a, std::cos(ang)), Scaled(r, std::sin(ang) / rl)));
}
