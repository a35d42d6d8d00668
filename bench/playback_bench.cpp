// Playing a cache through the playback object: every frame of a 100-sample cache in order
// under each load type, and pre-loading all samples with progress.

#include "bench/bench_util.h"
#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/text.h"
#include "plugin/cache_object.h"

#include <cstdio>

using namespace TesselTools;

namespace {

constexpr int kElements = 2000, kVerts = 24, kFaces = 12, kSamples = 100;

// The first call writes the cache and later ones get the same path back, so callers fetch it
// before their timed loop.
std::string File() { return tsbench::CachedFile("play.tsc", kElements, kVerts, kFaces, kSamples); }

// The floor: per frame, every element's 24 points multiplied by one matrix into an output buffer.
void BM_PointLoop(benchmark::State& state) {
    // 2,000 elements of 24 points make 48,000 points a frame, or 4.8 million over the 100 frames
    // of one iteration.
    std::vector<Point3> src(size_t(kElements) * kVerts), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = {float(i % 7), float(i % 5), float(i % 3)};
    std::vector<Matrix3> tms(kElements);
    for (int i = 0; i < kElements; ++i) tms[size_t(i)].SetTrans({float(i), 0, 0});
    for (auto _ : state) {
        for (int frame = 0; frame < kSamples; ++frame) {
            for (int e = 0; e < kElements; ++e) {
                const Matrix3& m = tms[size_t(e)];
                for (int k = 0; k < kVerts; ++k) dst[size_t(e * kVerts + k)] = src[size_t(e * kVerts + k)] * m;
            }
            // Sits inside the frame loop so that each pass counts as used; the passes are
            // identical, and the compiler could otherwise merge them.
            benchmark::DoNotOptimize(dst.data());
        }
    }
}

void BM_PlayEveryFrame(benchmark::State& state, int loadType) {
    const std::string path = File();
    for (auto _ : state) {
        state.PauseTiming();
        // Keeps a pass from starting with a reader left over from the one before.
        CacheReaderRegistry::instance().clear();
        // Declared outside the inner block so that it outlives the object, which is destroyed
        // while the clock is stopped.
        Interface ip;
        SetCOREInterface(&ip);
        {
            tsCache_obj obj;
            obj.params().SetValue(pb_fileName, 0, FromUTF8(path));
            obj.params().SetValue(pb_loadTypeLocal, 0, loadType);
            state.ResumeTiming();
            // Frame 0 asks for tick 80 and frame 1 for tick 240.
            for (int frame = 0; frame < kSamples; ++frame) obj.UpdateMesh(frame * 160 + 80); // between samples
            if (!obj.meshValid()) state.SkipWithError("playback failed");
            state.PauseTiming();
        }
        SetCOREInterface(nullptr);
        // The library expects a running timer when the loop ends, so the pause must be undone
        // here.
        state.ResumeTiming();
    }
}

void BM_PreloadAllSamples(benchmark::State& state) {
    tsCacheReader r(File());
    uint32_t reports = 0;
    // The comma expression counts the report, then returns true.
    r.setProgressCallback([&](uint32_t, uint32_t) { return ++reports, true; });
    for (auto _ : state) {
        // Without this, later iterations would find the samples already in memory. Its cost is
        // part of the measured time.
        r.unloadSamples();
        if (!r.preloadAllSamples()) state.SkipWithError("preload failed");
    }
    benchmark::DoNotOptimize(reports);
}

void BM_ReadTransformSection(benchmark::State& state) { tsbench::ReadTransformSectionLoop(state, File()); }

BENCHMARK(BM_PointLoop)->Unit(benchmark::kMillisecond);
// The capture name becomes part of the case name, which the ratios in main must match exactly.
BENCHMARK_CAPTURE(BM_PlayEveryFrame, stream, int(kLoadStream))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayEveryFrame, per_sample, int(kLoadPerSample))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayEveryFrame, preload, int(kLoadPreLoad))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreloadAllSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTransformSection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Playing and its floor both cover 100 frames per iteration, so their times divide directly.
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_PlayEveryFrame/stream", "BM_PointLoop", 0},
                                  {"BM_PlayEveryFrame/per_sample", "BM_PointLoop", 0},
                                  {"BM_PlayEveryFrame/preload", "BM_PointLoop", 0},
                                  {"BM_PreloadAllSamples", "BM_ReadTransformSection", 0}});
}
