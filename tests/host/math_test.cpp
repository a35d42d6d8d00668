/*
 * Checks matrices, quaternions, angle-axis values and the affine decomposition against results
 * reached by another route: worked points, the Rodrigues formula and plain Matrix3 products.
 * Points are row vectors, so in p * a * b matrix a acts first, and quaternion products follow the
 * same order. The comparison helpers return an AssertionResult, so a failure prints both sides.
 * The decomposition tests rebuild each matrix from its parts twice, with compose_affine and with a
 * separate product, so that an error shared by decomposing and composing cannot cancel out.
 */
#include "host/math/decomp.h"
#include "host/math/matrix3.h"
#include "host/math/quat.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float Deg(float d) {
    return d * kPi / 180.0f;
}

// Prints four rows of three; the fourth is the translation.
std::string Str(const Matrix3& m) {
    std::ostringstream os;
    for (int r = 0; r < 4; ++r)
        os << "(" << m[r].x << ", " << m[r].y << ", " << m[r].z << ") ";
    return os.str();
}

// Leaves out the translation row, so that a large offset does not loosen the tolerance for
// rotation and scale.
float MaxAbs3x3(const Matrix3& m) {
    float s = 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s = std::max(s, std::abs(m[r][c]));
    return s;
}

// Entries of the 3x3 part within rel of its largest entry, the translation within rel of
// its own size (at least 1).
testing::AssertionResult MatrixNear(const Matrix3& got, const Matrix3& want, float rel) {
    // The tolerance follows the size of the matrix: entries near 1e-4 with rel 1e-5 may differ by
    // about 1e-9. The floor keeps it above zero when want is all zeros.
    const float tol3 = rel * std::max(MaxAbs3x3(want), 1e-30f);
    const Point3 t = want.GetTrans();
    // Translations are judged on their own scale. A largest component of 2e6 with rel 1e-5 allows
    // 20, while anything below 1 is treated as 1.
    const float tolT = rel * std::max({1.0f, std::abs(t.x), std::abs(t.y), std::abs(t.z)});
    // Written as "not within" because comparisons with NaN are false: a NaN entry is reported
    // here, whereas a test for "greater than" would let it pass.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::abs(got[r][c] - want[r][c]) <= (r < 3 ? tol3 : tolT)))
                return testing::AssertionFailure()
                       << "entry [" << r << "][" << c << "]\n  got  " << Str(got) << "\n  want " << Str(want);
    return testing::AssertionSuccess();
}

testing::AssertionResult PointNear(const Point3& got, const Point3& want, float tol) {
    // A NaN length fails this comparison as well and goes on to the failure message.
    if ((got - want).Length() <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                       << want.x << ", " << want.y << ", " << want.z << ")";
}

testing::AssertionResult QuatNear(const Quat& a, const Quat& b, float tol) {
    // Compares component by component, so the sign counts: (0, 0, 0, 1) and (0, 0, 0, -1) differ
    // here although they are the same rotation.
    for (int i = 0; i < 4; ++i)
        if (!(std::abs(a[i] - b[i]) <= tol))
            return testing::AssertionFailure()
                   << "component " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                   << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
    return testing::AssertionSuccess();
}

// The same rotation: q and -q are equal here.
testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float tol = 1e-5f) {
    // Both sides are brought to unit length, so a difference in length alone does not count. A
    // negative dot product means the two have opposite signs, and b is flipped before comparing.
    const Quat bn = Normalize(b);
    return QuatNear(Normalize(a), QuatDot(a, b) < 0.0f ? -bn : bn, tol);
}

// Independent reference for a right-handed turn of v about unit n (Rodrigues).
Point3 Rodrigues(const Point3& v, const Point3& n, float a) {
    // For v = +x, n = +z and a quarter turn, the cosine terms drop out or vanish with n·v = 0, and
    // the cross product leaves +y.
    return v * std::cos(a) + CrossProd(n, v) * std::sin(a) + n * (DotProd(n, v) * (1.0f - std::cos(a)));
}

struct Rotation {
    const char* name;
    Point3 axis; // unit
    float angle;
};

// The angles sit where conversions change branch or lose digits: no turn, half turns with w at or
// near 0, a very small angle, a negative one and one beyond pi.
const std::vector<Rotation>& Rotations() {
    static const std::vector<Rotation> table = {
        {"identity", {0.0f, 0.0f, 1.0f}, 0.0f},
        {"z small", {0.0f, 0.0f, 1.0f}, 0.3f},
        {"x negative", {1.0f, 0.0f, 0.0f}, -1.2f},
        {"oblique", Normalize(Point3{1.0f, 2.0f, 3.0f}), 2.5f},
        {"y half turn", {0.0f, 1.0f, 0.0f}, kPi},
        {"oblique half turn", Normalize(Point3{1.0f, 1.0f, 0.0f}), kPi},
        {"nearly half turn", Normalize(Point3{1.0f, -2.0f, 0.5f}), kPi - 1e-3f},
        {"near identity", Normalize(Point3{-1.0f, 0.5f, 2.0f}), 1e-4f},
        {"three quarter turn", {0.0f, 0.0f, 1.0f}, 1.5f * kPi},
    };
    return table;
}

// ---------------------------------------------------------------------------------------
// Matrix3

TEST(Matrix3Test, ProductAppliesLeftOperandFirst) {
    const Matrix3 rz = RotateZMatrix(kPi / 2);
    const Matrix3 tx = TransMatrix({1.0f, 0.0f, 0.0f});
    EXPECT_TRUE(PointNear(Point3{1.0f, 0.0f, 0.0f} * rz, {0.0f, 1.0f, 0.0f}, 1e-6f)); // right-handed
    // Turning first takes +x to +y, and the shift then gives (1, 1, 0). In the other order on the
    // next line, the shift gives (2, 0, 0), which turns to (0, 2, 0).
    EXPECT_TRUE(PointNear(Point3{1.0f, 0.0f, 0.0f} * (rz * tx), {1.0f, 1.0f, 0.0f}, 1e-6f));
    EXPECT_TRUE(PointNear(Point3{1.0f, 0.0f, 0.0f} * (tx * rz), {0.0f, 2.0f, 0.0f}, 1e-6f));
    // VectorTransform treats its argument as a direction, so the translation of 1 along x has no
    // effect.
    EXPECT_TRUE(PointNear(VectorTransform(rz * tx, {1.0f, 0.0f, 0.0f}), {0.0f, 1.0f, 0.0f}, 1e-6f));
}

TEST(Matrix3Test, InverseOfScaleRotateTranslate) {
    // Known value: undo the translation first, then the scale.
    const Matrix3 st = ScaleMatrix({2.0f, 4.0f, 8.0f}) * TransMatrix({1.0f, 2.0f, 3.0f});
    EXPECT_TRUE(MatrixNear(Inverse(st),
                           TransMatrix({-1.0f, -2.0f, -3.0f}) * ScaleMatrix({0.5f, 0.25f, 0.125f}), 1e-6f));

    // The unequal scale keeps the rows from being unit vectors, so the transpose of the 3x3 part
    // would not be its inverse.
    const Matrix3 m = ScaleMatrix({2.0f, 3.0f, 0.5f}) * RotateZMatrix(0.7f) * RotateXMatrix(-0.4f) *
                      TransMatrix({10.0f, -5.0f, 3.0f});
    EXPECT_TRUE(MatrixNear(m * Inverse(m), Matrix3(), 1e-5f));
    EXPECT_TRUE(MatrixNear(Inverse(m) * m, Matrix3(), 1e-5f));
    const Point3 p{0.3f, -2.0f, 7.0f};
    EXPECT_TRUE(PointNear(p * m * Inverse(m), p, 1e-5f));
}

// ---------------------------------------------------------------------------------------
// Quat and AngAxis

TEST(QuatTest, MatrixOfAxisRotationsMatchesMatrix3) {
    for (float a : {0.4f, -2.0f, kPi}) {
        SCOPED_TRACE(a);
        EXPECT_TRUE(MatrixNear(QFromAngAxis(a, {1.0f, 0.0f, 0.0f}).ToMatrix(), RotateXMatrix(a), 1e-6f));
        EXPECT_TRUE(MatrixNear(QFromAngAxis(a, {0.0f, 1.0f, 0.0f}).ToMatrix(), RotateYMatrix(a), 1e-6f));
        EXPECT_TRUE(MatrixNear(QFromAngAxis(a, {0.0f, 0.0f, 1.0f}).ToMatrix(), RotateZMatrix(a), 1e-6f));
    }
}

TEST(QuatTest, RoundTripsThroughMatrixAngleAxisAndLog) {
    const Point3 probes[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.3f, -0.5f, 2.0f}};
    for (const Rotation& r : Rotations()) {
        SCOPED_TRACE(r.name);
        const Quat q = QFromAngAxis(r.angle, r.axis);
        EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);

        // The matrix turns points the way the angle and axis say.
        const Matrix3 m = q.ToMatrix();
        EXPECT_EQ(m.GetTrans(), Point3{});
        for (const Point3& p : probes)
            EXPECT_TRUE(PointNear(p * m, Rodrigues(p, r.axis, r.angle), 1e-5f));

        // Back from the matrix: the same rotation, unit length.
        const Quat back(m);
        EXPECT_NEAR(back.Length(), 1.0f, 1e-6f);
        // A matrix is the same for q and -q, so the sign cannot be recovered and the comparison
        // ignores it.
        EXPECT_TRUE(SameRotation(back, q));

        // Angle and axis: the shorter turn, angle in [0, pi], accurate even for tiny angles.
        const AngAxis aa(q);
        // The three quarter turn, 1.5 pi, folds to 0.5 pi about the opposite axis. The negative
        // angle -1.2 folds to 1.2.
        float folded = std::fmod(std::abs(r.angle), 2.0f * kPi);
        if (folded > kPi) folded = 2.0f * kPi - folded;
        EXPECT_GE(aa.angle, 0.0f);
        EXPECT_LE(aa.angle, kPi);
        // For the angle 1e-4, w = cos(5e-5) rounds to 1 in float. An angle taken from w alone
        // would be 0 and miss the tolerance of 1e-5.
        EXPECT_NEAR(aa.angle, folded, std::max(1e-5f, 1e-3f * folded));
        EXPECT_NEAR(aa.axis.Length(), 1.0f, 1e-6f);
        EXPECT_TRUE(SameRotation(Quat(aa), q));
        float angle = -1.0f;
        Point3 axis;
        // Both routes must agree to the last bit, so these are exact comparisons.
        AngAxisFromQ(q, &angle, axis);
        EXPECT_EQ(angle, aa.angle);
        EXPECT_EQ(axis, aa.axis);

        // Exp undoes LogN exactly, sign included.
        EXPECT_TRUE(QuatNear(q.LogN().Exp(), q, 1e-6f));
    }
}

TEST(AngAxisTest, LogAndAngleOfKnownQuats) {
    const Quat rz = QFromAngAxis(1.0f, {0.0f, 0.0f, 1.0f});
    // The logarithm of a unit quaternion is the axis times half the angle, with w zero: 1.0 / 2 =
    // 0.5 on z.
    EXPECT_TRUE(QuatNear(rz.LogN(), Quat(0.0f, 0.0f, 0.5f, 0.0f), 1e-6f));
    // -q is the same turn: same angle and axis.
    const AngAxis neg(-rz);
    EXPECT_NEAR(neg.angle, 1.0f, 1e-6f);
    EXPECT_TRUE(PointNear(neg.axis, {0.0f, 0.0f, 1.0f}, 1e-6f));
    // 270 degrees about +z comes back as 90 degrees about -z.
    const AngAxis big(QFromAngAxis(Deg(270.0f), {0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(big.angle, Deg(90.0f), 1e-5f);
    EXPECT_TRUE(PointNear(big.axis, {0.0f, 0.0f, -1.0f}, 1e-6f));
    // No rotation: zero angle and still a unit axis.
    const AngAxis none(Quat::Identity());
    EXPECT_EQ(none.angle, 0.0f);
    EXPECT_NEAR(none.axis.Length(), 1.0f, 1e-6f);
}

TEST(QuatTest, ProductComposesInApplicationOrderAndDivisionUndoesIt) {
    const Rotation pairs[][2] = {
        {{"x", {1.0f, 0.0f, 0.0f}, kPi / 2}, {"z", {0.0f, 0.0f, 1.0f}, kPi / 2}},
        {{"oblique", Normalize(Point3{1.0f, 2.0f, 3.0f}), 2.5f}, {"y", {0.0f, 1.0f, 0.0f}, -0.7f}},
        {{"half turn", {0.0f, 1.0f, 0.0f}, kPi}, {"oblique", Normalize(Point3{-1.0f, 0.5f, 2.0f}), 1.9f}},
    };
    for (const auto& pr : pairs) {
        SCOPED_TRACE(std::string(pr[0].name) + " then " + pr[1].name);
        const Quat a = QFromAngAxis(pr[0].angle, pr[0].axis);
        const Quat b = QFromAngAxis(pr[1].angle, pr[1].axis);
        // The left operand is applied first in both forms. The swapped product is tested too, so
        // an implementation with the order reversed cannot pass.
        EXPECT_TRUE(MatrixNear((a * b).ToMatrix(), a.ToMatrix() * b.ToMatrix(), 1e-5f));
        EXPECT_TRUE(MatrixNear((b * a).ToMatrix(), b.ToMatrix() * a.ToMatrix(), 1e-5f));
        // Division multiplies by the inverse on the right. With the inverse on the left, this
        // would give a turned by b instead of a. The sign has to match as well.
        EXPECT_TRUE(QuatNear((a / b) * b, a, 1e-6f));
        EXPECT_TRUE(QuatNear(a * b / b, a, 1e-6f));
        EXPECT_TRUE(QuatNear(a * a.Inverse(), Quat::Identity(), 1e-6f));
        Quat c = a;
        c *= b;
        EXPECT_EQ(c, a * b);
    }
    // The two orders really differ: x then z sends +y to +z, z then x sends it to -x.
    const Quat x = QFromAngAxis(kPi / 2, {1.0f, 0.0f, 0.0f}), z = QFromAngAxis(kPi / 2, {0.0f, 0.0f, 1.0f});
    // In each order the first turn puts the point on the axis of the second, which then leaves it
    // where it is.
    EXPECT_TRUE(PointNear(Point3{0.0f, 1.0f, 0.0f} * (x * z).ToMatrix(), {0.0f, 0.0f, 1.0f}, 1e-6f));
    EXPECT_TRUE(PointNear(Point3{0.0f, 1.0f, 0.0f} * (z * x).ToMatrix(), {-1.0f, 0.0f, 0.0f}, 1e-6f));
}

TEST(QuatTest, MakeClosestFlipsOnlyAgainstTheReference) {
    const Quat ref = QFromAngAxis(0.5f, {0.0f, 0.0f, 1.0f});
    const Quat near = QFromAngAxis(0.7f, {0.0f, 0.0f, 1.0f});
    Quat same = near;
    // The half angles are 0.25 and 0.35, so the dot product is cos(0.1), about 0.995, and nothing
    // changes. For -near it is -0.995, and the sign flips.
    EXPECT_EQ(same.MakeClosest(ref), near);
    Quat flipped = -near;
    Quat& result = flipped.MakeClosest(ref);
    // The call changes the object in place and returns a reference to it, not a copy.
    EXPECT_EQ(&result, &flipped);
    EXPECT_EQ(flipped, near);
}

TEST(QuatTest, NormalizeAndMatrixOfDegenerateQuats) {
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    EXPECT_TRUE(QuatNear(Normalize(Quat(0.0f, 0.0f, 3.0f, 4.0f)), Quat(0.0f, 0.0f, 0.6f, 0.8f), 1e-7f));
    // A zero quaternion is no rotation, never NaN.
    EXPECT_EQ(Normalize(Quat(0.0f, 0.0f, 0.0f, 0.0f)), Quat::Identity());
    EXPECT_TRUE(Quat(0.0f, 0.0f, 0.0f, 0.0f).ToMatrix().IsIdentity());
    // A stray length does not scale the matrix.
    const Quat q = QFromAngAxis(1.0f, Normalize(Point3{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(MatrixNear((q * 2.0f).ToMatrix(), q.ToMatrix(), 1e-6f));
}

// ---------------------------------------------------------------------------------------
// Slerp

TEST(SlerpTest, QuarterTurnEndpointsAndInbetweens) {
    const Point3 z{0.0f, 0.0f, 1.0f};
    const Quat p = Quat::Identity(), q = QFromAngAxis(kPi / 2, z);
    // The start must come back exactly; the end is allowed a rounding error.
    EXPECT_EQ(Slerp(p, q, 0.0f), p);
    EXPECT_TRUE(QuatNear(Slerp(p, q, 1.0f), q, 1e-7f));
    // Constant angular speed: a linear blend would be off by about a degree at 1/4.
    for (float t : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(t);
        const Quat s = Slerp(p, q, t);
        EXPECT_NEAR(s.Length(), 1.0f, 1e-6f);
        EXPECT_TRUE(QuatNear(s, QFromAngAxis(t * kPi / 2, z), 1e-6f));
    }
    // Away from the identity too.
    const Quat a = QFromAngAxis(0.4f, Normalize(Point3{1.0f, -1.0f, 2.0f}));
    // b is a followed by one radian about y, so the midpoint is a followed by half a radian.
    const Quat b = a * QFromAngAxis(1.0f, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(Slerp(a, b, 0.0f), a);
    EXPECT_TRUE(QuatNear(Slerp(a, b, 1.0f), b, 1e-6f));
    EXPECT_TRUE(QuatNear(Slerp(a, b, 0.5f), a * QFromAngAxis(0.5f, {0.0f, 1.0f, 0.0f}), 1e-6f));
}

TEST(SlerpTest, OppositeSignsTakeTheShortArcOnlyAfterMakeClosest) {
    const Point3 z{0.0f, 0.0f, 1.0f};
    const Quat a = QFromAngAxis(Deg(40.0f), z);
    const Quat b = -QFromAngAxis(Deg(50.0f), z); // same rotation, other sign
    // In half angles a lies at 20 degrees and b at 25 + 180 = 205, which is 175 degrees from a
    // going backwards. The middle is 20 - 87.5 = -67.5, a turn of -135 degrees: half a turn away
    // from mid, well over the 90 tested.
    const Quat mid = QFromAngAxis(Deg(45.0f), z);

    // Slerp itself follows the signs it is given: the long way round.
    EXPECT_GT(AngAxis(Slerp(a, b, 0.5f) / mid).angle, Deg(90.0f));

    Quat closest = b;
    // Flips b to the side of a, leaving 5 degrees between the half angles. The turn now runs
    // evenly from 40 to 50 degrees, with 42.5 at t = 0.25.
    closest.MakeClosest(a);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        const Quat s = Slerp(a, closest, t);
        // Measures the turn that is left between result and expectation, which is zero whichever
        // sign s has.
        EXPECT_NEAR(AngAxis(s / QFromAngAxis(Deg(40.0f + 10.0f * t), z)).angle, 0.0f, 1e-5f);
    }
}

TEST(SlerpTest, DegenerateInputsGiveUnitQuats) {
    const Quat p = QFromAngAxis(0.3f, Normalize(Point3{1.0f, 2.0f, 2.0f}));
    // The usual formula divides by the sine of the angle between the inputs. That is zero for p
    // with itself and about 5e-8 here, so such pairs need separate handling to avoid NaN or noise.
    const Quat nearly = p * QFromAngAxis(1e-7f, {1.0f, 0.0f, 0.0f});
    for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(QuatNear(Slerp(p, p, t), p, 1e-7f));
        EXPECT_TRUE(QuatNear(Slerp(p, nearly, t), p, 1e-6f));
        // From p to -p every great circle is a full turn; any of them, but finite and unit.
        const Quat s = Slerp(p, -p, t);
        EXPECT_NEAR(s.Length(), 1.0f, 1e-6f);
    }
    // The path is open for opposite inputs but the end is not: it has to be -p, sign included.
    EXPECT_TRUE(QuatNear(Slerp(p, -p, 1.0f), -p, 1e-6f));
}

// ---------------------------------------------------------------------------------------
// decomp_affine

Matrix3 RotationAbout(Point3 axis, float angle) {
    // Takes axes of any non-zero length, so the cases can use simple numbers.
    return QFromAngAxis(angle, Normalize(axis)).ToMatrix();
}

// The documented product, built with Matrix3 itself rather than compose_affine.
Matrix3 FromParts(const AffineParts& p) {
    const Matrix3 u = p.u.ToMatrix();
    // Read from the left: Inverse(u) turns the stretch axes onto x, y and z, k scales along them,
    // and u turns back. The rotation q, the sign f and the translation follow.
    return Inverse(u) * ScaleMatrix(p.k) * u * p.q.ToMatrix() * ScaleMatrix({p.f, p.f, p.f}) *
           TransMatrix(p.t);
}

bool AllFinite(const AffineParts& p) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(p.q[i]) || !std::isfinite(p.u[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p.k[i]) || !std::isfinite(p.t[i])) return false;
    return std::isfinite(p.f);
}

struct DecompCase {
    const char* name;
    Matrix3 m;
};

std::vector<DecompCase> DecompCases() {
    const Matrix3 ru = RotationAbout({1.0f, 2.0f, -1.0f}, 0.9f);
    const Matrix3 rq = RotationAbout({-2.0f, 1.0f, 0.5f}, 2.2f);
    // The rows are not orthogonal, so this matrix is not just a scale and a rotation; the stretch
    // axes have to be found.
    const Matrix3 shear(Point3{1.0f, 0.0f, 0.0f}, Point3{0.5f, 1.0f, 0.0f}, Point3{0.0f, -0.3f, 1.0f},
                        Point3{});
    // Where two factors are equal, a whole plane of stretch axes fits, and with two zero factors
    // the rotation is not unique either. For that reason this list is used to check the rebuilt
    // matrix, not particular parts.
    return {
        {"identity", Matrix3()},
        {"rotation", rq},
        {"half turn", RotationAbout({1.0f, 1.0f, 0.0f}, kPi)},
        {"rotation and translation",
         RotateXMatrix(0.5f) * RotateYMatrix(-1.0f) * TransMatrix({3.0f, -4.0f, 5.0f})},
        {"uniform scale", ScaleMatrix({2.5f, 2.5f, 2.5f}) * RotateZMatrix(0.4f)},
        {"axis-aligned stretch", ScaleMatrix({2.0f, 3.0f, 4.0f}) * RotateZMatrix(0.5f)},
        {"stretch along rotated axes",
         Inverse(ru) * ScaleMatrix({3.0f, 1.0f, 0.5f}) * ru * rq * TransMatrix({1.0f, 2.0f, 3.0f})},
        {"two equal stretches, rotated", Inverse(ru) * ScaleMatrix({2.0f, 2.0f, 0.5f}) * ru * rq},
        {"shear", shear * TransMatrix({-1.0f, 0.0f, 2.0f})},
        {"mirror", ScaleMatrix({-1.0f, 1.0f, 1.0f}) * RotateZMatrix(0.7f) * TransMatrix({0.0f, 1.0f, 0.0f})},
        {"mirrored stretch", Inverse(ru) * ScaleMatrix({-3.0f, 1.0f, 0.5f}) * ru * rq},
        {"full inversion", ScaleMatrix({-2.0f, -2.0f, -2.0f})},
        {"near-singular", Inverse(ru) * ScaleMatrix({1.0f, 2.0f, 1e-5f}) * ru * rq},
        {"singular z",
         ScaleMatrix({1.0f, 1.0f, 0.0f}) * RotateZMatrix(0.6f) * TransMatrix({4.0f, 5.0f, 6.0f})},
        {"singular along rotated axis", Inverse(ru) * ScaleMatrix({2.0f, 0.0f, 1.0f}) * ru * rq},
        {"rank one", Inverse(ru) * ScaleMatrix({0.0f, 3.0f, 0.0f}) * ru * rq},
        {"zero", ScaleMatrix({0.0f, 0.0f, 0.0f}) * TransMatrix({1.0f, 2.0f, 3.0f})},
        {"large translation", rq * TransMatrix({1e6f, -2e6f, 5e5f})},
        {"tiny scale", ScaleMatrix({1e-4f, 2e-4f, 1e-4f}) * rq},
    };
}

TEST(DecompAffineTest, PartsRebuildTheMatrix) {
    for (const DecompCase& c : DecompCases()) {
        SCOPED_TRACE(c.name);
        AffineParts p;
        decomp_affine(c.m, &p);
        ASSERT_TRUE(AllFinite(p));
        EXPECT_NEAR(p.q.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(p.u.Length(), 1.0f, 1e-6f);
        // A matrix flattened to within rounding has no handedness: it counts as unmirrored.
        const float flat = 1e-6f * std::pow(MaxAbs3x3(c.m), 3.0f);
        EXPECT_EQ(p.f, c.m.Determinant() < -flat ? -1.0f : 1.0f);
        // The translation is passed through without arithmetic, so even 1e6 has to match exactly.
        EXPECT_EQ(p.t, c.m.GetTrans());
        // Mirroring is carried by f alone, so no factor may be negative, even for a scale of -3.
        for (int i = 0; i < 3; ++i)
            EXPECT_GE(p.k[i], 0.0f);
        EXPECT_TRUE(MatrixNear(FromParts(p), c.m, 1e-5f));
        EXPECT_TRUE(MatrixNear(compose_affine(p), c.m, 1e-5f));
    }
}

TEST(DecompAffineTest, SimpleMatricesGiveCanonicalParts) {
    struct Expected {
        const char* name;
        Matrix3 m;
        Point3 k;
        float f;
        Quat q;
    };
    const Quat rq = QFromAngAxis(1.3f, Normalize(Point3{1.0f, -1.0f, 2.0f}));
    const Quat rz = QFromAngAxis(0.5f, {0.0f, 0.0f, 1.0f});
    // A mirror in x equals -1 times diag(1, -1, -1), which is a half turn about x; hence f = -1
    // and that rotation. The full inversion is -1 times a plain scale and needs none.
    const Expected cases[] = {
        {"identity", Matrix3(), {1.0f, 1.0f, 1.0f}, 1.0f, Quat::Identity()},
        {"rotation", rq.ToMatrix() * TransMatrix({1.0f, 2.0f, 3.0f}), {1.0f, 1.0f, 1.0f}, 1.0f, rq},
        {"uniform scale", ScaleMatrix({2.5f, 2.5f, 2.5f}) * rq.ToMatrix(), {2.5f, 2.5f, 2.5f}, 1.0f, rq},
        // The stretch comes first: these factors stay on x, y, z in that order.
        {"axis-aligned stretch",
         ScaleMatrix({2.0f, 3.0f, 4.0f}) * rz.ToMatrix(),
         {2.0f, 3.0f, 4.0f},
         1.0f,
         rz},
        {"mirror",
         ScaleMatrix({-1.0f, 1.0f, 1.0f}),
         {1.0f, 1.0f, 1.0f},
         -1.0f,
         QFromAngAxis(kPi, {1.0f, 0.0f, 0.0f})},
        {"full inversion", ScaleMatrix({-2.0f, -2.0f, -2.0f}), {2.0f, 2.0f, 2.0f}, -1.0f, Quat::Identity()},
        {"zero z scale", ScaleMatrix({1.0f, 1.0f, 0.0f}) * rz.ToMatrix(), {1.0f, 1.0f, 0.0f}, 1.0f, rz},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        AffineParts p;
        decomp_affine(c.m, &p);
        EXPECT_TRUE(PointNear(p.k, c.k, 1e-5f));
        EXPECT_EQ(p.f, c.f);
        EXPECT_TRUE(SameRotation(p.q, c.q));
        // For equal factors other axes would fit too, but the identity is expected, which also
        // ties k to x, y and z.
        EXPECT_TRUE(SameRotation(p.u, Quat::Identity()));
    }
}

TEST(DecompAffineTest, StretchAlongRotatedAxesIsRecovered) {
    const Matrix3 ru = RotationAbout({1.0f, 2.0f, -1.0f}, 0.9f);
    const Quat rq = QFromAngAxis(2.2f, Normalize(Point3{-2.0f, 1.0f, 0.5f}));
    // With a zero factor the matrix is singular, yet the two remaining axes still fix the
    // rotation, so q is expected to be the same in both rounds.
    for (float third : {0.5f, 0.0f}) {
        SCOPED_TRACE(third);
        const Matrix3 m = Inverse(ru) * ScaleMatrix({3.0f, 1.0f, third}) * ru * rq.ToMatrix();
        AffineParts p;
        decomp_affine(m, &p);
        // The factors may come in another order if the rows of U are ordered to match, so only a
        // sorted copy is compared. p.k itself keeps its order for the row check below.
        std::vector<float> k{p.k.x, p.k.y, p.k.z};
        std::sort(k.begin(), k.end());
        EXPECT_NEAR(k[0], third, 1e-5f);
        EXPECT_NEAR(k[1], 1.0f, 1e-5f);
        EXPECT_NEAR(k[2], 3.0f, 1e-5f);
        EXPECT_TRUE(SameRotation(p.q, rq));
        // The stretch axes are the rotated ones: each row of U maps, under the stretch, to
        // itself times its factor.
        const Matrix3 s = Inverse(ru) * ScaleMatrix({3.0f, 1.0f, third}) * ru;
        const Matrix3 u = p.u.ToMatrix();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(PointNear(VectorTransform(s, u[i]), u[i] * p.k[i], 1e-5f));
    }
}

TEST(DecompAffineTest, NullPointerAndNonFiniteInputAreHarmless) {
    // Without a place for the result the call has to return without writing.
    decomp_affine(Matrix3(), nullptr);
    Matrix3 bad = RotateZMatrix(0.3f);
    // The NaN is in the 3x3 part only. The parts must still be finite, and the translation, which
    // is valid, must come through unchanged.
    bad[1].y = std::nanf("");
    bad.SetTrans({1.0f, 2.0f, 3.0f});
    AffineParts p;
    decomp_affine(bad, &p);
    EXPECT_TRUE(AllFinite(p));
    EXPECT_EQ(p.t, (Point3{1.0f, 2.0f, 3.0f}));
}

} // namespace
