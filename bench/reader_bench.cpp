// Opening caches and loading their samples, against reading the same bytes raw.

#include "bench/bench_util.h"
#include "cachefile/reader.h"

#include <cstdio>
#include <memory>

using namespace TesselTools;

namespace {

using tsbench::Shape;
// 10,000 pieces of 24 vertices make 240,000 vertices; the large shape has fewer pieces but 1,000 x
// 1,000 = 1,000,000 vertices. The long one keeps the small pieces and has 100 samples, so
// 1,000,000 piece transforms.
constexpr Shape kSmallPieces{"small.tsc", 10000, 24, 12, 4};
constexpr Shape kLargePieces{"large.tsc", 1000, 1000, 2000, 4};
constexpr Shape kLongSim{"samples.tsc", 10000, 24, 12, 100};

std::string File(const Shape& s) { return tsbench::CachedFile(s.name, s.elements, s.verts, s.faces, s.samples); }

void BM_Open(benchmark::State& state, Shape shape) {
    // The path is resolved ahead of the loop, so making the cache file is not timed.
    const std::string path = File(shape);
    for (auto _ : state) {
        // The reader is made and destroyed within the iteration, so the time covers closing as
        // well as opening.
        tsCacheReader r(path);
        if (!r.isLoaded()) state.SkipWithError("cache did not open");
        benchmark::DoNotOptimize(r.fullMesh().getNumVerts());
    }
}

void BM_ReadWholeFile(benchmark::State& state, Shape shape) {
    const std::string path = File(shape);
    // A temporary reader supplies the file size, which is also the count that a full read must
    // return.
    const size_t size = tsCacheReader(path).fileSize();
    std::unique_ptr<char[]> buffer;
    for (auto _ : state) {
        if (tsbench::RawRead(path, 0, size, buffer) != size) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
}

void BM_LoadAllSamples(benchmark::State& state) {
    tsCacheReader r(File(kLongSim));
    for (auto _ : state) {
        // Samples left from the previous pass would make the loads below cheaper, so each pass
        // drops them first. The dropping is part of the time measured.
        r.unloadSamples();
        for (int s = 0; s < r.cacheNumSamples(); ++s)
            if (!r.loadSample(s, true)) state.SkipWithError("sample did not load");
        benchmark::DoNotOptimize(r.allSamplesLoaded());
    }
}

void BM_ReadTransformSection(benchmark::State& state) { tsbench::ReadTransformSectionLoop(state, File(kLongSim)); }

BENCHMARK_CAPTURE(BM_Open, small_pieces, kSmallPieces)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, small_pieces, kSmallPieces)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, large_pieces, kLargePieces)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, large_pieces, kLargePieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTransformSection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Any nonzero result becomes 1, because an exit status that keeps just the low 8 bits would
    // turn 256 into success.
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_Open/small_pieces", "BM_ReadWholeFile/small_pieces", 4.0},
                                  {"BM_Open/large_pieces", "BM_ReadWholeFile/large_pieces", 4.0},
                                  {"BM_LoadAllSamples", "BM_ReadTransformSection", 2.0}}) == 0
               ? 0
               : 1;
}
