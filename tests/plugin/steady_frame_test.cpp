// A steady frame of playback allocates nothing: once the samples are in memory and the
// output mesh has its topology, a frame through the playback object only rewrites what it
// already holds. Counted with a replacement operator new over a sweep of frames.

#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace TesselTools;

namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_countAllocs{false};
} // namespace

// The replacement pairs malloc with free on purpose; compilers that inline it misread that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
    if (g_countAllocs.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
// Every form that frees what the forms above hand out, so that no block crosses between
// this allocator and the runtime's (the sanitizers check the pairing).
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return ::operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr int kElements = 6, kSamples = 12;

class SteadyFrameTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        CacheReaderRegistry::instance().clear();
        tsfixture::MovingCubes(kElements, kSamples).writeTo(dir / "cubes.tsc");
    }
    void TearDown() override {
        ip.GetScene().DeleteAllNodes();
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }

    // Allocations made by the frames at ticks [from, to) in steps of half a sample.
    static long AllocationsOver(tsCache_obj& obj, TimeValue from, TimeValue to) {
        g_allocations = 0;
        g_countAllocs = true;
        for (TimeValue t = from; t < to; t += 80) obj.UpdateMesh(t);
        g_countAllocs = false;
        return g_allocations.load();
    }

    Interface ip;
    tsfixture::TempDir dir;
};

} // namespace

// Every part of an evaluation runs on each frame: blending between samples, stored-hidden
// elements (hidden, not deleted, while the host plays), a group of each kind that keeps
// the topology (delay, set frame with its animatable frame, material, delete by age and by
// distance that remove nothing), and a scene node for the object.
TEST_P(SteadyFrameTest, WarmFramesAllocateNothing) {
    ip.SetAnimPlaying(true);
    auto obj = std::make_shared<tsCache_obj>();
    obj->params().SetValue(pb_fileName, 0, (dir / "cubes.tsc").wstring());
    obj->params().SetValue(pb_loadTypeLocal, 0, GetParam());
    ip.GetScene().CreateNode(obj, L"Cache");
    ElementGroupList& groups = obj->playbackState().groups;
    auto add = [&](const wchar_t* name, GroupMode mode, ElementSet elements) -> ElementGroup& {
        EXPECT_TRUE(groups.appendNamed(name));
        ElementGroup& g = groups[groups.size() - 1];
        g.setMode(mode);
        g.setElements(std::move(elements));
        return g;
    };
    add(L"Late", GroupMode::Delay, {0, 1}).setDelay(1);
    add(L"Pinned", GroupMode::SetFrame, {2});
    add(L"Mat", GroupMode::SetMatID, {3}).setGroupMatID(4);
    ElementGroup& far = add(L"Far", GroupMode::Delete, {4, 5});
    far.setDeleteByAge(true);
    far.setDeleteAge(1000.0f);
    far.setDeleteByDistance(true);
    far.setDeleteDistance(1000.0f);
    for (int i = 0; i < groups.size(); ++i) obj->params().Append(pb_elementFrames, 2.0f);
    obj->invalidate();

    // The first pass loads the samples and builds the topology; the second must only reuse.
    const TimeValue end = (kSamples - 2) * 160;
    AllocationsOver(*obj, 0, end);
    ASSERT_TRUE(obj->meshValid());
    ASSERT_EQ(obj->mesh.getNumVerts(), kElements * 8);
    EXPECT_EQ(AllocationsOver(*obj, 40, end), 0);

    // What the sweep went through: stored-hidden elements hidden at odd samples, none
    // removed, the group's material on element 3.
    obj->UpdateMesh(200);
    ASSERT_TRUE(obj->meshValid());
    EXPECT_TRUE(obj->meshAssembly().hidden[5]);
    EXPECT_FALSE(obj->meshAssembly().removed.AnyBitSet());
    EXPECT_EQ(obj->mesh.faces[3 * 12].getMatID(), 4);
}

INSTANTIATE_TEST_SUITE_P(LoadTypes, SteadyFrameTest, ::testing::Values(int(kLoadStream), int(kLoadPreLoad)),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == kLoadStream ? "Stream" : "PreLoad";
                         });
