/*
 * Follows a recording's plan from its settings to captured geometry. Frames become ticks, a range
 * becomes a timeline of evenly spaced samples, and the listed nodes are filtered into candidates.
 * Each candidate then gives one table row, or several when rows are cut where its face list
 * changes. The arithmetic tests run without a host, while the fixture tests install a core
 * interface and fill its scene with objects whose mesh depends on the tick asked for.
 */
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "recording/scene_analysis.h"
#include "tests/recording/recording_scene.h"

#include <gtest/gtest.h>
#include <limits>

using namespace TesselTools;
using namespace rectest;

// The product is cut toward zero, not rounded: 0.999 * 160 = 159.84 gives 159. Values beyond
// int32_t clamp to its limits and NaN gives 0, because converting such a float directly to an
// integer is undefined in C++.
TEST(FrameToTicks, IsFrameTimesTicksPerFrameTruncated) {
    struct Case {
        float frame;
        TimeValue tpf;
        int32_t ticks;
    };
    const Case cases[] = {
        {10.0f, 160, 1600},     // 30 fps
        {1.0f / 3.0f, 160, 53}, // a fraction truncates
        {0.999f, 160, 159},
        {7.0f, 200, 1400}, // 24 fps
        {7.0f, 192, 1344}, // 25 fps
        {7.0f, 80, 560},   // 60 fps
        {2.0f, 165, 330},  // 29 fps: dividing by the float rate gave 331, after the writer's first sample
        {3.0f, 165, 495},
        {-2.5f, 160, -400}, // toward zero
        {1e30f, 160, std::numeric_limits<int32_t>::max()},
        {-1e30f, 160, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " at " << c.tpf);
        EXPECT_EQ(FrameToTicks(c.frame, c.tpf), c.ticks);
    }
}

// The end is the start plus as many whole steps as fit. For frames 2 to 12 by 3 at 165 ticks, the
// span is 1980 - 330 = 1650 and the step 495, so three steps fit, the end is 330 + 1485 = 1815 and
// there are four samples. A step below one tick is raised to one, since a zero step would never
// advance.
TEST(RecordTimeline, EndMovesDownOntoTheLastWholeStep) {
    struct Case {
        RecordRange range;
        TimeValue tpf;
        int32_t start, end, step, samples;
    };
    const Case cases[] = {
        {{0, 10, 3.0f}, 160, 0, 1440, 480, 4}, // frames 0, 3, 6, 9
        {{0, 10, 1.0f}, 160, 0, 1600, 160, 11},
        {{2, 12, 3.0f}, 165, 330, 1815, 495, 4}, // 29 fps: rows start where sample 0 lies
        {{5, 5, 1.0f}, 160, 800, 800, 160, 1},
        {{0, 1, 0.001f}, 160, 0, 160, 1, 161}, // 0.16 ticks is raised to one
        {{0, 1, 0.5f}, 165, 0, 164, 82, 3},    // 82.5 truncates; the end moves to 164
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.start << ".." << c.range.end << " step " << c.range.step);
        const RecordTimeline tl = MakeRecordTimeline(c.range, c.tpf);
        EXPECT_EQ(tl.start, c.start);
        EXPECT_EQ(tl.end, c.end);
        EXPECT_EQ(tl.step, c.step);
        EXPECT_EQ(tl.numSamples(), c.samples);
        // Table rows also start on this tick, so both conversions have to agree or a row would
        // begin off its first sample.
        EXPECT_EQ(tl.start, FrameToTicks(float(c.range.start), c.tpf));
    }
}

namespace {

// The interface is declared before the cache object, so it is installed before the cache is built
// and is still there when the fixture lets go of the cache.
class SceneAnalysisTest : public ::testing::Test {
protected:
    Scene& scene() { return env.ip.GetScene(); }
    INode* Add(std::shared_ptr<Object> obj, const wchar_t* name) {
        return scene().CreateNode(std::move(obj), name);
    }
    // Entries go into the parameter in the order given, repeats and null included, so the
    // filtering is left to the code under test.
    void List(std::initializer_list<INode*> nodes) {
        for (INode* n : nodes)
            cache->params().Append(pb_nodes, n);
    }
    // Reads the nodes back through the record settings, which covers the path from the parameter
    // to the candidate list as well as the filter.
    std::vector<INode*> Candidates() { return CollectRecordCandidates(*cache, cache->recordSettings().nodes); }

    ScopedInterface env;
    std::shared_ptr<tsCache_obj> cache = std::make_shared<tsCache_obj>();
};

// Frames of a mesh that can switch its winding: variant(t) picks the face order.
std::shared_ptr<FunctionObject> Rewinding(std::function<bool(TimeValue)> flipped) {
    return Procedural([flipped](TimeValue t) {
        Mesh m = QuadMesh();
        // Face 0 goes from (0, 1, 2) to (0, 2, 1). Vertex and face counts stay equal, so only a
        // comparison of the face indices can notice the change.
        if (flipped(t)) m.faces[0].setVerts(0, 2, 1);
        return m;
    });
}

} // namespace

// Nine entries shrink to two, in order of first appearance: b comes before a because it is listed
// first, and the later repeats do not move either.
TEST_F(SceneAnalysisTest, CandidatesSkipRepeatsOwnNodeDeletedAndNonMeshNodes) {
    INode* a = Add(Static(QuadMesh()), L"A");
    INode* b = Add(Procedural([](TimeValue) { return QuadMesh(); }), L"B");
    // The list belongs to this same cache object, so this node stands for the recorder listing
    // itself.
    INode* own = Add(cache, L"Cache");
    INode* deleted = Add(Static(QuadMesh()), L"Deleted");
    deleted->SetDeleted(true);
    INode* light = Add(std::make_shared<GenLight>(), L"Light");
    INode* empty = Add(nullptr, L"Empty");
    List({b, own, a, deleted, b, light, nullptr, empty, a});
    EXPECT_EQ(Candidates(), (std::vector<INode*>{b, a}));
}

TEST_F(SceneAnalysisTest, WithoutTopologyEveryRowSpansTheRange) {
    INode* a = Add(Static(QuadMesh()), L"A");
    INode* b = Add(Rewinding([](TimeValue t) { return t % 320 == 0; }), L"B");
    const auto table = BuildElementTable({a, b}, {2, 12, 3.0f}, false, 165);
    ASSERT_EQ(table.size(), 2u);
    for (const RecordElement& row : table) {
        EXPECT_EQ(row.startTick, 330);
        // The row ends at the range's own end, 12 * 165 = 1980, not at the last sample, which is
        // 1815 for this range.
        EXPECT_EQ(row.endTick, 1980);
    }
    EXPECT_EQ(table[0].node, a);
    EXPECT_EQ(table[1].node, b);
}

TEST_F(SceneAnalysisTest, TopologyRunsCutOnlyWhereTheFaceListChangesIntoASample) {
    struct Case {
        const char* what;
        std::function<bool(TimeValue)> flipped;
        RecordRange range;
        std::vector<TickRun> runs;
    };
    const Case cases[] = {
        {"never changes", [](TimeValue) { return false; }, {0, 4, 1.0f}, {{0, 640}}},
        {"changes every sample",
         [](TimeValue t) { return (t / 160) % 2 == 1; },
         {0, 4, 1.0f},
         {{0, 0}, {160, 160}, {320, 320}, {480, 640}}},
        {"change into the range end alone", [](TimeValue t) { return t >= 640; }, {0, 4, 1.0f}, {{0, 640}}},
        {"change into the first sample", [](TimeValue t) { return t >= 320; }, {2, 6, 1.0f}, {{320, 960}}},
        {"one change inside, half-frame steps",
         [](TimeValue t) { return t >= 240; },
         {0, 3, 0.5f},
         {{0, 160}, {240, 480}}},
        {"start after end", [](TimeValue t) { return t > 100; }, {5, 2, 1.0f}, {{800, 320}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INode* node = Add(Rewinding(c.flipped), L"N");
        EXPECT_EQ(SplitByTopology(node, c.range, 160), c.runs);
        // With topology on, the table must hold the same runs, one row each, all naming the same
        // node.
        const auto table = BuildElementTable({node}, c.range, true, 160);
        ASSERT_EQ(table.size(), c.runs.size());
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].node, node);
            EXPECT_EQ(table[i].startTick, c.runs[i].startTick);
            EXPECT_EQ(table[i].endTick, c.runs[i].endTick);
        }
    }
}

// Position, smoothing group and material ID all differ from frame to frame, yet the range stays
// one run of 5 * 160 = 800 ticks.
TEST_F(SceneAnalysisTest, TopologyIgnoresEverythingButTheFaceList) {
    INode* node = Add(Procedural([](TimeValue t) {
                          Mesh m = QuadMesh(Point3(float(t), 0, 0));
                          m.faces[1].setSmGroup(DWORD(t));
                          m.faces[1].setMatID(MtlID(t / 160));
                          return m;
                      }),
                      L"Moving");
    EXPECT_EQ(SplitByTopology(node, {0, 5, 1.0f}, 160), (std::vector<TickRun>{{0, 800}}));
}

// Inside the viewport setting, the display flag decides between conversion and nothing, and the
// renderable flag has no say: the first case is renderable and still gives nothing. Outside it,
// the renderable flag decides between render mesh and conversion, and the display flag is ignored.
TEST_F(SceneAnalysisTest, CaptureFollowsTheShapeAndRenderMeshRules) {
    struct Case {
        const char* what;
        bool useViewport, dispRenderMesh, renderable;
        int verts; // 4: render mesh, 3: conversion, 0: nothing
    };
    const Case cases[] = {
        {"viewport, render mesh not displayed", true, false, true, 0},
        {"viewport, render mesh displayed", true, true, false, 3},
        {"renderable outside the viewport", false, false, true, 4},
        {"not renderable outside the viewport", false, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shape = std::make_shared<MarkedShape>();
        shape->SetUseViewport(c.useViewport);
        shape->SetDispRenderMesh(c.dispRenderMesh);
        shape->SetRenderable(c.renderable);
        const std::unique_ptr<Mesh> m = CaptureNodeMesh(Add(shape, L"Shape"), 0);
        // A null result counts as 0 vertices, which lets one number tell the three outcomes apart.
        EXPECT_EQ(m ? m->getNumVerts() : 0, c.verts);
    }
}

TEST_F(SceneAnalysisTest, CaptureTakesGeometryAtTheTickWithoutIsolatedVertices) {
    INode* moving = Add(Procedural([](TimeValue t) {
                            Mesh m = QuadMesh(Point3(float(t), 0, 0));
                            m.setNumVerts(6, true); // two vertices no face uses
                            m.setMapSupport(1);
                            m.setNumMapVerts(1, 7);
                            // The map faces reuse the geometry indices 0 to 3, so map vertices 4,
                            // 5 and 6 are unused and must go too, leaving 4 of 7.
                            for (size_t f = 0; f < m.faces.size(); ++f)
                                m.mapFaces(1)[f].setTVerts(m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]);
                            return m;
                        }),
                        L"Moving");
    const std::unique_ptr<Mesh> m = CaptureNodeMesh(moving, 480);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getNumVerts(), 4);
    EXPECT_EQ(m->getNumMapVerts(1), 4);
    // The x offset equals the tick, so 480 proves the mesh was built for the requested time.
    EXPECT_EQ(m->verts[0], Point3(480, 0, 0));

    // No fallback to conversion when the render mesh is empty; lights and empty nodes give nothing.
    EXPECT_FALSE(CaptureNodeMesh(
        Add(std::make_shared<NoRenderObject>([](TimeValue) { return QuadMesh(); }), L"N"), 0));
    EXPECT_FALSE(CaptureNodeMesh(Add(std::make_shared<GenLight>(), L"Light"), 0));
    EXPECT_FALSE(CaptureNodeMesh(Add(nullptr, L"Empty"), 0));
    // A mesh with no geometry is reported as null, so callers have a single test for "nothing to
    // record".
    EXPECT_FALSE(CaptureNodeMesh(Add(Static(Mesh()), L"Nothing"), 0));
}
