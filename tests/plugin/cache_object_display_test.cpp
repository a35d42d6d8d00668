/*
 * Checks what a played cache object draws, which bounds it reports and what the mouse can hit,
 * using a graphics window that records draw calls instead of showing them. The fixture plays three
 * unit cubes under a node at x = 100, seen straight from above at 10 pixels per unit. Tests change
 * parameters with Set() and the sub-object level with Level(), run Display() or a hit test, and
 * then read the window's records or the viewport's hit list. Records pile up until clearRecords()
 * is called, and parameters stay set from one case to the next within a test.
 */
#include "host/recording_window.h"
#include "host/scene/node.h"
#include "tests/plugin/lifecycle_support.h"
#include "tests/plugin/playing_cubes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

using namespace TesselTools;

namespace {

class CacheObjectDisplayTest : public PlayingCubesTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the object and the node are built from what it sets
        // up.
        PlayingCubesTest::SetUp();
        obj = Playing(cubes);
        obj->params().SetValue(pb_iconSize, 0, 10.0f);
        node = ip.GetScene().CreateNode(obj, L"Cache");
        // Away from the origin, so that object space and world space cannot be mistaken for each
        // other.
        node->SetNodeTM(0, TransMatrix({100, 0, 0}));
        node->SetWireColor(kWire);
        // Looking straight down on the cubes from above, 1 unit = 10 pixels.
        ViewCamera cam;
        cam.perspective = false;
        // 48 units over 480 pixels make 10 pixels per unit. The translation below puts world point
        // (104, 2) at the centre of the window.
        cam.orthoHeight = 48.0f;
        cam.worldToView = TransMatrix({-104, -2, -100});
        gw.setCamera(cam);
        // The viewport gets the address of gw, which is declared before it and so is destroyed
        // after it.
        vpt.setGW(&gw);
    }
    void Set(ParamID id, int value) { obj->params().SetValue(id, 0, value); }
    // Level 0 is the whole object, 1 its elements and 2 the gizmo. The modes are required by the
    // call but not used here.
    void Level(int level) {
        XFormModes modes;
        obj->ActivateSubobjSel(level, modes);
    }
    std::vector<DrawKind> Kinds() const {
        std::vector<DrawKind> kinds;
        for (const DrawRecord& r : gw.records()) kinds.push_back(r.kind);
        return kinds;
    }

    const Point3 kWire{0.2f, 0.9f, 0.3f};
    std::shared_ptr<tsCache_obj> obj;
    INode* node = nullptr;
    RecordingGraphicsWindow gw{640, 480};
    ViewExp vpt{640, 480};
};

// Time 160 is sample 1, where element 1 is hidden.
constexpr TimeValue kSample1 = 160;

bool Near(const Point3& a, const Point3& b) { return (a - b).Length() < 1e-4f; }

} // namespace

TEST_F(CacheObjectDisplayTest, BoundingBoxesHoldTheIconAndTheShownMeshOnly) {
    // Three unit cubes at (2n, n, 0) at time 0: the mesh spans (0,0,0)-(5,3,1); the icon of
    // size 10 spans -10 to about 5 on every axis.
    const Box3 cubesBox{{0, 0, 0}, {5, 3, 1}};
    struct Case {
        const char* what;
        int icon, cache;
        bool wantIcon, wantCache;
    };
    const Case cases[] = {
        {"icon and cache", 1, 1, true, true},
        {"cache alone", 0, 1, false, true},
        {"icon alone", 1, 0, true, false},
        {"neither", 0, 0, false, false},
    };
    // Each case sets both flags, because the object keeps the values of the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(pb_vpDisplayIcon, c.icon);
        Set(pb_vpDisplayCache, c.cache);
        const Box3 local = obj->GetLocalBoundBox(0, node);
        const Box3 world = obj->GetWorldBoundBox(0, node);
        if (!c.wantIcon && !c.wantCache) {
            EXPECT_TRUE(local.IsEmpty());
            EXPECT_TRUE(world.IsEmpty());
            // An empty box has no corners worth comparing.
            continue;
        }
        // Starts empty and grows by each part that is shown. With both, it runs from -10 on every
        // axis to 5, the cubes reaching 5 in x and the icon about 5 in y and z.
        Box3 want;
        if (c.wantIcon) want += Box3{{-10, -10, -10}, Point3{0.5f, 0.5f, 0.5f} * 10.0f};
        if (c.wantCache) want += cubesBox;
        EXPECT_TRUE(Near(local.pmin, want.pmin));
        // The icon reaches a little short of 0.5 x its size.
        EXPECT_LE(local.pmax.x, want.pmax.x);
        EXPECT_GT(local.pmax.x, want.pmax.x - 1.0f);
        // The icon's far side is known only to within a unit, so the exact check of the far corner
        // is left to the case without it.
        if (!c.wantIcon) {
            EXPECT_TRUE(Near(local.pmax, cubesBox.pmax));
        }
        // The node only moves by 100 in x, so the world box is the local box shifted.
        EXPECT_TRUE(Near(world.pmin, want.pmin + Point3{100, 0, 0}));
        EXPECT_TRUE(Near(world.pmax, local.pmax + Point3{100, 0, 0}));
    }
}

TEST_F(CacheObjectDisplayTest, TheIconBoxSitsAtThePivotUnderAnObjectOffset) {
    Set(pb_vpDisplayCache, 0);
    node->SetObjOffsetPos({0, 0, 50});
    const Box3 local = obj->GetLocalBoundBox(0, node);
    // The offset lifts the object by 50, so seen from the object the pivot is at z = -50, and the
    // icon starts 10 below that.
    EXPECT_TRUE(Near(local.pmin, {-10, -10, -60}));
    // In world space the icon stays where the node's pivot is, whatever the offset.
    const Box3 world = obj->GetWorldBoundBox(0, node);
    EXPECT_TRUE(Near(world.pmin, {90, -10, -10}));
}

TEST_F(CacheObjectDisplayTest, WithoutIconOrValidMeshTheWorldBoxIsEmpty) {
    // Nothing can be played from a file that is not there, so with the icon off as well there is
    // nothing to bound.
    obj->params().SetValue(pb_fileName, 0, (dir / "missing.tsc").wstring());
    Set(pb_vpDisplayIcon, 0);
    EXPECT_TRUE(obj->GetWorldBoundBox(0, node).IsEmpty());
    EXPECT_FALSE(obj->meshValid());
}

TEST_F(CacheObjectDisplayTest, ABuildDuringPlaybackDropsTheGeometryCacheAtTheNextBoxQuery) {
    ip.SetAnimPlaying(true);
    obj->UpdateMesh(0);
    ASSERT_TRUE(obj->refreshGeometryCache());
    // Only the change in this counter matters, so its value is taken just before the query.
    const int drops = obj->mesh.geomInvalidations();
    obj->GetLocalBoundBox(0, node);
    // The first query drops the cached geometry once and lowers the flag. If the flag stayed up,
    // the second query would drop it again and the count would rise by two.
    EXPECT_EQ(obj->mesh.geomInvalidations(), drops + 1);
    EXPECT_FALSE(obj->refreshGeometryCache());
    obj->GetLocalBoundBox(0, node);
    EXPECT_EQ(obj->mesh.geomInvalidations(), drops + 1);
}

TEST_F(CacheObjectDisplayTest, ObjectLevelDrawsTheMeshThenTheMarkersThenTheIcon) {
    struct Case {
        const char* what;
        int cache, icon, markers, deleteObjects;
        std::vector<DrawKind> want;
    };
    using K = DrawKind;
    const std::vector<Case> cases = {
        {"everything", 1, 1, 1, 0, {K::Mesh, K::Marker, K::Mesh}},
        {"deleted elements leave no markers", 1, 1, 1, 1, {K::Mesh, K::Mesh}},
        {"markers off", 1, 1, 0, 0, {K::Mesh, K::Mesh}},
        {"no icon", 1, 0, 1, 0, {K::Mesh, K::Marker}},
        {"cache off: the icon alone", 0, 1, 1, 0, {K::Mesh}},
        {"nothing", 0, 0, 1, 0, {}},
    };
    // All four parameters are set in each case, since the object carries them over from the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(pb_vpDisplayCache, c.cache);
        Set(pb_vpDisplayIcon, c.icon);
        Set(pb_vpShowMarkers, c.markers);
        Set(pb_vpDeleteObjects, c.deleteObjects);
        gw.clearRecords();
        gw.setRndLimits(GW_Z_BUFFER | GW_ILLUM);
        // Drawn at sample 1, because a marker needs a hidden element.
        EXPECT_EQ(obj->Display(kSample1, node, &vpt, 0), 0);
        EXPECT_EQ(Kinds(), c.want);
        // The mesh and the icon need different limits while drawing, so the viewport's own must be
        // put back at the end.
        EXPECT_EQ(gw.getRndLimits(), DWORD(GW_Z_BUFFER | GW_ILLUM));
    }
    // The last "everything" drawing: the shaded mesh, the cross at element 1 (at (2.5, 1, 0)
    // in object space) and the icon in wire at the pivot.
    Set(pb_vpDisplayCache, 1);
    Set(pb_vpDisplayIcon, 1);
    Set(pb_vpDeleteObjects, 0);
    gw.clearRecords();
    obj->Display(kSample1, node, &vpt, 0);
    const auto& r = gw.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].wire());
    EXPECT_EQ(r[0].numFaces, 3 * 12); // element 1's faces stay, hidden
    EXPECT_EQ(r[1].marker, X_MRKR);
    ASSERT_EQ(r[1].points.size(), 1u);
    // The marker is given in object space, so the node's offset of 100 does not appear in it.
    EXPECT_TRUE(Near(r[1].points[0], {2.5f, 1, 0}));
    EXPECT_EQ(r[1].lineColour, kWire);
    EXPECT_TRUE(r[2].wire());
    EXPECT_EQ(r[2].numFaces, kIconFaces);
    EXPECT_EQ(r[2].lineColour, kWire);
    // The icon belongs to the pivot, so it is drawn with the node's matrix rather than the
    // object's.
    EXPECT_EQ(r[2].transform, node->GetNodeTM(kSample1));
}

// A redraw of part of the window reaches every mesh drawn, so no pixel outside it changes.
TEST_F(CacheObjectDisplayTest, EveryMeshDrawnCarriesTheViewportsDamageRectangle) {
    const IRect damage{10, 20, 200, 150};
    struct Case {
        const char* what;
        int level;
        bool wireframe;
        size_t meshes;
    };
    const Case cases[] = {
        {"shaded mesh and icon", 0, false, 2},
        {"forced wireframe mesh and icon", 0, true, 2},
        {"mesh and element boxes", 1, false, 1 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level(c.level);
        Set(pb_vpWireframe, c.wireframe);
        // The second pass has no rectangle and expects none in the records, which would show one
        // left over from the first.
        for (const std::optional<IRect>& given : {std::optional<IRect>(damage), std::optional<IRect>()}) {
            vpt.SetDamageRect(given);
            gw.clearRecords();
            obj->Display(0, node, &vpt, 0);
            const auto meshes = gw.recordsOf(DrawKind::Mesh);
            // At the elements level there is one box per element and no icon, hence 1 + 3.
            ASSERT_EQ(meshes.size(), c.meshes);
            for (const DrawRecord* m : meshes) EXPECT_EQ(m->damage, given);
        }
    }
}

TEST_F(CacheObjectDisplayTest, ForcedWireframeTakesTheFreezeSelectionOrWireColour) {
    Set(pb_vpWireframe, 1);
    // With the icon off, nothing else is drawn as part of the object level, and the mesh is the
    // first record in every case.
    Set(pb_vpDisplayIcon, 0);
    struct Case {
        const char* what;
        bool frozen, selected;
        int level;
        Point3 want;
    };
    const Case cases[] = {
        {"plain", false, false, 0, kWire},
        {"selected", false, true, 0, GetUIColor(COLOR_SELECTION)},
        {"frozen beats selected", true, true, 0, GetUIColor(COLOR_FREEZE)},
        {"at a sub-object level", false, true, 2, GetUIColor(COLOR_FREEZE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The properties are read, changed and written back, so only the frozen flag differs.
        NodeProperties props = node->GetProperties();
        props.frozen = c.frozen;
        node->SetProperties(props);
        node->SetSelected(c.selected);
        Level(c.level);
        gw.clearRecords();
        // Wireframe is not among these limits, so the wire check below can pass only through the
        // parameter.
        gw.setRndLimits(GW_Z_BUFFER | GW_BACKCULL | GW_ILLUM);
        obj->Display(0, node, &vpt, 0);
        ASSERT_FALSE(gw.records().empty());
        const DrawRecord& mesh = gw.records()[0];
        EXPECT_TRUE(mesh.wire());
        EXPECT_TRUE(mesh.limits & GW_BACKCULL); // the viewport's other limits stay
        // At a sub-object level the mesh takes the freeze colour even though the node is selected
        // and not frozen.
        EXPECT_EQ(mesh.lineColour, c.want);
        EXPECT_EQ(gw.getRndLimits(), DWORD(GW_Z_BUFFER | GW_BACKCULL | GW_ILLUM));
    }
}

TEST_F(CacheObjectDisplayTest, GizmoLevelDrawsThreeCirclesOfSixteenSegmentsUnderTheGizmo) {
    obj->gizmo().SetValue(0, TransMatrix({0, 0, 7}));
    Level(2);
    obj->Display(0, node, &vpt, 0);
    const auto circles = gw.recordsOf(DrawKind::Polyline);
    ASSERT_EQ(circles.size(), 3u);
    for (int plane = 0; plane < 3; ++plane) {
        const DrawRecord& c = *circles[size_t(plane)];
        EXPECT_TRUE(c.closed);
        EXPECT_TRUE(c.wire());
        EXPECT_EQ(c.lineColour, GetUIColor(COLOR_SELECTION));
        // The gizmo's matrix applies first and the object's second, which centres the circles at
        // (100, 0, 7).
        EXPECT_EQ(c.transform, TransMatrix({0, 0, 7}) * node->GetObjectTM(0));
        // The line is closed, so 16 points make 16 segments and the first point is not repeated.
        ASSERT_EQ(c.points.size(), 16u);
        // Circle 0 starts on the x axis, 1 on y and 2 on z, each at radius 40.
        EXPECT_TRUE(Near(c.points[0], Point3{plane == 0 ? 40.0f : 0, plane == 1 ? 40.0f : 0, plane == 2 ? 40.0f : 0}));
        for (const Point3& p : c.points) {
            EXPECT_NEAR(p.Length(), 40.0f, 1e-3f);
            // Circle 0 has z = 0, circle 1 has x = 0 and circle 2 has y = 0, so together they
            // cover the three coordinate planes.
            EXPECT_EQ(p[(plane + 2) % 3], 0.0f); // in the circle's plane
        }
    }
}

TEST_F(CacheObjectDisplayTest, ElementsLevelDrawsSelectedBoxesFirstInTheSelectionColour) {
    Level(1);
    obj->Display(0, node, &vpt, 0);
    auto boxes = gw.recordsOf(DrawKind::Mesh);
    // Record 0 is the mesh in all of these checks, so the boxes start at index 1.
    ASSERT_EQ(boxes.size(), 1u + 3u); // the played mesh, then a box per element
    for (size_t i = 1; i < boxes.size(); ++i) EXPECT_EQ(boxes[i]->lineColour, kWire);

    obj->elementSelection() = {2};
    gw.clearRecords();
    obj->Display(0, node, &vpt, 0);
    boxes = gw.recordsOf(DrawKind::Mesh);
    ASSERT_EQ(boxes.size(), 4u);
    const Point3 wantFirst{4, 2, 0}; // element 2's box corner at time 0
    EXPECT_EQ(boxes[1]->lineColour, GetUIColor(COLOR_SELECTION));
    // Every coordinate of the box is zero or more, so the corner nearest to the origin is its
    // lowest one. It tells which element the box belongs to.
    EXPECT_TRUE(Near(*std::min_element(boxes[1]->points.begin(), boxes[1]->points.end(),
                                       [](const Point3& a, const Point3& b) { return a.LengthSquared() < b.LengthSquared(); }),
                     wantFirst));
    EXPECT_EQ(boxes[2]->lineColour, kWire);
    EXPECT_EQ(boxes[3]->lineColour, kWire);
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(boxes[i]->wire());
}

TEST_F(CacheObjectDisplayTest, RetainedModeKeepsTheMeshAsRenderItemsAndDisplayAddsOnlyOverlays) {
    ip.SetRetainedDisplay(true);
    RenderItemContainer items;
    EXPECT_TRUE(obj->UpdateDisplay({0}, items));
    ASSERT_EQ(items.NumItems(), 1);
    EXPECT_EQ(items.Item(0).getNumFaces(), 3 * 12);
    obj->Display(0, node, &vpt, 0);
    // The mesh is already held as a render item; drawing it here as well would show it twice.
    EXPECT_EQ(Kinds(), std::vector<DrawKind>{DrawKind::Mesh}); // the icon only
    EXPECT_EQ(gw.records()[0].numFaces, kIconFaces);

    Set(pb_vpDisplayCache, 0);
    // The container still holds the item from the first call, so this also checks that an update
    // takes out what is no longer shown.
    EXPECT_TRUE(obj->UpdateDisplay({0}, items));
    EXPECT_EQ(items.NumItems(), 0);
}

namespace {

// The reference: a point hits an element when one of its box's twelve edges on screen
// crosses the square of the tolerance around the point's pixel centre; a window holds an
// element when all eight corners lie in the pixels it covers.
struct Reference {
    // The bits of a corner's index choose its side: bit 0 for x, bit 1 for y and bit 2 for z. Two
    // corners whose indices differ in one bit are therefore the ends of an edge.
    std::vector<std::array<Point3, 8>> corners; // screen space

    // Liang-Barsky: whether segment a-b meets the closed rectangle.
    static bool SegmentMeetsRect(const Point3& a, const Point3& b, float x0, float y0, float x1, float y1) {
        // The part of the segment still inside, as fractions of its length. For (0, 0) to (10, 0)
        // against x from 4 to 6, it shrinks to 0.4 up to 0.6, which is a hit.
        float lo = 0.0f, hi = 1.0f;
        const float d[2] = {b.x - a.x, b.y - a.y};
        const float fromLo[2] = {a.x - x0, a.y - y0}, toHi[2] = {x1 - a.x, y1 - a.y};
        for (int k = 0; k < 2; ++k) {
            for (const auto& [p, q] : {std::pair{-d[k], fromLo[k]}, std::pair{d[k], toHi[k]}}) {
                // The segment runs parallel to this side: it is out if it starts beyond it, and
                // otherwise the side sets no limit.
                if (p == 0.0f) {
                    if (q < 0.0f) return false;
                } else if (p < 0.0f) {
                    // A negative p means that the segment enters across this side, so the start
                    // moves up; a positive p means it leaves, so the end moves down.
                    lo = std::max(lo, q / p);
                } else {
                    hi = std::min(hi, q / p);
                }
            }
        }
        // Equality counts, so a segment that only touches a corner of the rectangle is a hit.
        return lo <= hi;
    }
    std::set<uint32_t> pointHits(IPoint2 m) const {
        std::set<uint32_t> hits;
        // Pixel m covers m to m + 1, so its centre is half a pixel further on.
        const float cx = float(m.x) + 0.5f, cy = float(m.y) + 0.5f, r = float(kHitTolerance);
        // Each edge is tested once, from the end where its bit is clear: 8 corners with 3 bits
        // each, halved, gives 12 edges. The set keeps an element once however many of its edges
        // are hit.
        for (size_t e = 0; e < corners.size(); ++e)
            for (int i = 0; i < 8; ++i)
                for (const int bit : {1, 2, 4})
                    if (!(i & bit) && SegmentMeetsRect(corners[e][size_t(i)], corners[e][size_t(i | bit)], cx - r,
                                                       cy - r, cx + r, cy + r))
                        hits.insert(uint32_t(e));
        return hits;
    }
    std::set<uint32_t> windowHits(IPoint2 a, IPoint2 b) const {
        // Expects a to be the upper left pixel and b the lower right one.
        std::set<uint32_t> hits;
        for (size_t e = 0; e < corners.size(); ++e)
            if (std::all_of(corners[e].begin(), corners[e].end(), [&](const Point3& c) {
                    // The last pixel is covered up to its far side, hence the + 1 on the upper
                    // bounds.
                    return c.x >= float(a.x) && c.x <= float(b.x) + 1.0f && c.y >= float(a.y) && c.y <= float(b.y) + 1.0f;
                }))
                hits.insert(uint32_t(e));
        return hits;
    }
};

} // namespace

TEST_F(CacheObjectDisplayTest, ElementHitsEqualABruteForceReference) {
    // Element n's unit cube at (2n, n, 0) at time 0, under the node at (100, 0, 0).
    Reference ref;
    for (int n = 0; n < 3; ++n) {
        std::array<Point3, 8> c;
        for (int i = 0; i < 8; ++i) {
            // The element's place, the node's offset of 100 and the corner's bits added up in
            // world space.
            const Point3 world = Point3{100.0f + 2.0f * float(n) + float(i & 1), float(n) + float((i >> 1) & 1), float((i >> 2) & 1)};
            ASSERT_TRUE(gw.getScreenMapping().WorldToScreen(world, c[size_t(i)]));
        }
        ref.corners.push_back(c);
    }
    // Empties the list after reading it, so hits from one query do not count in the next.
    auto logged = [&] {
        std::set<uint32_t> got;
        for (const HitRecord& h : vpt.GetSubObjHitList().Hits()) {
            EXPECT_EQ(h.node, node);
            got.insert(h.hitInfo);
        }
        vpt.ClearSubObjHitList();
        return got;
    };
    int pointsWithHits = 0;
    // The cubes take x 280 to 330 on screen: (100 - 104) * 10 + 320 and (105 - 104) * 10 + 320.
    // The grid therefore covers empty pixels around them too.
    for (int y = 150; y < 330; y += 3)
        for (int x = 200; x < 440; x += 3) {
            IPoint2 m{x, y};
            // The call returns 0 even when it finds elements; the hits go into the viewport's
            // sub-object list.
            EXPECT_EQ(obj->HitTestElements(0, node, HITTYPE_POINT, 0, 0, &m, &vpt), 0);
            const std::set<uint32_t> want = ref.pointHits(m);
            pointsWithHits += want.empty() ? 0 : 1;
            ASSERT_EQ(logged(), want) << x << "," << y;
        }
    // Guards against a comparison of nothing but empty sets, which would pass without testing
    // hits.
    EXPECT_GT(pointsWithHits, 50);
    // Windows: around everything, around element 1 alone, and through element 1.
    const Point3& e1lo = ref.corners[1][0];
    const Point3& e1hi = ref.corners[1][7];
    // Screen y can run against world y, so the lower and upper corners are sorted before the
    // margin of 2 pixels is added.
    const int x0 = int(std::min(e1lo.x, e1hi.x)) - 2, x1 = int(std::max(e1lo.x, e1hi.x)) + 2;
    const int y0 = int(std::min(e1lo.y, e1hi.y)) - 2, y1 = int(std::max(e1lo.y, e1hi.y)) + 2;
    for (auto [a, b] : {std::pair{IPoint2{0, 0}, IPoint2{639, 479}}, {IPoint2{x0, y0}, IPoint2{x1, y1}},
                        {IPoint2{x0 + 6, y0}, IPoint2{x1, y1}}}) {
        // The third window starts 6 pixels further right than the second. That is 4 pixels into a
        // cube 10 pixels wide, so it cuts through element 1 and must not take it.
        IPoint2 corners[2] = {a, b};
        obj->HitTestElements(0, node, HITTYPE_BOX, 0, 0, corners, &vpt);
        EXPECT_EQ(logged(), ref.windowHits(a, b)) << a.x << "," << a.y << " " << b.x << "," << b.y << " e1 " << e1lo.x << "," << e1lo.y << " " << e1hi.x << "," << e1hi.y;
    }
    // Only the selected, or only the others.
    obj->elementSelection() = {1};
    // The whole window, so only the selection flags can keep an element out.
    IPoint2 all[2] = {{0, 0}, {639, 479}};
    obj->HitTestElements(0, node, HITTYPE_BOX, 0, HIT_SELONLY, all, &vpt);
    EXPECT_EQ(logged(), (std::set<uint32_t>{1}));
    obj->HitTestElements(0, node, HITTYPE_BOX, 0, HIT_UNSELONLY, all, &vpt);
    EXPECT_EQ(logged(), (std::set<uint32_t>{0, 2}));
}

TEST_F(CacheObjectDisplayTest, SelectionByHitTakesTheFirstHitOrEveryHitInARegion) {
    Level(1);
    IPoint2 all[2] = {{0, 0}, {639, 479}};
    obj->HitTestElements(0, node, HITTYPE_BOX, 0, 0, all, &vpt);
    const std::vector<HitRecord> hits = vpt.GetSubObjHitList().Hits();
    ASSERT_EQ(hits.size(), 3u);
    // The second argument selects or deselects, and the third applies the call to every hit
    // instead of the first.
    obj->SelectSubComponent({hits[1]}, true, false);
    EXPECT_EQ(obj->elementSelection(), (ElementSet{1}));
    obj->SelectSubComponent(hits, true, false); // a click: the first only
    // Selecting adds to what is there: element 0, the first hit, joins element 1.
    EXPECT_EQ(obj->elementSelection(), (ElementSet{0, 1}));
    obj->SelectSubComponent(hits, false, true); // a region deselects all it hit
    EXPECT_TRUE(obj->elementSelection().empty());
    EXPECT_EQ(theHold.UndoCount(), 0); // no hold was open
}

TEST_F(CacheObjectDisplayTest, ObjectHitsTheMeshTheIconAndTheMarkersOfHiddenElements) {
    // Hidden elements leave a marker to hit, while deleted ones do not.
    Set(pb_vpDeleteObjects, 0);
    obj->Display(kSample1, node, &vpt, 0); // builds the mesh at sample 1
    // Gives the pixel nearest to a world point, so that clicks can be placed by position.
    auto pixelOf = [&](const Point3& world) {
        Point3 s;
        EXPECT_TRUE(gw.getScreenMapping().WorldToScreen(world, s));
        return IPoint2{int(std::lround(s.x)), int(std::lround(s.y))};
    };
    // Element 0's cube centre at sample 1, element 1's marker (hidden), the icon's far corner
    // and empty space far from all.
    IPoint2 onCube = pixelOf({100.5f + 0.5f, 0.5f, 1});
    // Element 1's marker at (2.5, 1, 0) in the object, moved by the node's 100.
    IPoint2 onMarker = pixelOf({102.5f, 1.0f, 0});
    IPoint2 nowhere{630, 10};
    // Unlike the element test, this one reports a hit through its return value.
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &onCube, &vpt), 1);
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &nowhere, &vpt), 0);
    // From above, an icon of size 10 spans x 90 to about 105 and would cover the marker, so it is
    // switched off first.
    Set(pb_vpDisplayIcon, 0);
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &onMarker, &vpt), 1);
    Set(pb_vpDeleteObjects, 1); // removed, not hidden: no markers, even with markers on
    // Drawn again so that the mesh is rebuilt with the element deleted.
    obj->Display(kSample1, node, &vpt, 0);
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &onMarker, &vpt), 0);
    // With the cache off only the icon can be hit.
    Set(pb_vpDisplayCache, 0);
    Set(pb_vpDisplayIcon, 1);
    // At this size the icon spans x 99.5 to about 100.25, so it no longer reaches the pixel on the
    // cube at x = 101. A hit there could then come only from the cube, which is not shown.
    obj->params().SetValue(pb_iconSize, 0, 0.5f);
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &onCube, &vpt), 0);
    // The icon's lowest corner, half a unit from the pivot in x and y.
    IPoint2 onIcon = pixelOf({99.5f, -0.5f, 0});
    EXPECT_EQ(obj->HitTest(kSample1, node, HITTYPE_POINT, 0, 0, &onIcon, &vpt), 1);
}
