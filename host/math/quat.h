#pragma once
// Rotation quaternions and angle-axis rotations.
//
// A Quat (x, y, z, w) is the ordinary unit quaternion of a right-handed rotation:
// an angle a about unit axis n is (n sin(a/2), cos(a/2)). Its matrix is the row-vector
// form used everywhere here (p' = p * M). Products follow the matrices: for unit
// quaternions a and b, MakeMatrix(a * b) == MakeMatrix(a) * MakeMatrix(b), i.e. a * b
// applies a first, then b.

#include "host/math/matrix3.h"

class Quat;

class AngAxis {
public:
    Point3 axis{0.0f, 0.0f, 1.0f};
    float angle = 0.0f; // radians

    AngAxis() = default;
    AngAxis(const Point3& ax, float ang) : axis(ax), angle(ang) {}
    explicit AngAxis(const Quat& q);
};

class Quat {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    Quat() = default;
    Quat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
    explicit Quat(const AngAxis& aa);
    // The rotation part of a matrix whose 3x3 part is a pure rotation.
    explicit Quat(const Matrix3& m);

    static Quat Identity() { return {}; }
    bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    Quat operator-() const { return {-x, -y, -z, -w}; }
    Quat operator+(const Quat& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    Quat operator-(const Quat& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    Quat operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Composition in application order (this first, then q).
    Quat operator*(const Quat& q) const;
    Quat& operator*=(const Quat& q) { return *this = *this * q; }
    // The rotation that, applied after q, gives this: (this / q) * q == this.
    Quat operator/(const Quat& q) const;
    bool operator==(const Quat&) const = default;

    float Length() const;
    Quat& Normalize();
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    Quat Inverse() const;
    Quat LogN() const; // log of a unit quaternion: (axis * angle/2, 0)
    Quat Exp() const;  // inverse of LogN

    // Flips this quaternion's sign when its 4-D dot product with q is negative, so that
    // a blend from q to this takes the short arc. Returns *this.
    Quat& MakeClosest(const Quat& q);
    // Writes the row-vector rotation matrix into the 3x3 part of m; translation is cleared.
    void MakeMatrix(Matrix3& m) const;
    Matrix3 ToMatrix() const;
};

float QuatDot(const Quat& a, const Quat& b);
Quat Inverse(const Quat& q);
Quat Normalize(const Quat& q);
Quat QFromAngAxis(float angle, const Point3& axis);
void AngAxisFromQ(const Quat& q, float* angle, Point3& axis);
// Spherical blend from p (t = 0) to q (t = 1) along the arc the two given signs describe;
// no sign flip of its own (callers use MakeClosest). Nearly equal inputs blend linearly.
Quat Slerp(const Quat& p, const Quat& q, float t);
