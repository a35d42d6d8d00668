/*
 * Merges, tests and transforms boxes, checking for emptiness first in each case.
 */
#include "host/math/box3.h"

#include <algorithm>

Box3& Box3::operator+=(const Box3& b) {
    // Adding an empty box's corners would stretch this box to the float limits.
    if (!b.IsEmpty()) {
        *this += b.pmin;
        *this += b.pmax;
    }
    return *this;
}

bool Box3::Contains(const Point3& p) const {
    return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
           p.z <= pmax.z;
}

Box3 Box3::Transformed(const Matrix3& m) const {
    Box3 r;
    if (IsEmpty()) return r;
    for (int i = 0; i < 8; ++i) r += (*this)[i] * m;
    return r;
}
