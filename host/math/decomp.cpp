#include "host/math/decomp.h"

#include <algorithm>
#include <array>
#include <cmath>

// All work is done in double on plain 3x3 arrays; the float matrix is only read at the start
// and the parts are rounded once at the end.

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

constexpr M3 kIdentity{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

M3 Mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

M3 Transposed(const M3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[j][i];
    return r;
}

double FrobeniusNorm(const M3& a) {
    double s = 0.0;
    for (const auto& row : a)
        for (double v : row)
            s += v * v;
    return std::sqrt(s);
}

double Det(const M3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Cofactor matrix: the inverse transpose times the determinant.
M3 Cofactors(const M3& a) {
    M3 c{};
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    }
    return c;
}

using V3 = std::array<double, 3>;

double Dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const V3& a) {
    return std::sqrt(Dot(a, a));
}
V3 Column(const M3& a, int j) {
    return {a[0][j], a[1][j], a[2][j]};
}
void SetColumn(M3& a, int j, const V3& v) {
    for (int i = 0; i < 3; ++i)
        a[i][j] = v[i];
}

// Removes the part of v along the unit vector n and normalises; a v parallel to n is
// replaced by some unit vector perpendicular to n.
V3 UnitPerpendicular(V3 v, const V3& n) {
    const double d = Dot(v, n);
    for (int i = 0; i < 3; ++i)
        v[i] -= d * n[i];
    double len = Norm(v);
    if (len < 1e-9) {
        // The coordinate axis least aligned with n is never parallel to it.
        int a = 0;
        for (int i = 1; i < 3; ++i)
            if (std::abs(n[i]) < std::abs(n[a])) a = i;
        V3 e{0.0, 0.0, 0.0};
        e[a] = 1.0;
        v = Cross(n, e);
        len = Norm(v);
    }
    for (double& x : v)
        x /= len;
    return v;
}

// Rotation part of a matrix with positive determinant, by Newton's iteration
// X <- (g X + X^-T / g) / 2 with Higham's Frobenius-norm scaling g. It keeps the singular
// vectors and drives every singular value to 1, converging quadratically once close.
M3 PolarRotation(const M3& a) {
    M3 x = a;
    bool scale = true;
    for (int iter = 0; iter < 100; ++iter) {
        const M3 cof = Cofactors(x);
        const double det = Det(x);
        if (det == 0.0 || !std::isfinite(det)) break;
        M3 inv_t{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inv_t[i][j] = cof[i][j] / det;
        const double g = scale ? std::sqrt(FrobeniusNorm(inv_t) / FrobeniusNorm(x)) : 1.0;
        M3 next{};
        double change = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                next[i][j] = 0.5 * (g * x[i][j] + inv_t[i][j] / g);
                const double d = next[i][j] - x[i][j];
                change += d * d;
            }
        x = next;
        change = std::sqrt(change);
        // Scaling only speeds up the early steps; near the end it would disturb convergence.
        if (change < 1e-2) scale = false;
        if (change < 1e-14) break;
    }
    return x;
}

// Symmetric eigen-decomposition by cyclic Jacobi rotations: s = w * diag(d) * transpose(w),
// w a rotation whose columns are the eigenvectors.
//
// A pair whose off-diagonal entry and diagonal gap are both at the noise level of float
// input is left alone: its eigenvalues are equal for every practical purpose, and rotating
// by an angle that rounding happens to pick would turn a clean basis into an arbitrary one.
void SymmetricEigen(const M3& s, M3& w, V3& d) {
    M3 a = s;
    w = kIdentity;
    const double norm = FrobeniusNorm(s);
    const double negligible = 1e-15 * norm;
    const double noise = 1e-6 * norm;
    for (int sweep = 0; sweep < 50; ++sweep) {
        bool rotated = false;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                const double apq = a[p][q];
                const double gap = a[q][q] - a[p][p];
                if (std::abs(apq) <= negligible) continue;
                if (std::abs(apq) <= noise && std::abs(gap) <= noise) continue;
                // The smaller of the two angles that zero a[p][q]: |angle| <= 45 degrees.
                const double theta = gap / (2.0 * apq);
                const double t =
                    (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
                M3 j = kIdentity;
                j[p][p] = c, j[q][q] = c, j[p][q] = sn, j[q][p] = -sn;
                a = Mul(Transposed(j), Mul(a, j));
                a[p][q] = a[q][p] = 0.0;
                w = Mul(w, j);
                rotated = true;
            }
        if (!rotated) break;
    }
    d = {a[0][0], a[1][1], a[2][2]};
}

// Among the 24 ways to relabel and re-sign the eigenvectors that keep w a rotation, picks
// the one nearest the identity (largest trace, smallest angle). An axis-aligned stretch
// then has no stretch rotation, and nearby matrices pair their stretch axes alike.
void CanonicalEigenBasis(M3& w, V3& d) {
    static constexpr int kPerms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    double best = -4.0;
    int best_perm = 0, best_signs = 0;
    for (int p = 0; p < 6; ++p) {
        const double perm_sign = p < 3 ? 1.0 : -1.0;
        for (int signs = 0; signs < 8; ++signs) {
            double sign_product = perm_sign, trace = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double sj = (signs >> j) & 1 ? -1.0 : 1.0;
                sign_product *= sj;
                trace += sj * w[j][kPerms[p][j]];
            }
            if (sign_product < 0.0) continue; // would be a mirror
            if (trace > best + 1e-12) best = trace, best_perm = p, best_signs = signs;
        }
    }
    const M3 w0 = w;
    const V3 d0 = d;
    for (int j = 0; j < 3; ++j) {
        const int src = kPerms[best_perm][j];
        const double sj = (best_signs >> j) & 1 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i)
            w[i][j] = sj * w0[i][src];
        d[j] = d0[src];
    }
}

Matrix3 ToMatrix3(const M3& m) {
    return Matrix3(Point3{m[0][0], m[0][1], m[0][2]}, Point3{m[1][0], m[1][1], m[1][2]},
                   Point3{m[2][0], m[2][1], m[2][2]}, Point3{});
}

M3 RotationOf(const Quat& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    const double n = x * x + y * y + z * z + w * w;
    if (n == 0.0) return kIdentity;
    const double s = 2.0 / n;
    const double xx = x * x * s, yy = y * y * s, zz = z * z * s, xy = x * y * s, xz = x * z * s;
    const double yz = y * z * s, wx = w * x * s, wy = w * y * s, wz = w * z * s;
    return M3{{{1.0 - (yy + zz), xy + wz, xz - wy},
               {xy - wz, 1.0 - (xx + zz), yz + wx},
               {xz + wy, yz - wx, 1.0 - (xx + yy)}}};
}

bool Finite(const M3& a) {
    for (const auto& row : a)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// The unit quaternion of a rotation matrix (row-vector form, orthonormal to double
// precision) by Shepperd's method: the largest component first, so the division is never
// by a small number.
Quat QuatOfRotation(const M3& m) {
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double q[4];
    if (trace >= m[0][0] && trace >= m[1][1] && trace >= m[2][2]) {
        const double w = 0.5 * std::sqrt(1.0 + trace), d = 0.25 / w;
        q[0] = (m[1][2] - m[2][1]) * d, q[1] = (m[2][0] - m[0][2]) * d, q[2] = (m[0][1] - m[1][0]) * d, q[3] = w;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const double x = 0.5 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]), d = 0.25 / x;
        q[0] = x, q[1] = (m[0][1] + m[1][0]) * d, q[2] = (m[0][2] + m[2][0]) * d, q[3] = (m[1][2] - m[2][1]) * d;
    } else if (m[1][1] >= m[2][2]) {
        const double y = 0.5 * std::sqrt(1.0 - m[0][0] + m[1][1] - m[2][2]), d = 0.25 / y;
        q[0] = (m[0][1] + m[1][0]) * d, q[1] = y, q[2] = (m[1][2] + m[2][1]) * d, q[3] = (m[2][0] - m[0][2]) * d;
    } else {
        const double z = 0.5 * std::sqrt(1.0 - m[0][0] - m[1][1] + m[2][2]), d = 0.25 / z;
        q[0] = (m[0][2] + m[2][0]) * d, q[1] = (m[1][2] + m[2][1]) * d, q[2] = z, q[3] = (m[0][1] - m[1][0]) * d;
    }
    // m is orthonormal to double precision, so q is a unit quaternion already.
    return Quat(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3]));
}

double RowDot(const M3& a, int i, const M3& b, int j) {
    return a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
}

// A rotation times a uniform scale (rigid motion, possibly mirrored and scaled alike on
// every axis) taken apart directly, or false for anything else.
//
// a is taken for s R when a a^T differs from s^2 I by at most 1e-6 s^2 in every entry. A
// float rotation is orthonormal to a few float roundings (about 1e-7), so the rotations
// recorded from a scene pass, while a stretch or shear of more than about 5e-7 does not.
// From that close, one Newton step of the polar iteration (X + X^-T) / 2 leaves an error
// of about the square of the distance, below 1e-12, so R is the polar rotation of the
// general path to double precision. The other parts are then exactly those of the general
// path: the stretch S = a R^T is checked against the eigen solver's own noise level (its
// off-diagonal entries and diagonal gaps within 1e-6 of its norm); there the solver leaves
// the basis alone, so u is the identity and k the diagonal of S.
bool UniformRotation(const M3& a, AffineParts* parts) {
    const double g00 = RowDot(a, 0, a, 0), g11 = RowDot(a, 1, a, 1), g22 = RowDot(a, 2, a, 2);
    const double s2 = (g00 + g11 + g22) / 3.0, tol = 1e-6 * s2;
    if (!(s2 > 0.0) || std::abs(g00 - s2) > tol || std::abs(g11 - s2) > tol || std::abs(g22 - s2) > tol ||
        std::abs(RowDot(a, 0, a, 1)) > tol || std::abs(RowDot(a, 0, a, 2)) > tol || std::abs(RowDot(a, 1, a, 2)) > tol)
        return false;
    const M3 cof = Cofactors(a);
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    const double f = det < 0.0 ? -1.0 : 1.0;
    // X = f a / s; X^-T = cof(X) / det(X) = cof(a) s / (f det(a)) since cof scales by s^2.
    const double s = std::sqrt(s2), toX = f / s, toInvT = f * s / det;
    M3 r{}, fa{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            fa[i][j] = f * a[i][j];
            r[i][j] = 0.5 * (a[i][j] * toX + cof[i][j] * toInvT);
        }
    // S = (f a) R^T, symmetric up to the remaining error.
    const double s00 = RowDot(fa, 0, r, 0), s11 = RowDot(fa, 1, r, 1), s22 = RowDot(fa, 2, r, 2);
    const double s01 = 0.5 * (RowDot(fa, 0, r, 1) + RowDot(fa, 1, r, 0));
    const double s02 = 0.5 * (RowDot(fa, 0, r, 2) + RowDot(fa, 2, r, 0));
    const double s12 = 0.5 * (RowDot(fa, 1, r, 2) + RowDot(fa, 2, r, 1));
    // The solver's tests on squares: |x| > c |S| as x^2 > c^2 |S|^2.
    const double norm2 = s00 * s00 + s11 * s11 + s22 * s22 + 2.0 * (s01 * s01 + s02 * s02 + s12 * s12);
    const double noise2 = 1e-12 * norm2, negligible2 = 1e-30 * norm2;
    const double off[3] = {s01, s02, s12}, gap[3] = {s11 - s00, s22 - s00, s22 - s11};
    for (int i = 0; i < 3; ++i) {
        const double o2 = off[i] * off[i];
        if (o2 > negligible2 && (o2 > noise2 || gap[i] * gap[i] > noise2)) return false;
    }
    parts->f = static_cast<float>(f);
    parts->k = Point3{s00, s11, s22};
    parts->q = QuatOfRotation(r);
    parts->u = Quat();
    return true;
}

} // namespace

void decomp_affine(const Matrix3& m, AffineParts* parts) {
    if (!parts) return;
    *parts = AffineParts{};
    const Point3 t = m.GetTrans();
    parts->t = std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z) ? t : Point3{};
    M3 a{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m[i][j];
    if (!Finite(a) || UniformRotation(a, parts)) return;
    decomp_affine_polar(m, parts);
}

void decomp_affine_polar(const Matrix3& m, AffineParts* parts) {
    if (!parts) return;
    *parts = AffineParts{};
    const Point3 t = m.GetTrans();
    parts->t = std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z) ? t : Point3{};

    M3 a{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m[i][j];
    // Garbage in gives the neutral parts rather than NaNs that would spread through a blend.
    if (!Finite(a)) return;

    // M3 = S * R (stretch first): R is the orthogonal polar factor and S = M3 * transpose(R).
    // The Frobenius condition number |M3| |M3^-1| tells a regular matrix from one flattened
    // along some axis to within float rounding (smallest stretch below about 1e-6 of the
    // largest). Newton's iteration handles the former; in the latter that axis carries no
    // rotation information and its share of R is chosen instead.
    const double det = Det(a);
    const double cond = det != 0.0 ? FrobeniusNorm(a) * FrobeniusNorm(Cofactors(a)) / std::abs(det) : 0.0;
    const bool regular = det != 0.0 && cond < 1e6;
    // A mirror is taken out as the sign f, so the rest has a proper rotation: -M3 has the
    // opposite determinant. A flattened matrix has no handedness (the sign of its determinant
    // is rounding noise) and always has a proper rotation, so it keeps f = 1; a blend towards
    // it then does not pass through f = 0.
    const double f = regular && det < 0.0 ? -1.0 : 1.0;
    if (f < 0.0)
        for (auto& row : a)
            for (double& v : row)
                v = -v;

    M3 r, w;
    V3 k;
    if (regular) {
        r = PolarRotation(a);
        const M3 s = Mul(a, Transposed(r));
        M3 sym{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sym[i][j] = 0.5 * (s[i][j] + s[j][i]);
        SymmetricEigen(sym, w, k);
        CanonicalEigenBasis(w, k);
    } else {
        // Singular value decomposition M3 = W Sigma V^T via the eigenvectors of M3 M3^T; then
        // S = W Sigma W^T and R = W V^T. The columns of V for the flattened axes are free:
        // they are completed to a right-handed basis so that R is a rotation.
        SymmetricEigen(Mul(a, Transposed(a)), w, k);
        CanonicalEigenBasis(w, k);
        for (double& v : k)
            v = std::sqrt(std::max(v, 0.0));
        std::array<int, 3> order{0, 1, 2};
        std::sort(order.begin(), order.end(), [&](int i, int j) { return k[i] > k[j]; });
        const int ia = order[0], ib = order[1], ic = order[2];
        const double kmax = k[ia];
        const double tiny = 1e-6 * kmax;
        const M3 at = Transposed(a);
        auto image = [&](int i) { // M3^T w_i, i.e. sigma_i v_i
            const V3 wi = Column(w, i);
            return V3{Dot(at[0], wi), Dot(at[1], wi), Dot(at[2], wi)};
        };
        M3 v = w; // a zero matrix keeps R the identity
        V3 va = image(ia);
        const double la = Norm(va);
        if (kmax > 0.0 && la > 0.0) {
            for (double& x : va)
                x /= la;
            // A second axis that was flattened as well follows its own eigenvector, which
            // keeps R as close to the identity as the data allows.
            const V3 vb = UnitPerpendicular(k[ib] > tiny ? image(ib) : Column(w, ib), va);
            // v_a x v_b points along v_c for the cyclic order a, b, c; reversed otherwise.
            const bool cyclic = (ib == (ia + 1) % 3);
            const V3 vc = cyclic ? Cross(va, vb) : Cross(vb, va);
            SetColumn(v, ia, va);
            SetColumn(v, ib, vb);
            SetColumn(v, ic, vc);
        }
        r = Mul(w, Transposed(v));
    }

    parts->f = static_cast<float>(f);
    parts->k = Point3{k[0], k[1], k[2]};
    parts->q = Quat(ToMatrix3(r)).Normalize();
    // S = transpose(W) diag(k) W is inverse(U) Scale(k) U with U = transpose(W).
    parts->u = Quat(ToMatrix3(Transposed(w))).Normalize();
}

Matrix3 compose_affine(const AffineParts& parts) {
    const M3 u = RotationOf(parts.u);
    M3 sk{};
    for (int i = 0; i < 3; ++i)
        sk[i][i] = parts.k[i];
    const double f = parts.f;
    M3 a = Mul(Mul(Transposed(u), Mul(sk, u)), RotationOf(parts.q));
    for (auto& row : a)
        for (double& v : row)
            v *= f;
    Matrix3 out = ToMatrix3(a);
    out.SetTrans(parts.t);
    return out;
}
