#pragma once
// Polar decomposition of an affine transform into the parts interpolation blends.
//
// For a Matrix3 M, decomp_affine finds t, q, u, k, f such that (row-vector order,
// leftmost applied first)
//     M = inverse(U) * Scale(k) * U * Q * Scale(f, f, f) * Trans(t)
// where Q and U are the matrices of the unit quaternions q and u, k holds the stretch
// factors along the axes u describes, and f = -1 when M mirrors (negative determinant),
// else +1. Singular and degenerate matrices still produce finite parts.

#include "host/math/quat.h"

struct AffineParts {
    Point3 t;        // translation
    Quat q;          // essential rotation
    Quat u;          // stretch rotation
    Point3 k{1.0f, 1.0f, 1.0f}; // stretch factors
    float f = 1.0f;  // sign of the determinant
};

void decomp_affine(const Matrix3& m, AffineParts* parts);
// The same by the general polar decomposition alone. decomp_affine takes a rotation times a
// uniform scale (rigid motion) apart directly and gives the same parts; this is the
// reference it is tested against.
void decomp_affine_polar(const Matrix3& m, AffineParts* parts);
// Rebuilds the matrix from its parts, the exact inverse of decomp_affine up to rounding.
Matrix3 compose_affine(const AffineParts& parts);
