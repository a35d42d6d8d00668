/*
 * Does component-wise arithmetic on a plain value type, with dot and cross products beside it.
 * Binary operators return a new point, while the compound forms change the point in place and
 * return it for chaining. Whatever needs no square root can run at compile time.
 */
#pragma once
// Three single-precision coordinates: positions, directions and scale factors alike.

#include <cmath>
#include <type_traits>

class Point3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Point3() = default;
    constexpr Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    // Any numbers, narrowed to float on purpose (literals, double math, integer grids).
    template <class A, class B, class C>
        requires(std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>)
    constexpr Point3(A X, B Y, C Z) : x(static_cast<float>(X)), y(static_cast<float>(Y)), z(static_cast<float>(Z)) {}

    // Any index other than 0 or 1 selects z, so callers keep i within 0 to 2.
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Point3 operator+(const Point3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Point3 operator-(const Point3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Point3& operator+=(const Point3& b) { return x += b.x, y += b.y, z += b.z, *this; }
    constexpr Point3& operator-=(const Point3& b) { return x -= b.x, y -= b.y, z -= b.z, *this; }
    constexpr Point3& operator*=(float s) { return x *= s, y *= s, z *= s, *this; }
    // Exact comparison: 0 equals -0, and a point holding a NaN does not equal itself.
    constexpr bool operator==(const Point3&) const = default;

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
};

constexpr Point3 operator*(float s, const Point3& p) { return p * s; }
constexpr float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed order: x cross y gives z, and swapping the arguments flips the sign.
constexpr Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Point3& p) { return p.Length(); }
// A zero vector stays zero rather than turning into NaNs.
inline Point3 Normalize(const Point3& p) {
    const float len = p.Length();
    // A NaN length also fails this test and gives zero; (3, 0, 4) has length 5 and becomes (0.6,
    // 0, 0.8).
    return len > 0.0f ? p / len : Point3{};
}
