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
#include <cmath>
#include <cstdlib>
#include <new>
#include <tuple>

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

namespace {

// The sweep the benchmarks play: pieces turning about axes of their own, every third one
// stretching as well, and every frame halfway between the next two samples.
tsfixture::CacheFixture TurningPieces(int elements, int samples) {
    tsfixture::CacheFixture f;
    for (int n = 0; n < elements; ++n) f.elements.push_back(tsfixture::CubeElement(tsfixture::Numbered("P", n)));
    for (int s = 0; s < samples; ++s) {
        std::vector<tsfixture::Record> block;
        for (int n = 0; n < elements; ++n) {
            const float fn = float(n), fs = float(s);
            Matrix3 m = QFromAngAxis(0.1f * fs + fn, Point3{std::sin(fn), 1.0f, 0.3f}).ToMatrix() *
                        TransMatrix(Point3{fn, 0.0f, fs});
            if (n % 3 == 0) m = ScaleMatrix(Point3{1.0f + 0.05f * fs, 1.0f, 0.8f}) * m;
            tsfixture::Record r;
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 3; ++c) r.m[size_t(3 * row + c)] = m[row][c];
            block.push_back(r);
        }
        f.samples.push_back(block);
    }
    return f;
}

class SteadySweepTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        CacheReaderRegistry::instance().clear();
        TurningPieces(300, 16).writeTo(dir / "pieces.tsc");
    }
    void TearDown() override {
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }
    Interface ip;
    tsfixture::TempDir dir;
};

} // namespace

// Once a sweep has read and taken apart every sample, a second sweep through new sample
// pairs at every frame allocates nothing, on one thread or several.
TEST_P(SteadySweepTest, SecondSweepAllocatesNothing) {
    const auto [loadType, threads] = GetParam();
    ip.SetAnimPlaying(true);
    tsCache_obj obj;
    obj.params().SetValue(pb_fileName, 0, (dir / "pieces.tsc").wstring());
    obj.params().SetValue(pb_loadTypeLocal, 0, loadType);
    obj.setBuildThreads(threads);
    auto sweep = [&] {
        g_allocations = 0;
        g_countAllocs = true;
        for (int f = 0; f < 15; ++f) obj.UpdateMesh(f * 160 + 80);
        g_countAllocs = false;
        return g_allocations.load();
    };
    sweep();
    ASSERT_TRUE(obj.meshValid());
    ASSERT_EQ(obj.mesh.getNumVerts(), 300 * 8);
    EXPECT_EQ(sweep(), 0);
}

INSTANTIATE_TEST_SUITE_P(LoadTypesAndThreads, SteadySweepTest,
                         ::testing::Combine(::testing::Values(int(kLoadStream), int(kLoadPreLoad)),
                                            ::testing::Values(1, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                             return std::string(std::get<0>(p.param) == kLoadStream ? "Stream" : "PreLoad") +
                                    "_threads" + std::to_string(std::get<1>(p.param));
                         });
