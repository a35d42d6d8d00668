/*
 * Checks key reduction directly on controllers, without exploding anything. ReduceControllerKeys
 * thins a single track between given times, and ReduceKeys does it for a set of tracks as one
 * cancellable undo step. The helpers build tracks whose outcome can be worked out by hand, and
 * Distance measures how far a reduced track strays from its original. ReduceByTheBook is a slow,
 * plain version of the same reduction, against which the real one is compared key for key.
 */
#include "explode/explode.h"

#include "host/anim/tcb.h"
#include "host/interface.h"
#include "host/platform.h"
#include "host/undo.h"
#include "plugin/cache_object.h"

#include <cmath>
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

using namespace TesselTools;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const Point3 kZ{0.0f, 0.0f, 1.0f};

std::vector<TimeValue> KeyTimes(const Control& c) {
    std::vector<TimeValue> out;
    c.GetKeyTimes(out, FOREVER);
    return out;
}

std::shared_ptr<TCBPositionController> PositionTrack(const std::vector<std::pair<TimeValue, Point3>>& keys) {
    auto c = std::make_shared<TCBPositionController>();
    // Sizes the track first, since the keys are then written by index. Callers pass them in
    // ascending time.
    c->SetNumKeys(int(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        ITCBPoint3Key k;
        k.time = keys[i].first, k.val = keys[i].second;
        c->SetKey(int(i), k);
    }
    return c;
}

// Keys every 10 ticks from 0 to 100 along a line at constant speed.
std::shared_ptr<TCBPositionController> Line(TimeValue from = 0, TimeValue to = 100) {
    std::vector<std::pair<TimeValue, Point3>> keys;
    // Both ends are included, so the default track has 11 keys. The key at 50 is (25, -12.5, 3).
    for (TimeValue t = from; t <= to; t += 10) keys.push_back({t, Point3(0.5f * float(t), -0.25f * float(t), 3.0f)});
    return PositionTrack(keys);
}

// The value kinds' distances, for checking a result.
float Distance(const Control& a, const Control& b, TimeValue t) {
    // The kind is taken from a, and b must be of the same kind, or the reference cast throws
    // std::bad_cast.
    if (auto* p = dynamic_cast<const Point3Controller*>(&a))
        return Length(p->GetValue(t) - dynamic_cast<const Point3Controller&>(b).GetValue(t));
    if (auto* f = dynamic_cast<const FloatController*>(&a))
        return std::abs(f->GetValue(t) - dynamic_cast<const FloatController&>(b).GetValue(t));
    if (auto* r = dynamic_cast<const RotationController*>(&a)) {
        float angle = 0;
        Point3 axis;
        // The quotient is the turn from one rotation to the other, and its angle in radians is the
        // distance.
        AngAxisFromQ(r->GetValue(t) / dynamic_cast<const RotationController&>(b).GetValue(t), &angle, axis);
        return angle;
    }
    // Anything not matched above is taken for a scale. Only the stretch counts, not the
    // orientation of its axes, which matches what the reduction is expected to measure.
    return Length(dynamic_cast<const ScaleController&>(a).GetValue(t).s - dynamic_cast<const ScaleController&>(b).GetValue(t).s);
}

// The two give the very same value at t, to the bit.
bool SameValue(const Control& a, const Control& b, TimeValue t) {
    if (auto* r = dynamic_cast<const RotationController*>(&a))
        return r->GetValue(t) == dynamic_cast<const RotationController&>(b).GetValue(t);
    if (auto* s = dynamic_cast<const ScaleController*>(&a)) {
        // Compares the axes' orientation as well, which Distance leaves out, so the check is
        // stricter for scales.
        const ScaleValue x = s->GetValue(t), y = dynamic_cast<const ScaleController&>(b).GetValue(t);
        return x.s == y.s && x.q == y.q;
    }
    return Distance(a, b, t) == 0.0f;
}

// The reduction as stated, without any shortcut: every key last first, every test time.
void ReduceByTheBook(Control& c, Interval range, float threshold, TimeValue step) {
    // Cloned before any key goes, so every deviation is measured from the original and small
    // errors cannot add up from one deletion to the next.
    const std::shared_ptr<Control> reference = c.Clone();
    std::vector<TimeValue> times;
    c.GetKeyTimes(times, range);
    // The times were collected beforehand because the loop deletes keys. The order matters:
    // whether a key can go depends on which ones have gone already.
    for (auto it = times.rbegin(); it != times.rend(); ++it) {
        const Interval one(*it, *it);
        // The clip covers a single instant and must be copied before the deletion, as it is the
        // only way to put the key back unchanged.
        auto clip = c.CopyTrack(one);
        c.DeleteKey(c.GetKeyIndex(*it));
        // The range's end is tested only if whole steps reach it: from 20 to 350 by 4, the last
        // time is 348.
        for (TimeValue t = range.Start(); t <= range.End(); t += step) {
            const float d = Distance(c, *reference, t);
            // A deviation equal to the threshold is accepted. A single time beyond it restores the
            // key and ends the search.
            if (d * d > threshold * threshold) {
                c.PasteTrack(*clip, one);
                break;
            }
        }
    }
}

class KeyReductionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        SetWindowingPlatform(&platform);
        theHold.Clear();
        object = std::make_shared<tsCache_obj>();
    }
    void TearDown() override {
        // Released here because members outlive TearDown, and the object would otherwise be
        // destroyed after the interface and platform have been reset.
        object.reset();
        theHold.Clear();
        SetWindowingPlatform(nullptr);
        SetCOREInterface(nullptr);
    }
    Interface ip;
    tsfixture::FakePlatform platform;
    std::shared_ptr<tsCache_obj> object;
};

} // namespace

TEST_F(KeyReductionTest, StraightLineKeepsOnlyItsEnds) {
    auto line = Line();
    ASSERT_TRUE(ReduceControllerKeys(line.get(), Interval(0, 100), 0.001f, 5));
    // Without the key at 100 the track would rest at the value of 90, about 5.6 away. An inner key
    // can go, as its neighbours already give the line.
    EXPECT_EQ(KeyTimes(*line), (std::vector<TimeValue>{0, 100}));
    EXPECT_EQ(line->GetValue(50), Point3(25.0f, -12.5f, 3.0f));
}

TEST_F(KeyReductionTest, KeepLastLeavesTheLastKeyOfATrackThatEndsStill) {
    // Moving until 50, then still: the keys after 50 change nothing, but with keepLast the
    // one at the end stays, so the track still ends at 100.
    std::vector<std::pair<TimeValue, Point3>> keys;
    // x follows t up to 50 and then stays at 50, so the key at 70 equals the one at 50.
    for (TimeValue t = 0; t <= 100; t += 10) keys.push_back({t, Point3(float(std::min<TimeValue>(t, 50)), 0, 0)});
    for (bool keepLast : {false, true}) {
        SCOPED_TRACE(keepLast ? "keepLast" : "plain");
        auto c = PositionTrack(keys);
        ASSERT_TRUE(ReduceControllerKeys(c.get(), Interval(0, 100), 0.02f, 10, keepLast));
        const std::vector<TimeValue> left = KeyTimes(*c);
        ASSERT_FALSE(left.empty());
        // Checks both ways: the last key stays with keepLast and goes without it.
        EXPECT_EQ(left.back() == 100, keepLast) << ::testing::PrintToString(left);
        EXPECT_LT(left.size(), keys.size());
    }
}

TEST_F(KeyReductionTest, FinalMotionStepKeepsTheLastKey) {
    // Still until 90, then a jump at the interval's end.
    std::vector<std::pair<TimeValue, Point3>> keys;
    for (TimeValue t = 0; t <= 90; t += 10) keys.push_back({t, Point3(1, 1, 1)});
    // Deleting this key would leave the track at x = 1 instead of 6, a deviation of 5 against a
    // threshold of 0.02, so it stays even without keepLast.
    keys.push_back({100, Point3(6, 1, 1)});
    auto c = PositionTrack(keys);
    const auto reference = c->Clone();
    ASSERT_TRUE(ReduceControllerKeys(c.get(), Interval(0, 100), 0.02f, 10));
    const std::vector<TimeValue> left = KeyTimes(*c);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), 100);
    EXPECT_LT(left.size(), keys.size());
    for (TimeValue t = 0; t <= 100; t += 10) EXPECT_LE(Distance(*c, *reference, t), 0.02f) << t;
}

TEST_F(KeyReductionTest, RotationStaysWithinTheAngle) {
    // A steady turn about z with a wobble of 0.004 rad on every other key.
    auto r = std::make_shared<TCBRotationController>();
    r->SetNumKeys(21);
    float previous = 0.0f;
    for (int i = 0; i <= 20; ++i) {
        const float angle = 0.05f * float(i) + (i % 2 ? 0.004f : 0.0f);
        ITCBRotKey k;
        // Each key stores the turn since the previous key, not the absolute angle: key 1 holds
        // 0.054 and key 2 holds 0.1 - 0.054 = 0.046.
        k.time = 10 * i, k.val = AngAxis(kZ, angle - previous);
        previous = angle;
        r->SetKey(i, k);
    }
    const auto reference = r->Clone();
    struct Case {
        float threshold;
        bool thins;
    };
    // Dropping a key shifts the curve by about 0.004 rad there. The first threshold is below that,
    // so all 21 keys are needed, and the second is above it.
    for (const Case c : {Case{0.0005f, false}, Case{0.01f, true}}) {
        SCOPED_TRACE(c.threshold);
        auto work = std::static_pointer_cast<TCBRotationController>(reference->Clone());
        ASSERT_TRUE(ReduceControllerKeys(work.get(), Interval(0, 200), c.threshold, 5));
        EXPECT_EQ(work->NumKeys() < 21, c.thins);
        // The whole range is tested because the keys are relative: if a deleted key's turn were
        // lost, all later times would be off by about 0.05 rad.
        for (TimeValue t = 0; t <= 200; t += 5) EXPECT_LE(Distance(*work, *reference, t), c.threshold * 1.0001f) << t;
    }
}

TEST_F(KeyReductionTest, ScaleOrientationAloneIsNoReason) {
    // Stretch on a line at constant speed; the middle key alone turns its axes, or also
    // leaves the line.
    struct Case {
        float middle;
        std::vector<TimeValue> left;
    };
    for (const Case& c : {Case{2.0f, {0, 200}}, Case{2.5f, {0, 100, 200}}}) {
        auto s = std::make_shared<TCBScaleController>();
        s->SetNumKeys(3);
        for (int i = 0; i < 3; ++i) {
            ITCBScaleKey k;
            const float f = i == 1 ? c.middle : 1.0f + float(i);
            // The stretch runs 1, middle, 3. A middle of 2 lies on the line, so the key goes in
            // spite of its axes being turned by 45 degrees. A middle of 2.5 is off by 0.5 on each
            // axis, about 0.87 in length, and the key stays.
            k.time = 100 * i, k.val = ScaleValue({f, f, f}, i == 1 ? Quat(AngAxis(kZ, kPi / 4)) : Quat());
            s->SetKey(i, k);
        }
        ASSERT_TRUE(ReduceControllerKeys(s.get(), Interval(0, 200), 1e-4f, 10));
        EXPECT_EQ(KeyTimes(*s), c.left) << c.middle;
    }
}

TEST_F(KeyReductionTest, OtherKindsAndEmptyTracksAreLeftAlone) {
    KeyframeMatrix3Controller tm;
    tm.SetPositionKey(0, {0, 0, 0});
    tm.SetPositionKey(50, {5, 0, 0});
    tm.SetPositionKey(100, {10, 0, 0});
    EXPECT_TRUE(ReduceControllerKeys(&tm, Interval(0, 100), 1.0f, 10));
    // The key at 50 lies on the line between the others and would be redundant in a position
    // track, so its survival shows that this kind is not touched.
    EXPECT_EQ(tm.PositionKeys().size(), 3u);
    // A track without keys still has a value, which must survive. The call returns true for this
    // and for null, as having nothing to do is no failure.
    TCBPositionController empty({1, 2, 3});
    EXPECT_TRUE(ReduceControllerKeys(&empty, Interval(0, 100), 1.0f, 10));
    EXPECT_EQ(empty.GetValue(0), Point3(1, 2, 3));
    EXPECT_TRUE(ReduceControllerKeys(nullptr, Interval(0, 100), 1.0f, 10));
}

TEST_F(KeyReductionTest, KeysOutsideTheIntervalStay) {
    auto line = Line(0, 200);
    ASSERT_TRUE(ReduceControllerKeys(line.get(), Interval(55, 145), 0.001f, 5));
    // These keys lie on the same straight line and would be just as redundant as the one at 100,
    // so only the interval protects them.
    for (TimeValue t : {0, 10, 20, 30, 40, 50, 150, 160, 170, 180, 190, 200})
        EXPECT_GE(line->GetKeyIndex(t), 0) << t;
    EXPECT_EQ(line->GetKeyIndex(100), -1);
}

// The shortcut of testing only where a key can matter gives the very result of testing
// everywhere, for every kind, on curves that keep some keys and lose others.
TEST_F(KeyReductionTest, SameResultAsTestingEveryTime) {
    auto f = std::make_shared<KeyframeFloatController>();
    auto p = std::make_shared<TCBPositionController>();
    auto r = std::make_shared<TCBRotationController>();
    auto s = std::make_shared<TCBScaleController>();
    const int n = 40;
    p->SetNumKeys(n), r->SetNumKeys(n), s->SetNumKeys(n);
    for (int i = 0; i < n; ++i) {
        // Uneven spacing: the times run 0, 13, 26, 30, so most keys do not fall on the test times,
        // which are 4 ticks apart.
        const TimeValue t = 10 * i + (i % 3) * 3;
        const float x = std::sin(0.3f * float(i)) + 0.02f * float(i % 5);
        // Every seventh key holds its value until the next one, which makes the float track jump.
        f->SetKey({t, x, i % 7 == 3 ? KeyInterp::Step : KeyInterp::Linear});
        ITCBPoint3Key pk;
        pk.time = t, pk.val = Point3(x, 0.5f * x * x, float(i) * 0.1f);
        p->SetKey(i, pk);
        ITCBRotKey rk;
        rk.time = t, rk.val = AngAxis(Normalize(Point3(1, x, 0.3f)), 0.05f + 0.03f * x);
        r->SetKey(i, rk);
        ITCBScaleKey sk;
        sk.time = t, sk.val = ScaleValue({1 + x, 1 - 0.5f * x, 1});
        s->SetKey(i, sk);
    }
    // The keys go up to 390, so some lie on each side of the range and influence the curve within
    // it without being candidates.
    const Interval range(20, 350);
    for (Control* c : std::initializer_list<Control*>{f.get(), p.get(), r.get(), s.get()}) {
        SCOPED_TRACE(c->SuperClassID());
        for (float threshold : {0.05f, 0.2f, 0.4f}) {
            // Both start from the same untouched track, so one threshold's result does not carry
            // over to the next.
            const auto fast = c->Clone(), book = c->Clone();
            ReduceControllerKeys(fast.get(), range, threshold, 4);
            ReduceByTheBook(*book, range, threshold, 4);
            EXPECT_EQ(KeyTimes(*fast), KeyTimes(*book)) << threshold;
            // Tangents kept up to date edit by edit are those computed afresh.
            const auto fresh = fast->Clone();
            for (TimeValue t = 0; t <= 400; ++t) ASSERT_TRUE(SameValue(*fast, *fresh, t)) << t;
            // Makes sure the comparison means something: some keys were deleted, and the track was
            // not emptied down to its ends.
            EXPECT_LT(fast->NumKeys(), n) << threshold;
            EXPECT_GT(fast->NumKeys(), 2);
        }
    }
}

TEST_F(KeyReductionTest, ReduceKeysIsOneUndoStep) {
    auto a = Line(), b = Line();
    ASSERT_TRUE(ReduceKeys(*object, {a.get(), b.get()}, Interval(0, 100), 5, 0.001f));
    EXPECT_EQ(a->NumKeys(), 2);
    EXPECT_EQ(theHold.UndoLabel(), std::wstring(kUndoReduceKeys));
    EXPECT_EQ(theHold.UndoCount(), 1);
    EXPECT_FALSE(object->progress().running());
    ASSERT_TRUE(theHold.Undo());
    // One undo restores both tracks, each to its 11 keys, as the set was reduced in a single step.
    EXPECT_EQ(a->NumKeys(), 11);
    EXPECT_EQ(b->NumKeys(), 11);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(b->NumKeys(), 2);
    // An empty set counts as success.
    EXPECT_TRUE(ReduceKeys(*object, {}, Interval(0, 100), 5, 0.001f));
}

TEST_F(KeyReductionTest, CancelAfterHundredsRestoresEveryController) {
    std::vector<std::shared_ptr<TCBPositionController>> tracks;
    ControllerSet set;
    for (int i = 0; i < 250; ++i) {
        tracks.push_back(Line());
        // The set holds plain pointers, and tracks keeps the controllers alive until the end of
        // the test.
        set.insert(tracks.back().get());
    }
    // The guard's begin swallows one press; the next poll is the one at controller 100,
    // the one after that at 200.
    platform.pressAt = 3;
    EXPECT_FALSE(ReduceKeys(*object, set, Interval(0, 100), 5, 0.001f));
    // No poll follows the one that cancels. By then the tracks up to 200 have been thinned, so
    // restoring them is real work and not just a matter of stopping.
    EXPECT_EQ(platform.polls, 3);
    for (const auto& t : tracks) ASSERT_EQ(t->NumKeys(), 11);
    EXPECT_EQ(theHold.UndoCount(), 0);
    EXPECT_FALSE(object->progress().running());
}
