#include "host/anim/controller.h"
#include "host/math/decomp.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const Point3 kZ{0.0f, 0.0f, 1.0f};

testing::AssertionResult MatrixNear(const Matrix3& got, const Matrix3& want, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[r][c] - want[r][c]) > tol)
                return testing::AssertionFailure() << "row " << r << " col " << c << ": " << got[r][c] << " vs " << want[r][c];
    return testing::AssertionSuccess();
}

// Counts the change messages a controller sends to a maker that references it.
class ChangeCounter : public ReferenceTarget {
public:
    explicit ChangeCounter(ReferenceTarget* target) { SetReference(0, target); }
    int changes = 0;

protected:
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage message, PartID) override {
        if (message == REFMSG_CHANGE) ++changes;
        return REF_SUCCEED;
    }
};

} // namespace

TEST(KeyframeFloatController, LinearStepAndHolds) {
    KeyframeFloatController c;
    // Added out of order: the controller keeps them sorted.
    c.SetKey({300, 0.0f});
    c.SetKey({0, 0.0f});
    c.SetKey({200, 20.0f});
    c.SetKey({100, 10.0f, KeyInterp::Step});
    ASSERT_EQ(c.NumKeys(), 4);
    EXPECT_EQ(c.GetKey(1).time, 100);

    struct Case {
        TimeValue t;
        float value;
        Interval valid;
    };
    const Case cases[] = {
        {-50, 0.0f, {TIME_NegInfinity, 0}},  // hold before the first key
        {0, 0.0f, {0, 0}},                   // on a linear key
        {50, 5.0f, {50, 50}},                // linear blend
        {100, 10.0f, {100, 199}},            // step key: holds up to the next key
        {199, 10.0f, {100, 199}},
        {200, 20.0f, {200, 200}},            // the next key takes over exactly at its time
        {250, 10.0f, {250, 250}},
        {300, 0.0f, {300, TIME_PosInfinity}},
        {9999, 0.0f, {300, TIME_PosInfinity}}, // hold after the last key
    };
    for (const Case& k : cases) {
        Interval valid = FOREVER;
        EXPECT_FLOAT_EQ(c.GetValue(k.t, &valid), k.value) << "t=" << k.t;
        EXPECT_EQ(valid, k.valid) << "t=" << k.t;
    }
}

TEST(KeyframeFloatController, SetValueWritesTheConstantOrAKeyAndNotifies) {
    auto c = std::make_shared<KeyframeFloatController>(2.0f);
    ChangeCounter watcher(c.get());
    EXPECT_FALSE(c->IsAnimated());
    c->SetValue(500, 3.0f); // not animated: the constant, at every time
    EXPECT_EQ(c->NumKeys(), 0);
    EXPECT_FLOAT_EQ(c->GetValue(-100000), 3.0f);

    c->SetKey({0, 0.0f, KeyInterp::Step});
    c->SetValue(100, 4.0f); // animated: a new key at 100
    c->SetValue(0, 1.0f);   // replaces the key at 0 and keeps its step type
    ASSERT_EQ(c->NumKeys(), 2);
    EXPECT_EQ(c->GetKey(0), (FloatKey{0, 1.0f, KeyInterp::Step}));
    EXPECT_FLOAT_EQ(c->GetValue(99), 1.0f);
    EXPECT_FLOAT_EQ(c->GetValue(100), 4.0f);
    EXPECT_EQ(c->FindKey(100), 1);
    EXPECT_EQ(c->FindKey(50), -1);

    c->DeleteKey(0);
    EXPECT_FLOAT_EQ(c->GetValue(0), 4.0f);
    c->DeleteAllKeys();
    EXPECT_FLOAT_EQ(c->GetValue(0), 3.0f); // back to the constant
    EXPECT_EQ(watcher.changes, 6);
}

TEST(KeyframeMatrix3Controller, BaseMatrixIsExactWithoutKeys) {
    // A sheared matrix cannot be rebuilt from scale, rotation and translation; without
    // keys the controller must hand it back untouched.
    const Matrix3 sheared({1.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 3.0f});
    KeyframeMatrix3Controller c(sheared);
    EXPECT_FALSE(c.IsAnimated());
    Interval valid = FOREVER;
    EXPECT_EQ(c.GetValue(1234, &valid), sheared);
    EXPECT_EQ(valid, FOREVER);

    c.SetValue(50, Matrix3::TransMatrix({4.0f, 5.0f, 6.0f})); // not animated: replaces the base
    EXPECT_FALSE(c.IsAnimated());
    EXPECT_EQ(c.GetValue(-7), Matrix3::TransMatrix({4.0f, 5.0f, 6.0f}));
}

TEST(KeyframeMatrix3Controller, TheIdentityTakesTheDecompositionsPartsExactly) {
    // A new controller does not decompose its identity; what it keys from must be what the
    // decomposition of the identity gives, bit for bit.
    AffineParts ap;
    decomp_affine(Matrix3(), &ap);
    const KeyframeMatrix3Controller c;
    EXPECT_EQ(c.GetPosition(0), ap.t);
    EXPECT_EQ(c.GetRotation(0), ap.q);
    EXPECT_EQ(c.GetScale(0), ap.k * ap.f);
    EXPECT_TRUE(ap.u.IsIdentity());
}

TEST(KeyframeMatrix3Controller, ComposesScaleRotationTranslationAtAndBetweenKeys) {
    KeyframeMatrix3Controller c;
    c.SetPositionKey(0, {0.0f, 0.0f, 0.0f});
    c.SetPositionKey(100, {10.0f, 0.0f, -4.0f});
    c.SetRotationKey(0, Quat());
    // The same orientation with the opposite sign: the blend must still take the short
    // arc through 45 degrees, not the long way round.
    c.SetRotationKey(100, -QFromAngAxis(kPi / 2, kZ));
    c.SetScaleKey(0, {1.0f, 1.0f, 1.0f});
    c.SetScaleKey(100, {3.0f, 1.0f, 2.0f});

    auto expected = [](const Point3& s, float angle, const Point3& p) {
        return ScaleMatrix(s) * QFromAngAxis(angle, kZ).ToMatrix() * TransMatrix(p);
    };
    EXPECT_TRUE(MatrixNear(c.GetValue(-10), Matrix3()));
    EXPECT_TRUE(MatrixNear(c.GetValue(0), Matrix3()));
    EXPECT_TRUE(MatrixNear(c.GetValue(50), expected({2.0f, 1.0f, 1.5f}, kPi / 4, {5.0f, 0.0f, -2.0f})));
    EXPECT_TRUE(MatrixNear(c.GetValue(100), expected({3.0f, 1.0f, 2.0f}, kPi / 2, {10.0f, 0.0f, -4.0f})));
    EXPECT_TRUE(MatrixNear(c.GetValue(500), c.GetValue(100)));
    // Row vectors: a point is scaled first, then rotated, then moved.
    EXPECT_NEAR((Point3{1.0f, 0.0f, 0.0f} * c.GetValue(100)).y, 3.0f, 1e-5f);

    Interval valid = FOREVER;
    c.GetValue(50, &valid);
    EXPECT_EQ(valid, Interval(50, 50));
}

TEST(KeyframeMatrix3Controller, UnkeyedTracksComeFromTheBaseAndSetValueKeysAllTracks) {
    const Matrix3 base = ScaleMatrix({2.0f, 0.5f, 1.0f}) * QFromAngAxis(0.5f, kZ).ToMatrix() * TransMatrix({1.0f, 2.0f, 3.0f});
    KeyframeMatrix3Controller c(base);
    c.SetPositionKey(0, {7.0f, 8.0f, 9.0f});
    EXPECT_TRUE(c.IsAnimated());
    EXPECT_TRUE(MatrixNear(c.GetValue(0), ScaleMatrix({2.0f, 0.5f, 1.0f}) * QFromAngAxis(0.5f, kZ).ToMatrix() *
                                              TransMatrix({7.0f, 8.0f, 9.0f})));

    const Matrix3 m = ScaleMatrix({1.0f, 3.0f, 1.0f}) * QFromAngAxis(-1.0f, kZ).ToMatrix() * TransMatrix({0.0f, 1.0f, 0.0f});
    c.SetValue(200, m); // animated: a key in every track reproduces m at 200
    EXPECT_EQ(c.PositionKeys().size(), 2u);
    EXPECT_EQ(c.RotationKeys().size(), 1u);
    EXPECT_EQ(c.ScaleKeys().size(), 1u);
    EXPECT_TRUE(MatrixNear(c.GetValue(200), m));
}
