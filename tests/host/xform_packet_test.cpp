/*
 * Checks that a move, rotation or scale given in a chosen axis system changes a local transform
 * correctly under a parent, and that such a change can be undone on a keyframe controller. The
 * first test packs parent and axes into a SetXFormPacket, applies it to a local matrix and
 * compares the result in world space. The second sends a packet through ApplyXForm to a
 * controller, with and without an open hold. It uses the global theHold, so it clears the history
 * at both ends.
 */
#include "host/anim/xform_packet.h"
#include "host/undo.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// The tolerance absorbs the rounding of float sines and cosines.
bool Near(const Point3& a, const Point3& b) { return (a - b).Length() < 1e-4f; }

// Where the value's origin and its x axis end up in world space.
struct Placement {
    // The origin shows moves, and the axis shows turns by its direction and scales by its length.
    Point3 origin, xAxis;
};

Placement WorldOf(const Matrix3& value, const Matrix3& parent) {
    // The value applies first and the parent second: (1, 0, 0) turns to (0, 1, 0) and then moves
    // to (5, 1, 0).
    const Matrix3 w = value * parent;
    return {w.GetTrans(), VectorTransform(w, Point3{1, 0, 0})};
}

} // namespace

TEST(XFormPacket, MovesRotatesAndScalesInTheAxisSystemWhateverTheParent) {
    // A parent that turns and moves, so a change applied in the wrong space shows.
    const Matrix3 parent = RotateZMatrix(kHalfPi) * TransMatrix({5, 0, 0});
    const Matrix3 start = TransMatrix({1, 0, 0}); // world origin (5, 1, 0) by the parent above
    const Placement before = WorldOf(start, parent);
    // Its x axis points along world y, so a move of 2 along it goes from (5, 1, 0) to (5, 3, 0).
    const Matrix3 turnedAxis = RotateZMatrix(kHalfPi) * TransMatrix({5, 1, 0});
    const Quat quarterTurn(RotateZMatrix(kHalfPi));
    const Point3 turnedX = VectorTransform(RotateZMatrix(kHalfPi), {1, 0, 0});
    struct Case {
        const char* what;
        SetXFormPacket packet;
        Placement want;
    };
    // The start has its origin at (5, 1, 0) and its x axis along y. About (5, 0, 0), a quarter
    // turn takes the origin to (4, 0, 0) and a scale by 3 takes it to (5, 3, 0). When the last
    // argument is true, the origin stays put and only the axis changes.
    const Case cases[] = {
        {"move in world axes", SetXFormPacket::Move(parent, Matrix3(), {2, 0, 0}), {before.origin + Point3{2, 0, 0}, before.xAxis}},
        {"move in turned axes", SetXFormPacket::Move(parent, turnedAxis, {2, 0, 0}), {before.origin + turnedX * 2.0f, before.xAxis}},
        {"rotate about the axis origin",
         SetXFormPacket::Rotate(parent, TransMatrix({5, 0, 0}), AngAxis(quarterTurn), false),
         {Point3{5, 0, 0} + VectorTransform(RotateZMatrix(kHalfPi), before.origin - Point3{5, 0, 0}),
          VectorTransform(RotateZMatrix(kHalfPi), before.xAxis)}},
        {"rotate about its own origin", SetXFormPacket::Rotate(parent, TransMatrix({5, 0, 0}), AngAxis(quarterTurn), true),
         {before.origin, VectorTransform(RotateZMatrix(kHalfPi), before.xAxis)}},
        {"scale about the axis origin", SetXFormPacket::Scale(parent, TransMatrix({5, 0, 0}), {3, 3, 3}, false),
         {Point3{5, 0, 0} + (before.origin - Point3{5, 0, 0}) * 3.0f, before.xAxis * 3.0f}},
        {"scale about its own origin", SetXFormPacket::Scale(parent, TransMatrix({5, 0, 0}), {3, 3, 3}, true),
         {before.origin, before.xAxis * 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix3 got = ApplyXFormPacket(start, c.packet);
        const Placement p = WorldOf(got, c.packet.tmParent);
        EXPECT_TRUE(Near(p.origin, c.want.origin)) << p.origin.x << " " << p.origin.y << " " << p.origin.z;
        EXPECT_TRUE(Near(p.xAxis, c.want.xAxis)) << p.xAxis.x << " " << p.xAxis.y << " " << p.xAxis.z;
    }
    // No value comes back under a parent that cannot be inverted.
    EXPECT_EQ(ApplyXFormPacket(start, SetXFormPacket::Move(ScaleMatrix({0, 1, 1}), Matrix3(), {2, 0, 0})), start);
}

TEST(XFormPacket, AChangeIsUndoableOnlyInsideAnOpenHoldAndUndoTakesItsKeysAway) {
    theHold.Clear();
    KeyframeMatrix3Controller c;
    c.SetPositionKey(0, {0, 0, 0}); // animated: a change at 100 adds keys
    const SetXFormPacket move = SetXFormPacket::Move(Matrix3(), Matrix3(), {4, 0, 0});

    // No hold is open, so the change is made but leaves no step. The controller now has keys at 0
    // and 100.
    ApplyXForm(c, 100, move);
    EXPECT_TRUE(Near(c.GetValue(100).GetTrans(), {4, 0, 0}));
    EXPECT_EQ(theHold.UndoCount(), 0);

    theHold.Begin();
    // The value at 200 was 4, carried on from the key at 100, so another move of 4 gives 8 and
    // adds a third key.
    ApplyXForm(c, 200, move);
    theHold.Accept(L"Move");
    ASSERT_EQ(theHold.UndoCount(), 1);
    ASSERT_EQ(c.PositionKeys().size(), 3u);
    EXPECT_TRUE(Near(c.GetValue(200).GetTrans(), {8, 0, 0}));

    ASSERT_TRUE(theHold.Undo());
    // The key at 200 is gone again, so the value there falls back to the 4 held from 100.
    EXPECT_EQ(c.PositionKeys().size(), 2u);
    EXPECT_TRUE(Near(c.GetValue(200).GetTrans(), {4, 0, 0}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(Near(c.GetValue(200).GetTrans(), {8, 0, 0}));
    theHold.Clear();
}
