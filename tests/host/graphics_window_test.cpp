/*
 * Tests picking and drawing on a recording window, from the camera mapping up to whole meshes. A
 * pick sets the pick flag and a hit region, clears the hit code, draws as usual and then reads the
 * hit code and distance; the order matters, because the draw calls do the testing. Random
 * triangles and meshes are compared with slower reference answers, while the fixture's pixel-sized
 * camera lets the other picks be worked out by hand. The last test checks that each drawing is
 * recorded with the state it was made under.
 */
#include "host/graphics_window.h"
#include "host/recording_window.h"
#include "host/viewport/camera.h"
#include "host/viewport/screen_hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Orthographic, looking down -z from z = 100, one world unit per pixel, 200 x 100 pixels:
// the world point (x, y, z) lies at pixel (100 + x, 50 - y), depth 100 - z.
ViewCamera PixelCamera() {
    ViewCamera c;
    c.perspective = false;
    // A height of 100 units over a window 100 pixels high gives the one unit per pixel that the
    // expected pixels rely on.
    c.orthoHeight = 100.0f;
    // The camera is placed at z = 100 and the view matrix is the inverse of that placement: a
    // point at z = 0 gets view z -100, which is depth 100.
    c.worldToView = Inverse(TransMatrix({0, 0, 100}));
    c.nearClip = 1.0f;
    c.farClip = 1000.0f;
    return c;
}

Mesh Triangle(Point3 a, Point3 b, Point3 c) {
    Mesh m;
    m.verts = {a, b, c};
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    // All three sides are marked visible, otherwise wireframe picks would have no edges to hit.
    m.faces[0].setEdgeVisFlags(EDGE_ALL);
    return m;
}

// The pixel whose centre lies over world (x, y).
IPoint2 PixelOver(float x, float y) { return {int(std::floor(100.0f + x)), int(std::floor(50.0f - y))}; }

struct PickFixture : ::testing::Test {
    RecordingGraphicsWindow gw{200, 100};
    void SetUp() override { gw.setCamera(PixelCamera()); }
    // Runs one pick around draw and tells whether anything was hit. A point pick reads one entry
    // of pts and a box pick two opposite corners, so the caller must pass as many as the type
    // needs.
    bool Pick(int type, bool crossing, std::initializer_list<IPoint2> pts, auto&& draw, int epsilon = kHitTolerance) {
        std::vector<IPoint2> p(pts);
        RenderLimitsScope keep(gw);
        // Adds the pick flag to the limits the test has set, so wireframe or culling still
        // applies; the scope above takes the flag off again on return.
        gw.setRndLimits(gw.getRndLimits() | GW_PICK);
        gw.setHitRegion(MakeHitRegion(type, crossing, epsilon, p.data()));
        // Drops the result of an earlier pick, which could otherwise answer for this one.
        gw.clearHitCode();
        draw();
        return gw.checkHitCode();
    }
};

// An exact reference for a screen triangle against a rectangle: they overlap unless an axis
// of the rectangle or a normal of the triangle's edges separates them.
bool SeparatingAxisOverlap(const ScreenPoint t[3], const ScreenRect& r) {
    // Projects both shapes onto the axis and tells whether their ranges are apart. The axis need
    // not have unit length, since both ranges scale alike.
    auto separated = [&](float ax, float ay) {
        float tmin = 1e30f, tmax = -1e30f, rmin = 1e30f, rmax = -1e30f;
        for (int i = 0; i < 3; ++i) {
            const float d = t[i].x * ax + t[i].y * ay;
            tmin = std::min(tmin, d), tmax = std::max(tmax, d);
        }
        for (float x : {r.x0, r.x1})
            for (float y : {r.y0, r.y1}) {
                const float d = x * ax + y * ay;
                rmin = std::min(rmin, d), rmax = std::max(rmax, d);
            }
        // The comparisons are strict, so shapes that merely touch count as overlapping.
        return tmax < rmin || rmax < tmin;
    };
    if (separated(1, 0) || separated(0, 1)) return false;
    for (int i = 0; i < 3; ++i) {
        const ScreenPoint &a = t[i], &b = t[(i + 1) % 3];
        // The normal of edge (dx, dy) is (-dy, dx). For corners (0,0), (10,0), (0,10) and a
        // rectangle from (6,6) to (8,8), both rectangle axes overlap, but the slanted edge gives
        // the axis (-10,-10): the triangle spans -100 to 0 and the rectangle -160 to -120, so they
        // are apart.
        if (separated(-(b.y - a.y), b.x - a.x)) return false;
    }
    // For convex shapes these axes are sufficient: if none separates them, they overlap.
    return true;
}

} // namespace

TEST(ViewCamera, FramingShowsTheWholeBoxAndTheProjectionMatrixAgreesWithTheScreenMapping) {
    const Box3 box({-3, 10, 2}, {40, 25, 9});
    for (ViewKind kind : {ViewKind::Persp, ViewKind::Front, ViewKind::Top, ViewKind::Side}) {
        // One wide and one tall window, because the framing must fit the box whichever side is the
        // shorter.
        for (auto [w, h] : {std::pair{1280, 720}, std::pair{300, 900}}) {
            SCOPED_TRACE(::testing::Message() << int(kind) << " " << w << "x" << h);
            const ScreenMapping map(FrameBox(box, kind, float(w) / float(h)), w, h);
            Point3 s;
            ASSERT_TRUE(map.WorldToScreen(box.Center(), s));
            EXPECT_NEAR(s.x, float(w) / 2, 1e-2f);
            EXPECT_NEAR(s.y, float(h) / 2, 1e-2f);
            float proj[16];
            map.ProjectionMatrix(proj);
            for (int i = 0; i < 8; ++i) {
                ASSERT_TRUE(map.WorldToScreen(box[i], s));
                EXPECT_TRUE(s.x >= 0 && s.x <= float(w) && s.y >= 0 && s.y <= float(h)) << i;
                // Strictly between the clip planes, so no corner of the framed box is cut away.
                EXPECT_GT(s.z, map.Camera().nearClip);
                EXPECT_LT(s.z, map.Camera().farClip);
                // What OpenGL makes of the same point: clip = proj * view (column vectors).
                const Point3 v = box[i] * map.Camera().worldToView;
                // The matrix is stored by columns, so proj[8] is the first row of the third
                // column.
                const float cx = proj[0] * v.x + proj[8] * v.z + proj[12];
                const float cy = proj[5] * v.y + proj[9] * v.z + proj[13];
                // The whole bottom row is used, so the same code serves the perspective view,
                // where w depends on depth, and the orthographic ones.
                const float cw = proj[3] * v.x + proj[7] * v.y + proj[11] * v.z + proj[15];
                // Maps -1..1 to pixels: 0 becomes 640 in a window 1280 wide. The next line flips
                // y, because screen rows count downwards.
                EXPECT_NEAR((cx / cw + 1) * 0.5f * float(w), s.x, 1e-2f);
                EXPECT_NEAR((1 - cy / cw) * 0.5f * float(h), s.y, 1e-2f);
            }
        }
    }
}

TEST(ScreenHit, TrianglesAgreeWithASeparatingAxisReference) {
    ViewCamera cam;
    cam.fovY = 1.0f;
    const ScreenMapping map(cam, 320, 240);
    // A fixed seed repeats the same cases on each run, so the index printed on failure leads back
    // to its triangle.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(-6, 6), depth(2, 20), px(-20, 340), size(0, 40);
    int hits = 0, misses = 0;
    for (int i = 0; i < 20000; ++i) {
        // Braced lists are evaluated from left to right, which fixes the order of the random
        // draws; function arguments would not guarantee that. Depths start at 2, so all corners
        // lie in front of the camera.
        const Point3 v[3] = {{xy(rng), xy(rng), -depth(rng)}, {xy(rng), xy(rng), -depth(rng)},
                             {xy(rng), xy(rng), -depth(rng)}};
        // Regions start up to 20 pixels outside the 320 x 240 window; the factor 0.75 turns the
        // range -20..340 into -15..255 for y.
        const float x0 = px(rng), y0 = px(rng) * 0.75f;
        const ScreenRect r{x0, y0, x0 + size(rng), y0 + size(rng)};
        const ScreenPoint s[3] = {ToScreenPoint(map, v[0]), ToScreenPoint(map, v[1]), ToScreenPoint(map, v[2])};
        const bool expected = SeparatingAxisOverlap(s, r);
        const std::optional<float> got = TriangleHit(map, v[0], v[1], v[2], r);
        ASSERT_EQ(got.has_value(), expected) << i;
        (expected ? hits : misses)++;
        if (!got) continue;
        // The depth is that of a point of the triangle: no nearer than its nearest corner, and
        // no farther than any corner that lies in the region.
        const float nearest = std::min({-v[0].z, -v[1].z, -v[2].z});
        EXPECT_GE(*got, nearest - 1e-3f);
        // A corner inside the region is itself a candidate for the nearest point, so the answer
        // cannot lie deeper than that corner.
        for (int k = 0; k < 3; ++k)
            if (r.Contains(s[k].x, s[k].y)) {
                EXPECT_LE(*got, -v[k].z + 1e-3f);
            }
    }
    // Guards the comparison itself: agreement would mean little if nearly all the cases fell on
    // one side.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

TEST(ScreenHit, WhatLiesBehindTheCameraNeverHits) {
    ViewCamera cam;
    cam.nearClip = 1.0f;
    const ScreenMapping map(cam, 200, 200);
    const ScreenRect centre{95, 95, 105, 105};
    // Behind the camera a point projects through the centre with flipped signs; it must not count.
    EXPECT_FALSE(TriangleHit(map, {-1, -1, 5}, {1, -1, 5}, {0, 1, 5}, centre));
    EXPECT_FALSE(SegmentHit(map, {-1, 0, 5}, {1, 0, 5}, centre));
    // A triangle from behind to in front is cut at the near plane; its front part hits at the
    // near plane's depth.
    const std::optional<float> d = TriangleHit(map, {-1, -1, 5}, {1, -1, 5}, {0, 0.0f, -10}, centre);
    ASSERT_TRUE(d);
    // At z = -1 the sides are cut at (-0.6, -0.6), (0.6, -0.6) and (0, 0.6), which surround the
    // view axis, so the region meets the triangle right at the near plane.
    EXPECT_GE(*d, 1.0f - 1e-4f);
    const std::optional<float> s = SegmentHit(map, {0, 0, 5}, {0, 0, -10}, centre);
    ASSERT_TRUE(s);
    // This segment runs along the view axis through the eye; what remains of it starts at the near
    // plane, at depth 1.
    EXPECT_NEAR(*s, 1.0f, 1e-4f);
}

// A picked mesh is answered as its faces (or, in wire, its edges) tested one by one: the
// screen rectangle that turns most meshes away first must change no answer, with meshes
// reaching behind the camera and regions just beside them.
TEST(ScreenHit, MeshPicksEqualTheirFacesTestedOneByOne) {
    ViewCamera cam;
    cam.fovY = 1.0f;
    cam.nearClip = 1.0f;
    RecordingGraphicsWindow gw(320, 240);
    gw.setCamera(cam);
    const ScreenMapping& map = gw.getScreenMapping();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-8, 8), depth(-3, 25), px(-20, 340), size(0, 30), offset(-1.5f, 1.5f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 4000; ++i) {
        Mesh mesh;
        mesh.verts.resize(6);
        // Depths below 0 put a vertex behind the camera, so many meshes have to be clipped before
        // they are tested.
        for (Point3& v : mesh.verts) v = {xy(rng), xy(rng), -depth(rng)};
        mesh.setNumFaces(2);
        mesh.faces[0].setVerts(0, 1, 2), mesh.faces[1].setVerts(3, 4, 5);
        for (Face& f : mesh.faces) f.setEdgeVisFlags(EDGE_ALL);
        // Wire mode alternates with i and the regions beside a vertex with i / 2, so both modes
        // get both kinds of region: i = 2 is filled and i = 3 wire, each beside a vertex.
        const bool wire = i % 2 == 1;
        // Half the regions lie at a pixel or so from a vertex, where a rectangle test that
        // rounds the wrong way would show.
        Point3 near;
        // A vertex that cannot be projected leaves beside false, and the region then falls back to
        // a random place.
        const bool beside = i % 4 >= 2 && map.WorldToScreen(mesh.verts[size_t(i % 6)], near);
        const float x0 = beside ? near.x + offset(rng) : px(rng), y0 = beside ? near.y + offset(rng) : px(rng) * 0.75f;
        const IPoint2 corners[2] = {{int(std::floor(x0)), int(std::floor(y0))},
                                    {int(std::floor(x0 + size(rng))), int(std::floor(y0 + size(rng)))}};
        const int type = i % 3 == 0 ? HITTYPE_POINT : HITTYPE_BOX;
        const HitRegion region = MakeHitRegion(type, true, kHitTolerance, corners);
        // Rebuilds the region in continuous pixel coordinates. A point stands for its pixel's
        // centre, 110 for 110.5, widened by the tolerance; a box includes its last pixel, so 10 to
        // 12 covers 10.0 to 13.0.
        const ScreenRect r = type == HITTYPE_POINT
                                 ? ScreenRect{float(region.rect.left) + 0.5f - kHitTolerance,
                                              float(region.rect.top) + 0.5f - kHitTolerance,
                                              float(region.rect.left) + 0.5f + kHitTolerance,
                                              float(region.rect.top) + 0.5f + kHitTolerance}
                                 : ScreenRect{float(region.rect.left), float(region.rect.top),
                                              float(region.rect.right) + 1.0f, float(region.rect.bottom) + 1.0f};
        std::optional<float> expected;
        // Keeps the smallest depth over all faces or edges, which is what the window should report
        // as the hit distance.
        auto nearest = [&](std::optional<float> d) {
            if (d && (!expected || *d < *expected)) expected = d;
        };
        for (const Face& f : mesh.faces) {
            const Point3 &a = mesh.verts[f.v[0]], &b = mesh.verts[f.v[1]], &c = mesh.verts[f.v[2]];
            if (wire) nearest(SegmentHit(map, a, b, r)), nearest(SegmentHit(map, b, c, r)), nearest(SegmentHit(map, c, a, r));
            else nearest(TriangleHit(map, a, b, c, r));
        }
        // Back-face culling stays off, since the random faces wind either way and the reference
        // tests them all.
        gw.setRndLimits(GW_PICK | GW_Z_BUFFER | (wire ? GW_WIREFRAME : 0));
        gw.setHitRegion(region);
        gw.clearHitCode();
        gw.renderMesh(mesh, nullptr, 0);
        ASSERT_EQ(gw.checkHitCode(), expected.has_value()) << i;
        if (expected) {
            // Compared exactly: turning a mesh away early is a shortcut and may not change the
            // distance at all.
            EXPECT_EQ(gw.getHitDistance(), *expected) << i;
        }
        (expected ? hits : misses)++;
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 500);
}

TEST_F(PickFixture, APointHitsWithinItsToleranceAndABoxByCrossingOrWindow) {
    // The hypotenuse is x + y = 20. A tolerance square around (12.5, 12.5) reaches it from 2.5
    // pixels on, while around (16.5, 15.5), the centre of the pixel over (16, 16), it stays clear
    // below 6.
    const Mesh tri = Triangle({0, 0, 0}, {20, 0, 0}, {0, 20, 0});
    auto draw = [&] { gw.renderMesh(tri, nullptr, 0); };
    struct Case {
        const char* what;
        int type;
        bool crossing;
        std::vector<IPoint2> pts;
        bool hit;
    } cases[] = {
        {"inside", HITTYPE_POINT, true, {PixelOver(5, 5)}, true},
        {"4 pixels off the hypotenuse", HITTYPE_POINT, true, {PixelOver(12.5f, 12.5f)}, true},
        {"beyond the tolerance", HITTYPE_POINT, true, {PixelOver(16, 16)}, false},
        {"crossing box over a corner", HITTYPE_BOX, true, {PixelOver(-5, -5), PixelOver(2, 2)}, true},
        {"window box over a corner", HITTYPE_BOX, false, {PixelOver(-5, -5), PixelOver(2, 2)}, false},
        {"window box around it, corners reversed", HITTYPE_BOX, false, {PixelOver(25, -3), PixelOver(-3, 25)}, true},
        {"crossing box beside it", HITTYPE_BOX, true, {PixelOver(22, 0), PixelOver(30, 10)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HitRegion r = MakeHitRegion(c.type, c.crossing, kHitTolerance, c.pts.data());
        RenderLimitsScope keep(gw);
        gw.setRndLimits(GW_PICK | GW_Z_BUFFER);
        gw.setHitRegion(r);
        gw.clearHitCode();
        draw();
        EXPECT_EQ(gw.checkHitCode(), c.hit);
        if (c.hit) {
            // The triangle lies in z = 0, so wherever it is hit the distance is the camera's 100.
            EXPECT_NEAR(gw.getHitDistance(), 100.0f, 1e-3f);
        }
    }
    EXPECT_TRUE(gw.records().empty()) << "pick mode draws nothing";
    // These are the limits the window started with; each pass of the loop set its own and its
    // scope put these back.
    EXPECT_EQ(gw.getRndLimits(), GW_Z_BUFFER | GW_ILLUM) << "the limits are restored";
}

TEST_F(PickFixture, WireframeHitsEdgesOnlyAndCulledFacesCannotBeHit) {
    Mesh tri = Triangle({-30, -30, 0}, {30, -30, 0}, {0, 30, 0});
    // This pixel is about 17 pixels from the slanted sides and 25 from the bottom one, so only a
    // filled face can be hit there.
    const IPoint2 middle = PixelOver(0, -5);
    auto draw = [&] { gw.renderMesh(tri, nullptr, 0); };
    EXPECT_TRUE(Pick(HITTYPE_POINT, true, {middle}, draw));
    gw.setRndLimits(GW_WIREFRAME | GW_Z_BUFFER);
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {middle}, draw));
    EXPECT_TRUE(Pick(HITTYPE_POINT, true, {PixelOver(0, -31)}, draw)) << "on the bottom edge";
    // Leaves out the flag of the first edge, from vertex 0 to vertex 1, which is the bottom side
    // picked above.
    tri.faces[0].setEdgeVisFlags(EDGE_B | EDGE_C);
    // The flags were changed directly on the face, so edges cached from the old flags must be
    // dropped before the next draw.
    tri.InvalidateTopologyCache();
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {PixelOver(0, -31)}, draw)) << "an invisible edge is not drawn";
    // Counter-clockwise seen from +z faces the camera; reversed it faces away.
    gw.setRndLimits(GW_Z_BUFFER | GW_BACKCULL);
    EXPECT_TRUE(Pick(HITTYPE_POINT, true, {middle}, draw));
    // Swapping two vertices reverses the winding without moving the triangle, so culling alone
    // explains the miss.
    tri.faces[0].setVerts(0, 2, 1);
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {middle}, draw));
    tri.faces[0].SetHide(true);
    // Culling goes off again: the face still winds backwards and would be missed for that reason,
    // whether hidden or not.
    gw.setRndLimits(GW_Z_BUFFER);
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {middle}, draw)) << "hidden faces are not drawn";
}

TEST_F(PickFixture, MarkersAndPolylinesHitWhereTheyAreDrawnUnderTheTransform) {
    gw.setTransform(TransMatrix({10, 0, 0}));
    const Point3 at{0, 0, 0}; // world (10, 0): pixel (110, 50)
    auto cross = [&] { gw.marker(at, X_MRKR); };
    // Tolerance 0 tests the cross itself: its arms are diagonal, so 3 right and 3 down of pixel
    // (110, 50) is on one, while 3 right alone is not.
    EXPECT_TRUE(Pick(HITTYPE_POINT, true, {{113, 53}}, cross, 0)) << "on an arm of the cross";
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {{113, 50}}, cross, 0)) << "between the arms";
    // Without the transform the marker would sit on this very pixel, and the full tolerance would
    // find it.
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {{100, 50}}, cross)) << "the transform moved it";
    // World x from 10 to 30, y from 0 to 20; the closing side runs down x = 10.
    const Point3 square[4] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
    auto open = [&] { gw.polyline(square, 4, false); };
    auto closed = [&] { gw.polyline(square, 4, true); };
    const IPoint2 onClosingSide = PixelOver(10.2f, 10); // world (10.5, 10), beside x = 10 by half a pixel
    // With tolerance 1 the region spans x from 9.5 to 11.5. It reaches only the side at x = 10,
    // which exists just in the closed polyline; the others are far off.
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {onClosingSide}, open, 1));
    EXPECT_TRUE(Pick(HITTYPE_POINT, true, {onClosingSide}, closed, 1));
    EXPECT_FALSE(Pick(HITTYPE_POINT, true, {PixelOver(20, 10)}, closed, 1)) << "the inside of a polyline";
    // A window box must hold the whole outline: x from 8 to 32 encloses 10 to 30, while the box in
    // the next line ends near 25 and cuts it.
    EXPECT_TRUE(Pick(HITTYPE_BOX, false, {PixelOver(8, -2), PixelOver(32, 22)}, closed));
    EXPECT_FALSE(Pick(HITTYPE_BOX, false, {PixelOver(8, -2), PixelOver(25, 22)}, closed));
}

TEST(RecordingWindow, KeepsEveryDrawingWithItsStateInOrder) {
    RecordingGraphicsWindow gw;
    const Mesh tri = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    gw.clearScreen({0.1f, 0.2f, 0.3f});
    gw.setTransform(TransMatrix({5, 0, 0}));
    const Material mtls[2] = {SolidMaterial({1, 0, 0}), SolidMaterial({0, 1, 0})};
    const IRect damage{1, 2, 30, 40};
    gw.renderMesh(tri, mtls, 2, &damage);
    gw.setRndLimits(GW_WIREFRAME);
    gw.setColor(LINE_COLOR, GetUIColor(COLOR_SELECTION));
    gw.renderMesh(tri, nullptr, 0);
    gw.marker({1, 2, 3}, X_MRKR);
    gw.endFrame();

    const auto& r = gw.records();
    // Five drawings, five records: setting the transform, limits or colour adds none but shows up
    // in the records that follow.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, DrawKind::Clear);
    EXPECT_EQ(r[0].background, Point3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(r[1].kind, DrawKind::Mesh);
    EXPECT_FALSE(r[1].wire());
    // With materials given, the shown colour is that of the first one, here red.
    EXPECT_EQ(r[1].shownColour(), Point3(1, 0, 0));
    EXPECT_EQ(r[1].materials.size(), 2u);
    EXPECT_EQ(r[1].damage, damage);
    // The transform in force at the draw is kept with the record: x = 1 moved by 5 gives 6. It
    // stays set, so the marker below moves by the same amount.
    EXPECT_EQ(r[1].worldPoints()[1], Point3(6, 0, 0));
    EXPECT_TRUE(r[2].wire());
    EXPECT_TRUE(r[2].materials.empty());
    EXPECT_FALSE(r[2].damage);
    // Drawn in wire and without materials, the mesh shows the line colour set just before it.
    EXPECT_EQ(r[2].shownColour(), GetUIColor(COLOR_SELECTION));
    EXPECT_EQ(r[3].kind, DrawKind::Marker);
    EXPECT_EQ(r[3].marker, X_MRKR);
    EXPECT_EQ(r[3].worldPoints()[0], Point3(6, 2, 3));
    EXPECT_EQ(r[4].kind, DrawKind::EndFrame);
    // The two colours must differ, or a drawing could not tell a selected object from a frozen
    // one.
    EXPECT_NE(GetUIColor(COLOR_SELECTION), GetUIColor(COLOR_FREEZE));
}
