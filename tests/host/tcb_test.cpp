#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/math/decomp.h"
#include "host/scene/object.h"
#include "host/undo.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const Point3 kX{1.0f, 0.0f, 0.0f};
const Point3 kZ{0.0f, 0.0f, 1.0f};

testing::AssertionResult Near(const Point3& got, const Point3& want, float tol = 1e-4f) {
    if (std::abs(got.x - want.x) <= tol && std::abs(got.y - want.y) <= tol && std::abs(got.z - want.z) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") vs (" << want.x << ", "
                                       << want.y << ", " << want.z << ")";
}

// The angle between two rotations.
float AngleBetween(const Quat& a, const Quat& b) {
    float angle = 0.0f;
    Point3 axis;
    AngAxisFromQ(a / b, &angle, axis);
    return angle;
}

ITCBPoint3Key PosKey(TimeValue t, Point3 v, float tens = 0, float cont = 0, float bias = 0) {
    ITCBPoint3Key k;
    k.time = t, k.val = v, k.tens = tens, k.cont = cont, k.bias = bias;
    return k;
}

void Fill(TCBPositionController& c, const std::vector<ITCBPoint3Key>& keys) {
    c.SetNumKeys(int(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) c.SetKey(int(i), keys[i]);
}

// Rotation keys about z turning by the given angles (relative, radians).
void FillTurns(TCBRotationController& c, const std::vector<TimeValue>& times, const std::vector<float>& turns,
               int keyWithParams = -1, float tens = 0, float cont = 0, float bias = 0) {
    c.SetNumKeys(int(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
        ITCBRotKey k;
        k.time = times[i];
        k.val = AngAxis(kZ, turns[i]);
        if (int(i) == keyWithParams) k.tens = tens, k.cont = cont, k.bias = bias;
        c.SetKey(int(i), k);
    }
}

// Signed angle of a rotation about z.
float AngleAboutZ(const Quat& q) {
    float angle = 0.0f;
    Point3 axis;
    AngAxisFromQ(q, &angle, axis);
    return axis.z < 0.0f ? -angle : angle;
}

} // namespace

// Keys (0, 0, 0) at 0, (10, 0, 0) at 100, (10, 10, 0) at 200; the middle key's parameters
// vary. Values worked out by hand from the Hermite basis at u = 0.5 (0.5, 0.125, 0.5,
// -0.125) and the tangents of each case.
TEST(TCBPosition, TensionContinuityBiasShapeTheCurve) {
    struct Case {
        const char* name;
        float tens, cont, bias;
        Point3 at50, at150;
    };
    const Case cases[] = {
        {"Catmull-Rom", 0, 0, 0, {5.625f, -0.625f, 0}, {10.625f, 4.375f, 0}},
        {"tension 1: flat at the key", 1, 0, 0, {6.25f, 0, 0}, {10.0f, 3.75f, 0}},
        {"continuity 1: corner", 0, 1, 0, {6.25f, -1.25f, 0}, {11.25f, 3.75f, 0}},
        {"bias 1: overshoot", 0, 0, 1, {5.0f, 0, 0}, {11.25f, 3.75f, 0}},
        {"bias -1", 0, 0, -1, {6.25f, -1.25f, 0}, {10.0f, 5.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCBPositionController p;
        Fill(p, {PosKey(0, {0, 0, 0}), PosKey(100, {10, 0, 0}, c.tens, c.cont, c.bias), PosKey(200, {10, 10, 0})});
        EXPECT_EQ(p.GetValue(100), Point3(10, 0, 0)); // keys are met exactly
        EXPECT_EQ(p.GetValue(200), Point3(10, 10, 0));
        EXPECT_TRUE(Near(p.GetValue(50), c.at50));
        EXPECT_TRUE(Near(p.GetValue(150), c.at150));
        // Held outside the keys.
        EXPECT_EQ(p.GetValue(-50), Point3(0, 0, 0));
        EXPECT_EQ(p.GetValue(900), Point3(10, 10, 0));
        // The exported Hermite of each segment is the curve itself.
        for (int s = 0; s < 2; ++s)
            for (float u : {0.25f, 0.5f, 0.8f}) {
                const HermiteSegment h = p.Segment(s);
                const TimeValue t = h.t0 + TimeValue(u * float(h.t1 - h.t0));
                EXPECT_TRUE(Near(h.Evaluate(u), p.GetValue(t), 1e-5f));
            }
    }
}

TEST(TCBPosition, UnevenSpacingKeepsConstantSpeedAndEaseRemapsTime) {
    // 0.1 units per tick throughout, keys 100 and 200 ticks apart: the line at that speed.
    TCBPositionController p;
    Fill(p, {PosKey(0, {0, 0, 0}), PosKey(100, {10, 0, 0}), PosKey(300, {30, 0, 0})});
    for (TimeValue t : {25, 50, 150, 200, 275}) EXPECT_TRUE(Near(p.GetValue(t), {float(t) * 0.1f, 0, 0}));

    // Ease out 1 on the first key of a straight segment: u = s^2, so a quarter at half time.
    TCBPositionController eased;
    ITCBPoint3Key a = PosKey(0, {0, 0, 0}), b = PosKey(100, {10, 0, 0});
    a.easeOut = 1.0f;
    Fill(eased, {a, b});
    EXPECT_TRUE(Near(eased.GetValue(50), {2.5f, 0, 0}));
    EXPECT_DOUBLE_EQ(TCBEase(0.5, 0.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(TCBEase(0.5, 0.5, 0.5), 0.5);  // symmetric eases meet in the middle
    EXPECT_DOUBLE_EQ(TCBEase(0.25, 0.5, 0.0), 1.0 / 12.0); // k / a * s^2 with k = 2/3
}

TEST(TCBRotation, KeysAreRelativeToThePreviousKey) {
    TCBRotationController r;
    r.SetNumKeys(3);
    ITCBRotKey k;
    k.time = 0, k.val = AngAxis(kZ, kPi / 2);
    r.SetKey(0, k);
    k.time = 100, k.val = AngAxis(kZ, kPi / 2);
    r.SetKey(1, k);
    k.time = 200, k.val = AngAxis(kX, kPi / 2);
    r.SetKey(2, k);
    // Key 1 is a half turn about z in all.
    EXPECT_TRUE(Near(VectorTransform(r.GetValue(100).ToMatrix(), kX), {-1, 0, 0}));
    // Key 2 turns about x first, then by the half turn before it: z -> -y -> +y.
    EXPECT_TRUE(Near(VectorTransform(r.GetValue(200).ToMatrix(), kZ), {0, 1, 0}));
    EXPECT_LT(AngleBetween(r.KeyRotation(2), r.GetValue(200)), 1e-6f);

    // Deleting key 1 keeps key 2 where it was; the track now turns straight to it.
    r.DeleteKey(1);
    EXPECT_TRUE(Near(VectorTransform(r.GetValue(200).ToMatrix(), kZ), {0, 1, 0}));
    ITCBRotKey last;
    r.GetKey(1, &last);
    EXPECT_NEAR(last.val.angle, AngleBetween(r.KeyRotation(1), r.KeyRotation(0)), 1e-5f);

    // SetValue keeps every other key's orientation too.
    r.SetValue(100, Quat());
    EXPECT_LT(AngleBetween(r.GetValue(100), Quat()), 1e-6f);
    EXPECT_TRUE(Near(VectorTransform(r.GetValue(200).ToMatrix(), kZ), {0, 1, 0}));
}

// About one axis the squad of the intermediate quaternions is the Hermite of the angles:
// the rotation's angle follows the point formulas exactly.
TEST(TCBRotation, OneAxisFollowsThePointCurveOfTheAngles) {
    struct Case {
        float tens, cont, bias;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, -0.5f, 0.25f}};
    const std::vector<TimeValue> times{0, 100, 250, 300};
    const std::vector<float> angles{0.0f, 1.2f, 1.5f, 0.4f}; // absolute, radians
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tens << " " << c.cont << " " << c.bias);
        TCBRotationController r;
        std::vector<float> turns{angles[0]};
        for (size_t i = 1; i < angles.size(); ++i) turns.push_back(angles[i] - angles[i - 1]);
        FillTurns(r, times, turns, 1, c.tens, c.cont, c.bias);
        TCBPositionController p;
        std::vector<ITCBPoint3Key> keys;
        for (size_t i = 0; i < times.size(); ++i)
            keys.push_back(i == 1 ? PosKey(times[i], {angles[i], 0, 0}, c.tens, c.cont, c.bias)
                                  : PosKey(times[i], {angles[i], 0, 0}));
        Fill(p, keys);
        for (TimeValue t = 0; t <= 300; t += 10) EXPECT_NEAR(AngleAboutZ(r.GetValue(t)), p.GetValue(t).x, 2e-5f) << t;
    }
    // Hand-checked: 0, 90 and 90 degrees at 0, 100, 200; half way to the middle key.
    TCBRotationController r;
    FillTurns(r, {0, 100, 200}, {0.0f, kPi / 2, 0.0f});
    EXPECT_NEAR(AngleAboutZ(r.GetValue(50)), 50.625f * kPi / 180, 1e-5f);
}

TEST(TCBRotation, ConstantTurnRateIsKeptAcrossUnevenKeys) {
    // 0.3 degrees per tick about a tilted axis, keys 100 and 200 ticks apart.
    const Point3 axis = Normalize(Point3(1, 1, 1));
    TCBRotationController r;
    r.SetNumKeys(3);
    const float rate = 0.3f * kPi / 180;
    const TimeValue times[] = {0, 100, 300};
    for (int i = 0; i < 3; ++i) {
        ITCBRotKey k;
        k.time = times[i];
        k.val = AngAxis(axis, i == 0 ? 0.0f : rate * float(times[i] - times[i - 1]));
        r.SetKey(i, k);
    }
    for (TimeValue t : {40, 150, 220}) EXPECT_LT(AngleBetween(r.GetValue(t), Quat(AngAxis(axis, rate * float(t)))), 1e-5f);
}

TEST(TCBScale, StretchFollowsThePointCurveAndOrientationSlerps) {
    TCBScaleController s;
    s.SetNumKeys(2);
    ITCBScaleKey k;
    k.time = 0, k.val = ScaleValue({1, 1, 1});
    s.SetKey(0, k);
    k.time = 100, k.val = ScaleValue({3, 1, 2}, Quat(AngAxis(kZ, kPi / 2)));
    s.SetKey(1, k);
    const ScaleValue mid = s.GetValue(50);
    EXPECT_TRUE(Near(mid.s, {2, 1, 1.5f}));
    EXPECT_NEAR(AngleAboutZ(mid.q), kPi / 4, 1e-5f);
    EXPECT_TRUE(Near(s.Segment(0).m0, {2, 0, 1}));
    // The matrix stretches along the orientation's axes: x of the stretch frame is world y.
    const Matrix3 m = ScaleValue({3, 1, 1}, Quat(AngAxis(kZ, kPi / 2))).ToMatrix();
    EXPECT_TRUE(Near(VectorTransform(m, {0, 1, 0}), {0, 3, 0}));
    EXPECT_TRUE(Near(VectorTransform(m, kX), kX));
}

TEST(PRS, ValueIsScaleThenRotationThenTranslation) {
    std::shared_ptr<PRSController> prs = CreatePRSControl();
    prs->GetPositionController()->SetValue(0, {1, 2, 3});
    prs->GetRotationController()->SetValue(0, Quat(AngAxis(kZ, kPi / 2)));
    prs->GetScaleController()->SetValue(0, ScaleValue({2, 1, 1}));
    // (1, 0, 0): stretched to (2, 0, 0), turned to (0, 2, 0), moved to (1, 4, 3).
    EXPECT_TRUE(Near(kX * prs->GetValue(0), {1, 4, 3}));
    EXPECT_EQ(prs->SuperClassID(), CTRL_MATRIX3_CLASS_ID);
    EXPECT_EQ(prs->ClassID(), Class_ID(PRS_CONTROL_CLASS_ID, 0));

    // Keyed sub-controllers animate it; SetValue of a mirrored, stretched, turned matrix
    // comes back as it went in.
    auto pos = std::make_shared<TCBPositionController>();
    Fill(*pos, {PosKey(0, {0, 0, 0}), PosKey(100, {10, 0, 0})});
    prs->SetPositionController(pos);
    EXPECT_TRUE(Near(prs->GetValue(50).GetTrans(), {5, 0, 0}));
    EXPECT_TRUE(prs->IsAnimated());
    const Matrix3 m = ScaleMatrix({-2, 3, 0.5f}) * RotateZMatrix(0.7f) * RotateXMatrix(0.3f) * TransMatrix({4, 5, 6});
    prs->SetValue(100, m);
    const Matrix3 got = prs->GetValue(100);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(Near(got[r], m[r])) << "row " << r;
}

// Key editing, the same for every keyframed kind.
namespace {

struct Track {
    const char* name;
    std::shared_ptr<Control> c;
};

std::array<float, 4> ValueOf(const Control& c, TimeValue t) {
    if (auto* f = dynamic_cast<const FloatController*>(&c)) return {f->GetValue(t), 0, 0, 0};
    if (auto* p = dynamic_cast<const Point3Controller*>(&c)) {
        const Point3 v = p->GetValue(t);
        return {v.x, v.y, v.z, 0};
    }
    if (auto* r = dynamic_cast<const RotationController*>(&c)) {
        Quat q = r->GetValue(t);
        if (q.w < 0) q = -q;
        return {q.x, q.y, q.z, q.w};
    }
    const ScaleValue s = dynamic_cast<const ScaleController&>(c).GetValue(t);
    return {s.s.x, s.s.y, s.s.z, s.q.z};
}

// Five keys at 0, 100, ..., 400 of each kind, values going back and forth.
std::vector<Track> Tracks() {
    const float v[5] = {0.0f, 1.0f, 3.0f, 2.0f, 5.0f};
    auto f = std::make_shared<KeyframeFloatController>();
    auto p = std::make_shared<TCBPositionController>();
    auto r = std::make_shared<TCBRotationController>();
    auto s = std::make_shared<TCBScaleController>();
    p->SetNumKeys(5), r->SetNumKeys(5), s->SetNumKeys(5);
    for (int i = 0; i < 5; ++i) {
        const TimeValue t = 100 * i;
        f->SetKey({t, v[i]});
        p->SetKey(i, PosKey(t, {v[i], -v[i], 1}));
        ITCBRotKey rk;
        rk.time = t, rk.val = AngAxis(Normalize(Point3(1, float(i), 2)), 0.2f * v[i]);
        r->SetKey(i, rk);
        ITCBScaleKey sk;
        sk.time = t, sk.val = ScaleValue({1 + v[i], 1, 2}, Quat(AngAxis(kZ, 0.1f * float(i))));
        s->SetKey(i, sk);
    }
    return {{"float", f}, {"position", p}, {"rotation", r}, {"scale", s}};
}

void ExpectSameCurve(const Control& a, const Control& b, float tol = 0.0f) {
    for (TimeValue t = -50; t <= 450; t += 7) {
        const auto x = ValueOf(a, t), y = ValueOf(b, t);
        for (int i = 0; i < 4; ++i) ASSERT_NEAR(x[i], y[i], tol) << "t " << t;
    }
}

} // namespace

TEST(KeyEditing, TimesIndicesAndSuperclasses) {
    const SClass_ID superclass[] = {CTRL_FLOAT_CLASS_ID, CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID};
    const Class_ID classes[] = {Class_ID(0x2007, 0), Class_ID(TCBINTERP_POSITION_CLASS_ID, 0),
                                Class_ID(TCBINTERP_ROTATION_CLASS_ID, 0), Class_ID(TCBINTERP_SCALE_CLASS_ID, 0)};
    const auto tracks = Tracks();
    for (size_t n = 0; n < tracks.size(); ++n) {
        SCOPED_TRACE(tracks[n].name);
        Control& c = *tracks[n].c;
        EXPECT_EQ(c.SuperClassID(), superclass[n]);
        EXPECT_EQ(c.ClassID(), classes[n]);
        std::vector<TimeValue> times;
        c.GetKeyTimes(times, Interval(100, 300));
        EXPECT_EQ(times, (std::vector<TimeValue>{100, 200, 300})); // both ends included
        times.clear();
        c.GetKeyTimes(times, Interval(101, 199));
        EXPECT_TRUE(times.empty());
        EXPECT_EQ(c.GetKeyIndex(300), 3);
        EXPECT_EQ(c.GetKeyIndex(301), -1);
    }
}

TEST(KeyEditing, CutAndPasteBackRestoresTheCurve) {
    for (const Track& tr : Tracks()) {
        SCOPED_TRACE(tr.name);
        Control& c = *tr.c;
        const std::shared_ptr<Control> original = c.Clone();
        ASSERT_TRUE(original);
        for (TimeValue kt : {0, 200, 400}) {
            const Interval at(kt, kt);
            const std::unique_ptr<TrackClipObject> clip = c.CopyTrack(at);
            ASSERT_EQ(clip->NumKeys(), 1);
            c.DeleteKey(c.GetKeyIndex(kt));
            EXPECT_EQ(c.NumKeys(), 4);
            EXPECT_EQ(c.GetKeyIndex(kt), -1);
            ASSERT_TRUE(c.PasteTrack(*clip, at));
            ExpectSameCurve(c, *original, 1e-6f);
        }
        // Outside the reach of a removed key nothing moves, to the bit.
        const Interval reach = c.KeyReach(4);
        c.DeleteKey(4);
        for (TimeValue t = -50; t <= 450; ++t)
            if (!reach.InInterval(t)) {
                ASSERT_EQ(ValueOf(c, t), ValueOf(*original, t)) << t;
            }
        // A clip goes into its own class only.
        const auto other = Tracks();
        for (const Track& o : other)
            if (o.c->ClassID() != c.ClassID()) {
                EXPECT_FALSE(c.PasteTrack(*o.c->CopyTrack(FOREVER), Interval(0, 0)));
            }
    }
}

TEST(KeyEditing, SortKeepsTheLastOfATimeAndSetNumKeysCuts) {
    TCBPositionController p;
    Fill(p, {PosKey(200, {2, 0, 0}), PosKey(0, {0, 0, 0}), PosKey(100, {1, 0, 0}), PosKey(100, {7, 0, 0})});
    p.SortKeys();
    ASSERT_EQ(p.NumKeys(), 3);
    EXPECT_EQ(p.Key(1).val, Point3(7, 0, 0));
    EXPECT_EQ(p.Key(2).time, 200);
    p.SetNumKeys(2);
    EXPECT_EQ(p.GetValue(500), Point3(7, 0, 0));
}

TEST(KeyEditing, CopyIsOneUndoableChange) {
    theHold.Clear();
    for (const Track& tr : Tracks()) {
        SCOPED_TRACE(tr.name);
        Control& c = *tr.c;
        const std::shared_ptr<Control> before = c.Clone();
        const std::shared_ptr<Control> thinned = c.Clone();
        thinned->DeleteKey(1);
        thinned->DeleteKey(2);
        theHold.Begin();
        ASSERT_TRUE(c.Copy(*thinned));
        theHold.Accept(L"copy");
        EXPECT_EQ(c.NumKeys(), 3);
        ExpectSameCurve(c, *thinned);
        ASSERT_TRUE(theHold.Undo());
        ExpectSameCurve(c, *before);
        EXPECT_EQ(c.NumKeys(), 5);
        ASSERT_TRUE(theHold.Redo());
        ExpectSameCurve(c, *thinned);
        // Not holding: nothing is recorded. Another class: refused.
        const int steps = theHold.UndoCount();
        c.Copy(*before);
        EXPECT_EQ(theHold.UndoCount(), steps);
        TCBPositionController stranger;
        if (c.ClassID() != stranger.ClassID()) {
            EXPECT_FALSE(c.Copy(stranger));
        }
    }
    theHold.Clear();
}
