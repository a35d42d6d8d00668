/*
 * Builds, multiplies and inverts affine matrices, carrying identity flags along. Products and
 * point transforms treat rows 0 to 2 as the images of the axes and add the translation row only
 * where a position is meant. The flags may understate what holds: a matrix built from four rows
 * starts with none, and a product keeps just those both factors carry.
 */
#include "host/math/matrix3.h"

#include <cmath>

void Matrix3::IdentityMatrix() {
    m_[0] = {1.0f, 0.0f, 0.0f};
    m_[1] = {0.0f, 1.0f, 0.0f};
    m_[2] = {0.0f, 0.0f, 1.0f};
    m_[3] = {0.0f, 0.0f, 0.0f};
    flags_ = MAT_IDENT;
}

bool Matrix3::IsIdentity() const {
    // Compares the entries exactly and ignores the flags, so a matrix with no flags can still
    // pass.
    return m_[0] == Point3{1.0f, 0.0f, 0.0f} && m_[1] == Point3{0.0f, 1.0f, 0.0f} &&
           m_[2] == Point3{0.0f, 0.0f, 1.0f} && m_[3] == Point3{};
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 r(false);
    for (int i = 0; i < 4; ++i) {
        const Point3& a = m_[i];
        r.m_[i] = b.m_[0] * a.x + b.m_[1] * a.y + b.m_[2] * a.z;
        // Only row 3 has an implied last entry of 1, so b's translation shifts the origin and
        // leaves the axis rows alone.
        if (i == 3) r.m_[3] += b.m_[3];
    }
    // For example, position and rotation flags (3) with position and scale flags (5) leave
    // position alone (1).
    r.flags_ = flags_ & b.flags_;
    return r;
}

Matrix3 Matrix3::operator*(float s) const {
    Matrix3 r(false);
    for (int i = 0; i < 4; ++i) r.m_[i] = m_[i] * s;
    return r;
}

bool Matrix3::operator==(const Matrix3& b) const {
    return m_[0] == b.m_[0] && m_[1] == b.m_[1] && m_[2] == b.m_[2] && m_[3] == b.m_[3];
}

void Matrix3::RotateX(float angle) { *this = *this * RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this = *this * RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

float Matrix3::Determinant() const { return DotProd(m_[0], CrossProd(m_[1], m_[2])); }

Matrix3 Matrix3::TransMatrix(const Point3& p) {
    Matrix3 r;
    r.SetTrans(p);
    return r;
}

Matrix3 Matrix3::ScaleMatrix(const Point3& s) {
    Matrix3 r(Point3{s.x, 0.0f, 0.0f}, Point3{0.0f, s.y, 0.0f}, Point3{0.0f, 0.0f, s.z}, Point3{});
    r.flags_ = POS_IDENT | ROT_IDENT;
    return r;
}

Point3 operator*(const Point3& p, const Matrix3& m) { return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]; }

Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m[0] * v.x + m[1] * v.y + m[2] * v.z; }

Matrix3 Inverse(const Matrix3& m) {
    // Work in double: caches hold matrices with large translations and small scales.
    const double a = m[0].x, b = m[0].y, c = m[0].z;
    const double d = m[1].x, e = m[1].y, f = m[1].z;
    const double g = m[2].x, h = m[2].y, k = m[2].z;
    // Cofactors of the first row, used both for the determinant and for the first column of the
    // inverse.
    const double A = e * k - f * h, B = f * g - d * k, C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // The zero test is exact, so a nearly flat matrix is still inverted.
    if (det == 0.0 || !std::isfinite(det)) return Matrix3();
    const double s = 1.0 / det;
    const double r[3][3] = {{A * s, (c * h - b * k) * s, (b * f - c * e) * s},
                            {B * s, (a * k - c * g) * s, (c * d - a * f) * s},
                            {C * s, (b * g - a * h) * s, (a * e - b * d) * s}};
    const double tx = m[3].x, ty = m[3].y, tz = m[3].z;
    // The new translation is the old one taken through the inverse 3x3 and negated: scale 2 with x
    // shift 4 gives scale 0.5 with x shift -2.
    Matrix3 out(Point3{r[0][0], r[0][1], r[0][2]}, Point3{r[1][0], r[1][1], r[1][2]},
                Point3{r[2][0], r[2][1], r[2][2]},
                Point3{-(tx * r[0][0] + ty * r[1][0] + tz * r[2][0]), -(tx * r[0][1] + ty * r[1][1] + tz * r[2][1]),
                       -(tx * r[0][2] + ty * r[1][2] + tz * r[2][2])});
    return out;
}

// Right-handed rotations about the axes for row vectors: p * R turns p by +angle.
Matrix3 RotateXMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3{1.0f, 0.0f, 0.0f}, Point3{0.0f, c, s}, Point3{0.0f, -s, c}, Point3{});
}
Matrix3 RotateYMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3{c, 0.0f, -s}, Point3{0.0f, 1.0f, 0.0f}, Point3{s, 0.0f, c}, Point3{});
}
Matrix3 RotateZMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3{c, s, 0.0f}, Point3{-s, c, 0.0f}, Point3{0.0f, 0.0f, 1.0f}, Point3{});
}
