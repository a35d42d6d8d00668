// Sweeps: every frame of a 100-sample cache in order, each frame halfway between the next
// two samples, so that every frame reaches a new sample pair, played through the reader's
// buildMesh under Stream (samples read as the sweep reaches them) and Pre-Load (all read
// before), with interpolation on and off, for rigid and stretching pieces. The floor of each
// shape is the bare loop moving every vertex by its piece's 4x3 matrix into one buffer.
// Also: opening a cache and building its first frame, against one raw read of the file.

#include "bench/bench_util.h"
#include "bench/sweep_cache.h"
#include "cachefile/reader.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;
using tsbench::Motion;
using tsbench::SweepShape;

namespace {

constexpr int kStream = 0, kPreLoad = 2;

struct Sweep {
    SweepShape shape;
    Motion motion;
    int loadType;
    bool interpolate;
    int threads = 1;
};

// Plays the frames 0..S-1 once per iteration. The first frame of all, which builds the
// topology, is not timed; under Stream every sweep starts with no sample in memory, under
// Pre-Load one untimed sweep goes first.
void BM_Sweep(benchmark::State& bs, Sweep c) {
    tsCacheReader reader(tsbench::SweepFile(c.shape, c.motion));
    if (!reader.isLoaded() || (c.loadType == kPreLoad && !reader.preloadAllSamples())) {
        bs.SkipWithError("cache did not open");
        return;
    }
    CachePlayState state;
    state.elements.resize(size_t(c.shape.elements));
    state.settings.interpolate = c.interpolate;
    state.settings.notPlaying = false; // the host is playing
    MeshBuildOptions options;
    options.loadType = c.loadType;
    options.threads = c.threads;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    tsbench::PlaceAtFrame(state, 0);
    if (!reader.buildMesh(out, assembly, hidden, state, options, true)) bs.SkipWithError("first frame failed");
    const int topo = out.topoInvalidations();
    if (c.loadType == kPreLoad) {
        // Pre-Load has everything in memory before play: the samples, and the parts of their
        // transforms that the first blend of each takes apart.
        for (int f = 0; f < tsbench::kSweepSamples; ++f) {
            tsbench::PlaceAtFrame(state, f);
            if (!reader.buildMesh(out, assembly, hidden, state, options, false)) bs.SkipWithError("frame failed");
        }
    }
    for (auto _ : bs) {
        if (c.loadType == kStream) {
            bs.PauseTiming();
            reader.unloadSamples();
            bs.ResumeTiming();
        }
        for (int f = 0; f < tsbench::kSweepSamples; ++f) {
            tsbench::PlaceAtFrame(state, f);
            if (!reader.buildMesh(out, assembly, hidden, state, options, false)) bs.SkipWithError("frame failed");
            benchmark::DoNotOptimize(out.verts.data());
            benchmark::ClobberMemory();
        }
    }
    if (out.topoInvalidations() != topo) bs.SkipWithError("a frame did more than move the pieces");
}

// The floor: per frame, every vertex by its piece's matrix (the stored transforms of the
// first sample) from the cache's vertices into one buffer.
void BM_Floor(benchmark::State& bs, SweepShape shape) {
    tsCacheReader reader(tsbench::SweepFile(shape, Motion::Rigid));
    if (!reader.isLoaded() || !reader.loadSample(0, false)) {
        bs.SkipWithError("cache did not open");
        return;
    }
    const std::vector<Point3>& in = reader.fullMesh().verts;
    std::vector<Point3> out(in.size()), matrices;
    std::vector<int32_t> counts;
    for (int n = 0; n < shape.elements; ++n) {
        const Matrix3 m = reader.sampleTransform(n, 0);
        for (int row = 0; row < 4; ++row) matrices.push_back(m[row]);
        counts.push_back(reader.element(n).numVerts);
    }
    for (auto _ : bs) {
        for (int f = 0; f < tsbench::kSweepSamples; ++f) {
            tsbench::TransformPieces(in.data(), out.data(), counts.data(), matrices.data(), shape.elements);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
}

// Opening the cache and building its first frame (Stream: the two samples it needs are read).
void BM_OpenFirstFrame(benchmark::State& bs, SweepShape shape) {
    const std::string path = tsbench::SweepFile(shape, Motion::Rigid);
    for (auto _ : bs) {
        tsCacheReader reader(path);
        CachePlayState state;
        state.elements.resize(size_t(shape.elements));
        MeshBuildOptions options;
        Mesh out;
        MeshAssembly assembly;
        std::vector<Matrix3> hidden;
        tsbench::PlaceAtFrame(state, 0);
        if (!reader.buildMesh(out, assembly, hidden, state, options, true)) bs.SkipWithError("first frame failed");
        benchmark::DoNotOptimize(out.verts.data());
    }
}

// The floor: the whole file with one read, into memory that is already there (fresh pages
// would cost more than the reader pays, which reads through a window it keeps).
void BM_ReadWholeFile(benchmark::State& bs, SweepShape shape) {
    const std::string path = tsbench::SweepFile(shape, Motion::Rigid);
    const size_t size = size_t(tsCacheReader(path).fileSize());
    std::vector<char> buffer(size);
    for (auto _ : bs) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!f || std::fread(buffer.data(), 1, size, f.get()) != size) bs.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
}

std::string SweepName(const Sweep& c) {
    return std::string(c.shape.name) + (c.motion == Motion::Rigid ? "/rigid" : "/scaled") +
           (c.loadType == kStream ? "/stream" : "/preload") + (c.interpolate ? "/blend" : "/no_blend");
}

std::vector<tsbench::Ratio> RegisterAll() {
    std::vector<tsbench::Ratio> ratios;
    for (const SweepShape& shape : {tsbench::kSmallPieces, tsbench::kLargePieces, tsbench::kManyPieces}) {
        const std::string floor = std::string("BM_Floor/") + shape.name;
        benchmark::RegisterBenchmark(floor.c_str(), BM_Floor, shape)->Unit(benchmark::kMillisecond);
        for (Motion motion : {Motion::Rigid, Motion::Scaled})
            for (int load : {kStream, kPreLoad})
                for (bool blend : {true, false}) {
                    const Sweep c{shape, motion, load, blend};
                    const std::string name = "BM_Sweep/" + SweepName(c);
                    benchmark::RegisterBenchmark(name.c_str(), BM_Sweep, c)->Unit(benchmark::kMillisecond);
                    ratios.push_back({name, floor, 0});
                }
    }
    // The same sweep on several threads: the ratio is the time on 1 thread over the time on N.
    const std::string single = "BM_Sweep/10k_x_24/rigid/stream/blend";
    for (int threads : {2, 4, 8}) {
        const Sweep c{tsbench::kSmallPieces, Motion::Rigid, kStream, true, threads};
        const std::string name = "BM_Sweep/" + SweepName(c) + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), BM_Sweep, c)->Unit(benchmark::kMillisecond);
        ratios.push_back({single, name, 0});
    }
    const SweepShape large = tsbench::kLargePieces;
    const std::string open = std::string("BM_OpenFirstFrame/") + large.name;
    const std::string read = std::string("BM_ReadWholeFile/") + large.name;
    benchmark::RegisterBenchmark(open.c_str(), BM_OpenFirstFrame, large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(read.c_str(), BM_ReadWholeFile, large)->Unit(benchmark::kMillisecond);
    ratios.push_back({open, read, 0});
    return ratios;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<tsbench::Ratio> ratios = RegisterAll();
    return tsbench::RunAndReport(argc, argv, ratios);
}
