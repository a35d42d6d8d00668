/*
 * Checks how a cache object turns its parameters and the current time into a mesh, and when it may
 * keep the mesh it has. Most tests build once with UpdateMesh to get a known state, change one
 * thing and build again, because what matters is the difference. Readers live in a global registry
 * keyed by file, so objects on one file share a reader, and the tests look at the registry's size
 * to see when one is taken or released. Times are in ticks, 160 to a frame.
 */
#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/material.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "tests/plugin/playing_cubes.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

// Three cubes, eight vertices and twelve faces each, all visible at sample 0 (frame 0).
constexpr int kVerts = 3 * 8, kFaces = 3 * 12;

using CacheObjectTest = PlayingCubesTest;

} // namespace

TEST_F(CacheObjectTest, DisplayCacheOffEmptiesOnlyTheViewportMesh) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    ASSERT_EQ(obj->mesh.getNumVerts(), kVerts);

    obj->params().SetValue(pb_vpDisplayCache, 0, 0);
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), 0);
    EXPECT_EQ(obj->mesh.getNumFaces(), 0);

    // Between RenderBegin and RenderEnd the viewport switch does not count, so the same time must
    // now give the full mesh. RenderEnd brings the empty one back at the next update.
    obj->RenderBegin(0);
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), kVerts);
    EXPECT_EQ(obj->mesh.getNumFaces(), kFaces);
    obj->RenderEnd(0);
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), 0);
}

TEST_F(CacheObjectTest, RenderServerLoadsBySlaveType) {
    struct Case {
        int local, slave;
        bool keepFileOpen, allLoaded;
    };
    // Local and slave types disagree in both rows, so a result taken from the local type would
    // fail. Pre-Load shows as an open file with all samples in memory, Per-Sample as neither.
    const Case cases[] = {
        {kLoadPreLoad, 0, false, false}, // Per-Sample, whatever the local type says
        {kLoadPerSample, 1, true, true}, // Pre-Load
    };
    // Makes the interface report a render server, which is what brings the slave type into effect.
    ip.SetNetServer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "local " << c.local << ", slave " << c.slave);
        // Readers are shared by file, so one left over from the previous row would carry its load
        // state into this one.
        CacheReaderRegistry::instance().clear();
        auto obj = Playing(cubes);
        obj->params().SetValue(pb_loadTypeLocal, 0, c.local);
        obj->params().SetValue(pb_loadTypeSlave, 0, c.slave);
        obj->UpdateMesh(0);
        ASSERT_TRUE(obj->meshValid());
        const tsCacheReader* r = obj->reader();
        EXPECT_EQ(r->keepFileOpen(), c.keepFileOpen);
        EXPECT_EQ(r->allSamplesLoaded(), c.allLoaded);
    }
}

TEST_F(CacheObjectTest, UnitConversionScalesTheMesh) {
    struct Case {
        int from, to;
        float scale;
    };
    // The scale is the target unit measured in source units: a centimeter is 0.01 meters and a
    // foot is 12 inches.
    const Case cases[] = {{5, 4, 0.01f}, {0, 1, 12.0f}}; // Meters to Centimeters, Inches to Feet
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to);
        auto obj = Playing(cubes);
        obj->UpdateMesh(0);
        const std::vector<Point3> unscaled = obj->mesh.verts;

        obj->params().SetValue(pb_scaleUnitsFrom, 0, c.from);
        obj->params().SetValue(pb_scaleUnitsTo, 0, c.to);
        // Derives pb_scaleUnits from the two unit parameters set above.
        obj->updateUnitScale();
        EXPECT_NEAR(obj->params().GetFloat(pb_scaleUnits), c.scale, c.scale * 1e-5f);
        // The update rebuilds at the current time by itself.
        ASSERT_EQ(obj->mesh.verts.size(), unscaled.size());
        for (size_t i = 0; i < unscaled.size(); ++i)
            EXPECT_LE((obj->mesh.verts[i] - unscaled[i] * c.scale).Length(), 1e-4f) << "vertex " << i;
    }
}

TEST_F(CacheObjectTest, SecondObjectOnTheSameFileSharesTheReaderAndItsPreload) {
    int reports = 0;
    // Counts prompts with text only; an empty one is not progress.
    ip.SetPromptSink([&](const std::wstring& text) { reports += text.empty() ? 0 : 1; });
    auto a = Playing(cubes), b = Playing(cubes);
    a->params().SetValue(pb_loadTypeLocal, 0, kLoadPreLoad);
    b->params().SetValue(pb_loadTypeLocal, 0, kLoadPreLoad);

    a->UpdateMesh(0);
    EXPECT_GT(reports, 0);
    ASSERT_TRUE(a->reader()->allSamplesLoaded());

    // Counts from zero again, so that only the second object's loading would show.
    reports = 0;
    b->UpdateMesh(0);
    EXPECT_EQ(reports, 0);
    // The same pointer, not just an equal reader: the preload done for the first object serves
    // both.
    EXPECT_EQ(b->reader(), a->reader());
    EXPECT_EQ(CacheReaderRegistry::instance().size(), 1u);
    EXPECT_EQ(b->mesh.getNumVerts(), kVerts);
}

TEST_F(CacheObjectTest, FirstAttachmentGivesBareNodesTheCacheMaterial) {
    MtlBaseLib lib;
    auto rock = std::make_shared<Mtl>();
    rock->SetName(L"Rock");
    lib.AddMtl(rock);
    // The library lies at a path derived from the cache file's and must exist before the first
    // UpdateMesh, which is when materials are handed out.
    ASSERT_TRUE(SaveMaterialLib(tsCacheReader::MaterialLibraryPath(cubes), lib));

    auto obj = Playing(cubes);
    Scene& scene = ip.GetScene();
    INode* bare = scene.CreateNode(obj, L"Bare");
    // Both nodes share one object, so a single attachment has to decide for each node whether it
    // already has a material.
    INode* dressed = scene.CreateNode(obj, L"Dressed");
    auto own = std::make_shared<Mtl>();
    dressed->SetMtl(own);
    // Has no material either, but shows another object and so must be left alone.
    INode* stranger = scene.CreateNode(std::make_shared<TriObject>(), L"Stranger");

    obj->UpdateMesh(0);
    ASSERT_NE(bare->GetMtl(), nullptr);
    EXPECT_EQ(bare->GetMtl()->GetName(), L"Rock");
    EXPECT_EQ(dressed->GetMtl(), own);
    EXPECT_EQ(stranger->GetMtl(), nullptr);

    // Only the first attachment assigns: a material taken off later stays off.
    bare->SetMtl(nullptr);
    obj->UpdateMesh(160);
    EXPECT_EQ(bare->GetMtl(), nullptr);
}

TEST_F(CacheObjectTest, MissingFileGivesAnEmptyInvalidMesh) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    // A valid mesh first, so the emptiness below is the work of the new file name.
    ASSERT_TRUE(obj->meshValid());

    obj->params().SetValue(pb_fileName, 0, (dir / "missing.tsc").wstring());
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), 0);
    EXPECT_EQ(obj->mesh.getNumFaces(), 0);
    EXPECT_FALSE(obj->meshValid());
    EXPECT_EQ(obj->statusText(), L"File not found.");
    // -1 means that no time is built, so the next request cannot be taken as already answered.
    EXPECT_EQ(obj->lastBuiltTime(), -1);
    EXPECT_TRUE(obj->ivalid.Empty());
}

TEST_F(CacheObjectTest, BuildAtAValidTimeKeepsTheMesh) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    // A position no cube reaches. Any rebuild would overwrite it, so finding it again proves that
    // the vertices were not touched.
    const Point3 marker{1e6f, 0.0f, 0.0f};
    obj->mesh.verts[0] = marker;
    const int geom = obj->mesh.geomInvalidations(), topo = obj->mesh.topoInvalidations();

    obj->BuildMesh(0);
    // The host may drop the validity itself; the last built time still answers.
    obj->ivalid = NEVER;
    obj->BuildMesh(0);
    EXPECT_EQ(obj->mesh.verts[0], marker);
    EXPECT_EQ(obj->mesh.geomInvalidations(), geom);
    EXPECT_EQ(obj->mesh.topoInvalidations(), topo);

    // Frame 2 shows the same elements: the mesh is moved in place, not rebuilt.
    obj->BuildMesh(320);
    EXPECT_NE(obj->mesh.verts[0], marker);
    // The sum is compared because either counter may move; what matters is that the mesh was
    // reported as changed.
    EXPECT_NE(obj->mesh.geomInvalidations() + obj->mesh.topoInvalidations(), geom + topo);
}

TEST_F(CacheObjectTest, NewFileNameReleasesTheReaderAndTheGroups) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    // The names in a group list refer to one file's elements, so the list must not survive a
    // change of file.
    ASSERT_TRUE(obj->playbackState().groups.appendNamed(L"Rocks"));
    ASSERT_EQ(CacheReaderRegistry::instance().size(), 1u);

    const std::filesystem::path other = dir / "other.tsc";
    tsfixture::MovingCubes(2, 3).writeTo(other);
    obj->params().SetValue(pb_fileName, 0, other.wstring());
    // The reader is released by the parameter change itself, before any update asks for the new
    // file.
    EXPECT_EQ(CacheReaderRegistry::instance().size(), 0u);
    EXPECT_TRUE(obj->playbackState().groups.empty());

    obj->UpdateMesh(0);
    EXPECT_TRUE(CacheReaderRegistry::instance().contains(obj->cachePath()));
    EXPECT_EQ(obj->mesh.getNumVerts(), 2 * 8);
}

TEST_F(CacheObjectTest, ParameterChangeRebuildsAtTheSameTime) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    // The starting position. The second update asks for the same time, so without invalidation it
    // would return this mesh again.
    ASSERT_EQ(obj->mesh.verts[0], Point3(0.0f, 0.0f, 0.0f));

    // Starting four frames early shows sample 4 at frame 0: cube 0 has moved 2 along x.
    obj->params().SetValue(pb_playStart, 0, -4);
    obj->UpdateMesh(0);
    // The cube moves half a unit per sample, and four samples make 2.
    EXPECT_EQ(obj->mesh.verts[0], Point3(2.0f, 0.0f, 0.0f));
}
