#pragma once
// Axis-aligned box; an empty box has pmin above pmax so that the first point added defines it.

#include "host/math/matrix3.h"

#include <limits>

class Box3 {
public:
    Point3 pmin{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    Point3 pmax{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                -std::numeric_limits<float>::max()};

    Box3() = default;
    Box3(const Point3& mn, const Point3& mx) : pmin(mn), pmax(mx) {}

    void Init() { *this = Box3(); }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
    // Corner i: bit 0 picks max x, bit 1 max y, bit 2 max z.
    Point3 operator[](int i) const {
        return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
    }

    // Inline: bounding boxes grow point by point over whole meshes.
    Box3& operator+=(const Point3& p) {
        pmin = {p.x < pmin.x ? p.x : pmin.x, p.y < pmin.y ? p.y : pmin.y, p.z < pmin.z ? p.z : pmin.z};
        pmax = {p.x > pmax.x ? p.x : pmax.x, p.y > pmax.y ? p.y : pmax.y, p.z > pmax.z ? p.z : pmax.z};
        return *this;
    }
    Box3& operator+=(const Box3& b);
    bool Contains(const Point3& p) const;
    // The box around this box's eight corners after the transform.
    Box3 Transformed(const Matrix3& m) const;
};
