#pragma once
// Affine transform as four rows of three: rows 0..2 are the axes, row 3 the translation.
// Points are row vectors: p' = p * M, so A * B applies A first, then B.

#include "host/math/point3.h"

#include <cstdint>

inline constexpr uint32_t POS_IDENT = 1;
inline constexpr uint32_t ROT_IDENT = 2;
inline constexpr uint32_t SCL_IDENT = 4;
inline constexpr uint32_t MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
public:
    // Identity, flagged as such.
    Matrix3() { IdentityMatrix(); }
    // Zero matrix with no flags; the argument only picks this constructor.
    explicit Matrix3(bool /*zero*/) {}
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : m_{r0, r1, r2, r3} {}

    void IdentityMatrix();
    void Zero() { *this = Matrix3(false); }

    Point3& operator[](int row) { return m_[row]; }
    const Point3& operator[](int row) const { return m_[row]; }
    Point3 GetRow(int row) const { return m_[row]; }
    // The four rows, one after the other.
    const Point3* GetAddr() const { return m_; }
    void SetRow(int row, const Point3& p) { m_[row] = p, flags_ = 0; }
    Point3 GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p, flags_ &= ~POS_IDENT; }
    void NoTrans() { m_[3] = Point3{}, flags_ |= POS_IDENT; }

    uint32_t GetIdentFlags() const { return flags_; }
    void SetIdentFlags(uint32_t f) { flags_ = f; }
    void ClearIdentFlags() { flags_ = 0; }
    bool IsIdentity() const;

    // Full 4x4 product with the implied last column (0, 0, 0, 1).
    Matrix3 operator*(const Matrix3& b) const;
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    // Scales every entry, translation included.
    Matrix3 operator*(float s) const;
    bool operator==(const Matrix3& b) const;

    void Translate(const Point3& p) { *this = *this * TransMatrix(p); }
    void Scale(const Point3& s) { *this = *this * ScaleMatrix(s); }
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);

    float Determinant() const; // of the 3x3 part
    bool Parity() const { return Determinant() < 0.0f; }

    static Matrix3 TransMatrix(const Point3& p);
    static Matrix3 ScaleMatrix(const Point3& s);

private:
    Point3 m_[4];
    uint32_t flags_ = 0;
};

// p * M: rotation, scale and translation.
Point3 operator*(const Point3& p, const Matrix3& m);
// Direction only: the 3x3 part, no translation.
Point3 VectorTransform(const Matrix3& m, const Point3& v);
// Inverse of an affine transform; a singular matrix gives the identity.
Matrix3 Inverse(const Matrix3& m);
inline Matrix3 TransMatrix(const Point3& p) { return Matrix3::TransMatrix(p); }
inline Matrix3 ScaleMatrix(const Point3& s) { return Matrix3::ScaleMatrix(s); }
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
