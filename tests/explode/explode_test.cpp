/*
 * Explodes small cache files, written to a temporary directory, into scene nodes and checks those
 * nodes against what the cache object itself shows at the same times. A test calls Playing to put
 * an object in the scene, sets parameters on it, then calls Explode, which turns them into a
 * request and fills nodes. Shown and NodeVerts give the world-space vertices of the two sides for
 * comparison. Shown relies on objNode, so Playing has to come first. Undo steps add up in the
 * global theHold across the explodes of a test, which is why some expected counts are above one.
 */
#include "explode/explode.h"

#include "cachefile/registry.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/interface.h"
#include "host/math/decomp.h"
#include "host/platform.h"
#include "host/scene/helper.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "tests/support/cache_fixture.h"

#include <cmath>
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

// One frame in ticks: 30 frames of 160 ticks make 4800 ticks a second. Times below are written as
// frame * kTPF because the controllers and the explode range work in ticks.
constexpr TimeValue kTPF = 160; // 30 frames per second

tsfixture::Record ToRecord(const Matrix3& m) {
    tsfixture::Record r;
    // Row 3 of the matrix is the translation, so it lands in r.m[9] to r.m[11].
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 3; ++c) r.m[size_t(row * 3 + c)] = m[row][c];
    return r;
}

// Element 0 is two cubes side by side (16 vertices), so its box differs from its mesh.
tsfixture::Element TwoCubes(std::string name) {
    tsfixture::Element a = tsfixture::CubeElement(name, {-0.5f, -0.5f, -0.5f});
    const tsfixture::Element b = tsfixture::CubeElement(name, {0.5f, -0.5f, -0.5f});
    // Taken before the insert, since it is the amount by which the second cube's vertex indices
    // shift: its vertex 0 becomes vertex 8.
    const uint32_t n = uint32_t(a.verts.size());
    a.verts.insert(a.verts.end(), b.verts.begin(), b.verts.end());
    for (tsfixture::Face f : b.faces) {
        for (uint32_t& v : f.v) v += n;
        a.faces.push_back(f);
    }
    for (size_t c = 0; c < a.channels.size(); ++c) {
        // Channels have vertices of their own, so their faces shift by the channel's count and not
        // by n. This too must be read before the insert.
        const uint32_t m = uint32_t(a.channels[c].verts.size());
        a.channels[c].verts.insert(a.channels[c].verts.end(), b.channels[c].verts.begin(), b.channels[c].verts.end());
        for (auto face : b.channels[c].faces) {
            // face is a copy, so b stays as built while the indices move.
            for (uint32_t& v : face) v += m;
            a.channels[c].faces.push_back(face);
        }
    }
    return a;
}

// Elements turning, growing along their own axes and moving, differently each.
tsfixture::CacheFixture Spinning(int numElements, int numSamples) {
    // Samples are written one block at a time, and a block holds one transform for each element in
    // element order, the same order as fx.elements.
    tsfixture::CacheFixture fx;
    fx.elements.push_back(TwoCubes("Piece0"));
    for (int n = 1; n < numElements; ++n)
        fx.elements.push_back(tsfixture::CubeElement("Piece" + std::to_string(n), {-0.5f, -0.5f, -0.5f}));
    for (int s = 0; s < numSamples; ++s) {
        std::vector<tsfixture::Record> block;
        for (int n = 0; n < numElements; ++n) {
            const float fs = float(s), fn = float(n);
            // Vectors multiply from the left, so the scale acts first, along the element's own
            // axes, and the translation last. Element 1 at sample 2 is stretched by 1.1 in x and
            // 1.02 in z, turned 0.6 rad about z and 0.14 rad about x, then moved to (3, 0.6,
            // -0.2).
            const Matrix3 m = ScaleMatrix({1.0f + 0.05f * fs, 1.0f, 1.0f + 0.02f * fn}) * RotateZMatrix(0.15f * fs * (fn + 1)) *
                              RotateXMatrix(0.07f * fs) * TransMatrix({3.0f * fn, 0.3f * fs, -0.1f * fs * fn});
            block.push_back(ToRecord(m));
        }
        fx.samples.push_back(std::move(block));
    }
    return fx;
}

class ExplodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals point at members of this fixture, so TearDown has to reset them before the
        // members are destroyed.
        SetCOREInterface(&ip);
        SetWindowingPlatform(&platform);
        CacheReaderRegistry::instance().clear();
        theHold.Clear();
        spinning = dir / "spinning.tsc";
        // Three elements and eleven samples, numbered 0 to 10. The playback ranges in the tests
        // are chosen around that last sample.
        Spinning(3, 11).writeTo(spinning);
        cubes = dir / "cubes.tsc";
        tsfixture::MovingCubes(3, 11).writeTo(cubes);
    }
    void TearDown() override {
        // The undo history is emptied before the nodes are deleted, so no recorded step is left
        // referring to them.
        theHold.Clear();
        ip.GetScene().DeleteAllNodes();
        CacheReaderRegistry::instance().clear();
        SetWindowingPlatform(nullptr);
        SetCOREInterface(nullptr);
    }

    // An object playing file, shown by a node that is turned and moved.
    std::shared_ptr<tsCache_obj> Playing(const std::filesystem::path& file) {
        auto obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, file.wstring());
        objNode = ip.GetScene().CreateNode(obj, L"Cache");
        // A turned and moved node makes a missing node transform show up: positions left in object
        // space would not match the world-space ones.
        objNode->SetNodeTM(0, RotateYMatrix(0.4f) * TransMatrix({5, -2, 1}));
        return obj;
    }

    // The Explode button's request (kind and picked node from the parameters) over the
    // given range, without reduction.
    static ExplodeRequest Request(const tsCache_obj& obj, TimeValue start, TimeValue end, TimeValue step) {
        // Starts from the object's own request so that parameters set by a test, such as
        // pb_explodeTo, take effect. Only the range and the reduction settings are replaced.
        ExplodeRequest r = obj.explodeRequest();
        r.start = start, r.end = end, r.step = step;
        r.reduceKeys = false;
        // Reduction, when Explode switches it on, tests at the same times at which the keys are
        // set.
        r.reduceStep = step;
        return r;
    }

    bool Explode(tsCache_obj& obj, TimeValue start, TimeValue end, TimeValue step, bool reduce = false,
                 float threshold = 0.02f, bool quiet = false) {
        ExplodeRequest r = Request(obj, start, end, step);
        r.reduceKeys = reduce;
        r.reduceThreshold = threshold;
        r.quiet = quiet;
        // nodes holds the result of the latest call only. A test that needs an earlier result
        // copies it first.
        return ExplodeToObjects(obj, r, nodes);
    }

    // Where the object renders element's vertices at t, in world space; empty when it does not.
    std::vector<Point3> Shown(tsCache_obj& obj, int element, TimeValue t) {
        // RenderBegin and RenderEnd bracket the evaluation, and RenderEnd is reached on both paths
        // because a removed element skips the block instead of returning early.
        obj.RenderBegin(t);
        obj.UpdateMesh(t);
        const MeshAssembly& built = obj.meshAssembly();
        const tsCacheReader* reader = obj.reader();
        std::vector<Point3> out;
        if (!built.removed[size_t(element)]) {
            int offset = 0;
            // Removed elements take no room in the built mesh, so only the present ones before
            // this element count. In the spinning file element 2 starts at vertex 16 + 8 = 24, or
            // at 16 if element 1 is removed.
            for (int j = 0; j < element; ++j)
                if (!built.removed[size_t(j)]) offset += reader->element(j).numVerts;
            const Matrix3 tm = objNode->GetObjectTM(t);
            for (int v = 0; v < reader->element(element).numVerts; ++v) out.push_back(obj.mesh.verts[size_t(offset + v)] * tm);
        }
        obj.RenderEnd(t);
        return out;
    }

    static std::vector<Point3> NodeVerts(INode* node, TimeValue t) {
        std::vector<Point3> out;
        // Holds only for nodes whose object is a TriObject, that is for exploded meshes and boxes
        // and not for point helpers.
        const auto* tri = dynamic_cast<const TriObject*>(node->GetObjectRef());
        const Matrix3 tm = node->GetObjectTM(t);
        for (const Point3& v : tri->mesh.verts) out.push_back(v * tm);
        return out;
    }

    // Gives null when the node's transform controller is of another kind, so tests assert on it
    // before reading its tracks.
    static PRSController* PRS(INode* node) { return dynamic_cast<PRSController*>(node->GetTMController()); }

    Interface ip;
    tsfixture::FakePlatform platform;
    tsfixture::TempDir dir;
    std::filesystem::path spinning, cubes;
    // Set by Playing and overwritten by each further call. Shown reads it for the object's world
    // transform.
    INode* objNode = nullptr;
    std::vector<INode*> nodes;
};

} // namespace

TEST(ExplodeTimesTest, WholeStepsUpToTheMovedEnd) {
    struct Case {
        TimeValue start, end, step, movedEnd;
        std::vector<TimeValue> times;
    };
    const Case cases[] = {
        {0, 100, 25, 100, {0, 25, 50, 75, 100}},
        {0, 110, 25, 100, {0, 25, 50, 75, 100}}, // the end moves down to whole steps
        {10, 100, 40, 90, {10, 50, 90}},
        {0, 100, 1000, 0, {0}},  // step larger than the range: the start alone
        {0, 100, 0, 100, {}},    // raised to one tick: every tick
        {50, 20, 10, 20, {20}},  // end before start: the moved end alone
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves the moved end unwritten fails. For 10 to 100
        // by 40, two whole steps fit, which moves the end to 10 + 2 * 40 = 90.
        TimeValue moved = -1;
        const std::vector<TimeValue> times = ExplodeTimes(c.start, c.end, c.step, &moved);
        EXPECT_EQ(moved, c.movedEnd) << c.start << " " << c.end << " " << c.step;
        // An empty list in the table stands for the every-tick case, where only the count is
        // checked: 0 to 100 inclusive is 101 times.
        if (!c.times.empty()) EXPECT_EQ(times, c.times);
        else EXPECT_EQ(times.size(), 101u);
    }
}

TEST_F(ExplodeTest, NodesReproducePlaybackAtEveryStep) {
    auto obj = Playing(spinning);
    obj->params().SetValue(pb_playStart, 0, 2);     // frames
    obj->params().SetValue(pb_playSpeed, 0, 0.75f); // between samples most of the time
    ip.GetScene().CreateNode(nullptr, L"Piece1");   // the element's name is taken
    // Keys every half frame, 80 ticks, over 2240 ticks: 28 steps and so 29 times, running beyond
    // the cache's samples at both ends.
    ASSERT_TRUE(Explode(*obj, 0, 14 * kTPF, kTPF / 2));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->GetName(), L"Piece0");
    EXPECT_EQ(nodes[1]->GetName(), L"Piece001");
    EXPECT_EQ(dynamic_cast<TriObject*>(nodes[0]->GetObjectRef())->mesh.getNumVerts(), 16);
    // Creating the nodes and animating them has to end up as a single step for the user.
    EXPECT_EQ(theHold.UndoCount(), 1);
    EXPECT_EQ(theHold.UndoLabel(), std::wstring(kUndoExplodeToObjects));
    EXPECT_EQ(ip.GetScene().GetSelNodes(), nodes);

    // The same function that the first test checks gives the expected key times here, so the
    // counts follow the range instead of being written out.
    const std::vector<TimeValue> times = ExplodeTimes(0, 14 * kTPF, kTPF / 2);
    for (INode* node : nodes) {
        ASSERT_TRUE(PRS(node));
        EXPECT_EQ(PRS(node)->GetPositionController()->NumKeys(), int(times.size()));
        EXPECT_EQ(PRS(node)->GetRotationController()->NumKeys(), int(times.size()));
    }
    for (TimeValue t : times)
        for (int e = 0; e < 3; ++e) {
            // Evaluates the object afresh at t, after the explode is finished, so the two sides
            // are computed independently.
            const std::vector<Point3> want = Shown(*obj, e, t);
            const std::vector<Point3> got = NodeVerts(nodes[size_t(e)], t);
            // Guards the indexing below and also checks presence: Shown is empty for a removed
            // element while NodeVerts is not, so an element missing from playback at a step fails
            // here.
            ASSERT_EQ(got.size(), want.size());
            for (size_t v = 0; v < got.size(); ++v)
                ASSERT_LT(Length(got[v] - want[v]), 2e-4f) << "element " << e << " at " << t << " vertex " << v;
        }
}

TEST_F(ExplodeTest, ReducedKeysStayWithinTheThreshold) {
    auto obj = Playing(spinning);
    const float threshold = 0.01f;
    ASSERT_TRUE(Explode(*obj, 0, 10 * kTPF, kTPF / 4));
    // The first result is kept as the unreduced reference, since the second explode refills nodes.
    // Both sets of nodes stay in the scene.
    const std::vector<INode*> full = nodes;
    ASSERT_TRUE(Explode(*obj, 0, 10 * kTPF, kTPF / 4, true, threshold));
    EXPECT_EQ(theHold.UndoLabel(), std::wstring(kUndoReduceKeys));
    // One step from the first explode and two from the second, which records creation and
    // reduction separately.
    EXPECT_EQ(theHold.UndoCount(), 3);
    int keys = 0, fullKeys = 0;
    for (size_t e = 0; e < nodes.size(); ++e) {
        const PRSController* a = PRS(full[e]);
        const PRSController* b = PRS(nodes[e]);
        keys += b->GetPositionController()->NumKeys() + b->GetRotationController()->NumKeys() + b->GetScaleController()->NumKeys();
        // The position track stands for all three, as an unreduced explode keys them together.
        // With 41 times an element has 123 keys, 369 for the three elements.
        fullKeys += a->GetPositionController()->NumKeys() * 3;
        for (TimeValue t : ExplodeTimes(0, 10 * kTPF, kTPF / 4)) {
            // A little room for float rounding, as a deviation right at the threshold is allowed.
            const float slack = 1.0001f;
            EXPECT_LE(Length(a->GetPositionController()->GetValue(t) - b->GetPositionController()->GetValue(t)), threshold * slack);
            EXPECT_LE(Length(a->GetScaleController()->GetValue(t).s - b->GetScaleController()->GetValue(t).s), threshold * slack);
            float angle = 0;
            Point3 axis;
            // Dividing the two rotations leaves the turn between them, whose angle is the
            // deviation in radians.
            AngAxisFromQ(b->GetRotationController()->GetValue(t) / a->GetRotationController()->GetValue(t), &angle, axis);
            EXPECT_LE(angle, threshold * slack) << t;
        }
    }
    EXPECT_LT(keys, fullKeys / 2);
    // Undoing the reduction gives back every key.
    ASSERT_TRUE(theHold.Undo());
    // Creation is a step of its own, so the nodes are still there after this undo and their tracks
    // can be read.
    for (INode* n : nodes) EXPECT_EQ(PRS(n)->GetScaleController()->NumKeys(), PRS(full[0])->GetScaleController()->NumKeys());
}

TEST_F(ExplodeTest, VisibilityFollowsWhatTheObjectShows) {
    struct Case {
        const char* name;
        int playStart, inORT, outORT;
        bool deleteGroup;
        int element;
        int firstShown, lastShown; // frames
    };
    const Case cases[] = {
        {"before the start, Hide", 3, kOrtHide, kOrtHold, false, 0, 3, 12},
        {"before the start, Hold", 3, kOrtHold, kOrtHold, false, 0, 0, 12},
        {"after the end, Hide", -5, kOrtHold, kOrtHide, false, 0, 0, 4}, // hidden at the last sample
        {"deleted by a group", 0, kOrtHold, kOrtHold, true, 2, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty history, scene and reader registry, with a new object,
        // so the group added by the last case cannot affect another one.
        theHold.Clear();
        ip.GetScene().DeleteAllNodes();
        CacheReaderRegistry::instance().clear();
        auto obj = Playing(cubes);
        obj->params().SetValue(pb_playStart, 0, c.playStart);
        obj->params().SetValue(pb_playInORT, 0, c.inORT);
        obj->params().SetValue(pb_playOutORT, 0, c.outORT);
        if (c.deleteGroup) {
            ElementGroup g(L"Gone");
            g.setMode(GroupMode::Delete);
            g.setDeleteByAge(true);
            // Deletion at age 4 with playback from frame 0 leaves frames 0 to 3 shown.
            g.setDeleteAge(4.0f);
            g.setElements(ElementSet{2});
            obj->playbackState().groups.appendRecord(g);
        }
        ASSERT_TRUE(Explode(*obj, 0, 12 * kTPF, kTPF));
        ASSERT_EQ(nodes.size(), 3u);
        for (int e = 0; e < 3; ++e) {
            const FloatController* vis = nodes[size_t(e)]->GetVisController();
            ASSERT_TRUE(vis);
            for (int f = 0; f <= 12; ++f) {
                // What the object renders decides the expected value here, so explode and playback
                // have to agree for all elements, not only the one named in the case.
                const bool shown = !Shown(*obj, e, f * kTPF).empty();
                EXPECT_EQ(vis->GetValue(f * kTPF) > 0.0f, shown) << "element " << e << " frame " << f;
            }
        }
        // The case's element by hand: shown exactly from firstShown to lastShown.
        const FloatController* vis = nodes[size_t(c.element)]->GetVisController();
        // The comparison above would still pass if playback and explode were wrong in the same
        // way. These frame numbers are independent of both.
        for (int f = 0; f <= 12; ++f)
            EXPECT_EQ(vis->GetValue(f * kTPF) > 0.0f, f >= c.firstShown && f <= c.lastShown) << f;
        // A vanished element's keys end at the step that hides it.
        const int expectedKeys = c.lastShown < 12 ? c.lastShown + 2 : 13;
        // With frame 4 the last one shown, keys run from frame 0 to 5, which is 6. An element
        // hidden only before the start still gets all 13, as its keys begin at the explode start.
        EXPECT_EQ(PRS(nodes[size_t(c.element)])->GetPositionController()->NumKeys(), expectedKeys);
    }
}

TEST_F(ExplodeTest, StoredVisibilityTogglesAndStartsAtTheAnimationStart) {
    auto obj = Playing(cubes);
    ASSERT_TRUE(Explode(*obj, 2 * kTPF, 8 * kTPF, kTPF));
    // Element 1 is hidden at odd samples: one step key per change.
    const auto* vis = dynamic_cast<const KeyframeFloatController*>(nodes[1]->GetVisController());
    ASSERT_TRUE(vis);
    for (int f = 2; f <= 8; ++f) EXPECT_EQ(vis->GetValue(f * kTPF), f % 2 ? 0.0f : 1.0f) << f;
    // With any other interpolation the value would slide between 1 and 0 from one frame to the
    // next, leaving the element partly visible in between.
    for (const FloatKey& k : vis->Keys()) EXPECT_EQ(k.interp, KeyInterp::Step);
    // Element 0 is visible throughout: a key at the explode start and one at the animation start.
    const auto* always = dynamic_cast<const KeyframeFloatController*>(nodes[0]->GetVisController());
    // Has to hold before GetKey is called with 0 and 1.
    ASSERT_EQ(always->NumKeys(), 2);
    EXPECT_EQ(always->GetKey(0).time, 0);
    EXPECT_EQ(always->GetKey(1).time, 2 * kTPF);
    EXPECT_EQ(always->ClassID(), Class_ID(0x2007, 0));
}

// Explode evaluates into the object's playback state but builds no mesh: what the object's
// mesh holds of each element stays as the object built it. Element 1 is hidden at odd
// samples; the object shows frame 3, explode ends at frame 4, and the object then shows
// frame 4, where element 1 must lose its hidden faces.
TEST_F(ExplodeTest, LeavesWhatTheObjectsMeshHolds) {
    auto obj = Playing(cubes);
    obj->params().SetValue(pb_vpDeleteObjects, 0, 0); // stored-hidden elements are hidden, not removed
    obj->UpdateMesh(3 * kTPF);
    ASSERT_TRUE(obj->meshAssembly().hidden[1]);
    // A cube has 12 triangles, so element 1 owns faces 12 to 23 and face 12 is its first.
    ASSERT_TRUE(obj->mesh.faces[12].Hidden());

    ASSERT_TRUE(Explode(*obj, 0, 4 * kTPF, kTPF));
    // The flag has to go on describing the mesh, whose faces are still the ones built at frame 3.
    // Had explode left its own state from frame 4 here, flag and faces would disagree before the
    // next update.
    EXPECT_TRUE(obj->meshAssembly().hidden[1]);
    obj->UpdateMesh(4 * kTPF);
    EXPECT_FALSE(obj->meshAssembly().hidden[1]);
    for (int j = 12; j < 24; ++j) EXPECT_FALSE(obj->mesh.faces[size_t(j)].Hidden()) << j;
}

TEST_F(ExplodeTest, KindsBoxesPointsAndCustom) {
    auto obj = Playing(spinning);
    obj->params().SetValue(pb_explodeTo, 0, int(kExplodeBoundingBoxes));
    ASSERT_TRUE(Explode(*obj, 0, 4 * kTPF, kTPF));
    for (INode* n : nodes) {
        const Mesh& m = dynamic_cast<TriObject*>(n->GetObjectRef())->mesh;
        // Element 0 has 16 vertices of its own, so 8 proves that a box was made and not a copy of
        // the mesh. Twelve faces are two triangles for each of six sides.
        EXPECT_EQ(m.getNumVerts(), 8);
        EXPECT_EQ(m.getNumFaces(), 12);
    }

    obj->params().SetValue(pb_explodeTo, 0, int(kExplodePointHelpers));
    ASSERT_TRUE(Explode(*obj, 0, 4 * kTPF, kTPF));
    ASSERT_EQ(nodes.size(), 3u);
    for (INode* n : nodes) {
        // All helpers are instances of one shared object, so changing it changes every node.
        EXPECT_EQ(n->GetObjectRef(), nodes[0]->GetObjectRef());
        EXPECT_EQ(n->GetObjectRef()->ClassID(), Class_ID(0x2013, 0));
        EXPECT_EQ(n->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);
    }

    // The explodes above have left nodes and undo steps behind, so the refused one is compared
    // with the counts at this point and not with zero.
    const int before = ip.GetScene().NumNodes(), steps = theHold.UndoCount();
    obj->params().SetValue(pb_explodeTo, 0, int(kExplodeCustom));
    EXPECT_FALSE(Explode(*obj, 0, 4 * kTPF, kTPF));
    // The three nodes of the previous explode must not remain in the list after a failure.
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(ip.GetScene().NumNodes(), before);
    EXPECT_EQ(theHold.UndoCount(), steps);

    // With a picked node: instances of its object, its material and properties.
    auto shape = std::make_shared<TriObject>();
    INode* pick = ip.GetScene().CreateNode(shape, L"Shape");
    auto red = std::make_shared<Mtl>();
    red->SetName(L"Red");
    pick->SetMtl(red);
    NodeProperties props;
    props.renderable = false;
    props.boxMode = true;
    pick->SetProperties(props);
    obj->params().SetValue(pb_explodeToNode, 0, pick);
    ASSERT_TRUE(Explode(*obj, 0, 4 * kTPF, kTPF));
    for (INode* n : nodes) {
        // The same object by address, not a copy: the new nodes are instances of the picked one.
        EXPECT_EQ(n->GetObjectRef(), shape.get());
        EXPECT_EQ(n->GetMtl(), pick->GetMtl());
        EXPECT_EQ(n->GetProperties(), props);
    }
}

TEST_F(ExplodeTest, UndoRemovesEveryNodeAndRedoBringsThemBack) {
    auto obj = Playing(spinning);
    // Gives undo an earlier selection to restore, as explode replaces it with the new nodes.
    ip.GetScene().SelectNode(objNode);
    const int before = ip.GetScene().NumNodes();
    ASSERT_TRUE(Explode(*obj, 0, 6 * kTPF, kTPF));
    const std::vector<INode*> made = nodes;
    // Read before the undo, to be compared exactly after the redo. A redo that brought back the
    // nodes without their animation would differ at frame 3.
    const Matrix3 at3 = made[2]->GetNodeTM(3 * kTPF);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(ip.GetScene().NumNodes(), before);
    for (INode* n : made) EXPECT_FALSE(ip.GetScene().Contains(n));
    EXPECT_EQ(ip.GetScene().GetSelNodes(), std::vector<INode*>{objNode});
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(ip.GetScene().NumNodes(), before + 3);
    // Redo has to bring back the very same nodes by address, since made still holds the old
    // pointers.
    for (INode* n : made) EXPECT_TRUE(ip.GetScene().Contains(n));
    EXPECT_EQ(ip.GetScene().GetSelNodes(), made);
    EXPECT_EQ(made[2]->GetNodeTM(3 * kTPF), at3);
    EXPECT_EQ(ip.GetScene().GetINodeByName(L"Piece2"), made[2]);
}

TEST_F(ExplodeTest, CancelLeavesNothing) {
    auto obj = Playing(spinning);
    const int before = ip.GetScene().NumNodes();
    // Polls: the creation guard's begin, one per created node, the animation guard's begin,
    // one per time step. Cancel while creating, then while animating.
    for (int pressAt : {3, 7}) {
        // Poll 1 is the creation guard, 2 to 4 the three nodes, 5 the animation guard and 6 the
        // first time step. So 3 stops at the second node, and 7 at the second step, when all nodes
        // exist already.
        SCOPED_TRACE(pressAt);
        platform.polls = 0;
        platform.pressAt = pressAt;
        EXPECT_FALSE(Explode(*obj, 0, 6 * kTPF, kTPF));
        EXPECT_TRUE(nodes.empty());
        // For the later cancel this means that the finished creation phase is taken back too.
        EXPECT_EQ(ip.GetScene().NumNodes(), before);
        EXPECT_EQ(theHold.UndoCount(), 0);
        EXPECT_FALSE(obj->progress().running());
    }
    // The object plays on as before.
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), 16 + 8 + 8);
}

TEST_F(ExplodeTest, StepLargerThanTheRangeGivesOneKey) {
    auto obj = Playing(spinning);
    // No whole step of 10 frames fits into 3, so the end moves down to the start and time 0 alone
    // gets a key.
    ASSERT_TRUE(Explode(*obj, 0, 3 * kTPF, 10 * kTPF));
    for (INode* n : nodes) {
        EXPECT_EQ(PRS(n)->GetPositionController()->NumKeys(), 1);
        EXPECT_EQ(PRS(n)->GetRotationController()->NumKeys(), 1);
        EXPECT_EQ(PRS(n)->GetScaleController()->NumKeys(), 1);
    }
}

TEST_F(ExplodeTest, SelectedOnlyAndNoFile) {
    auto obj = Playing(spinning);
    // There are only elements 0 to 2, so 7 names nothing and is passed over, leaving one node.
    obj->elementSelection() = ElementSet{1, 7};
    ExplodeRequest selected = Request(*obj, 0, kTPF, kTPF);
    selected.selectedOnly = true;
    selected.quiet = true;
    ASSERT_TRUE(ExplodeToObjects(*obj, selected, nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->GetName(), L"Piece1");
    EXPECT_FALSE(nodes[0]->Selected()); // quiet
    obj->elementSelection() = ElementSet{9};
    // The request is the one from before, and only the object's selection has changed. It is read
    // when explode runs, and a selection without any existing element makes the call fail.
    EXPECT_FALSE(ExplodeToObjects(*obj, selected, nodes));

    auto none = std::make_shared<tsCache_obj>();
    EXPECT_FALSE(Explode(*none, 0, kTPF, kTPF));
    none->params().SetValue(pb_fileName, 0, (dir / "missing.tsc").wstring());
    // Both failures are covered: no file name set at all, and a name whose file does not exist.
    EXPECT_FALSE(Explode(*none, 0, kTPF, kTPF));
}

TEST_F(ExplodeTest, SetVisibilityKeyAddsOnlyChanges) {
    INode* node = ip.GetScene().CreateNode(nullptr, L"N");
    // The last argument is true for hidden and false for shown, as the values at 699 and 700 below
    // confirm.
    SetVisibilityKey(node, 500, false);
    auto* vis = dynamic_cast<KeyframeFloatController*>(node->GetVisController());
    ASSERT_TRUE(vis);
    ASSERT_EQ(vis->NumKeys(), 2); // and one at the animation start
    SetVisibilityKey(node, 600, false);
    // Repeating the state already in force adds no key, so calling this at every time step stores
    // changes alone.
    EXPECT_EQ(vis->NumKeys(), 2);
    SetVisibilityKey(node, 700, true);
    // Later keys go into the controller made by the first call, so the pointer in vis stays good.
    EXPECT_EQ(node->GetVisController(), vis);
    EXPECT_EQ(vis->GetValue(699), 1.0f);
    EXPECT_EQ(vis->GetValue(700), 0.0f);
    // A hidden first key needs no companion.
    INode* other = ip.GetScene().CreateNode(nullptr, L"M");
    SetVisibilityKey(other, 500, true);
    EXPECT_EQ(dynamic_cast<KeyframeFloatController*>(other->GetVisController())->NumKeys(), 1);
}
