// The floors of the Python module's benchmarks (bench/python_bench.py runs this program on
// the cache it records and divides by the medians):
// - one raw read of a cache's transform section into memory already there;
// - the cache object's mesh at every frame, built as the host asks for it (the node
//   evaluated at each frame's tick).
//   bench_python_floors CACHE.tsc [benchmark options]

#include "plugin/cache_object.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>
#include <string>

using namespace TesselTools;

namespace {

std::string g_cache;

void BM_ObjectBuildSweep(benchmark::State& state) {
    Interface ip;
    SetCOREInterface(&ip);
    auto object = std::make_shared<tsCache_obj>();
    object->params().SetValue(pb_fileName, 0, FromUTF8Path(g_cache));
    INode* node = ip.GetScene().CreateNode(object, L"Player");
    tsCacheReader* reader = object->reader();
    if (!reader || !reader->isLoaded()) {
        state.SkipWithError("the cache does not open");
        return;
    }
    const int frames = reader->cacheNumSamples();
    const TimeValue tpf = ip.GetTicksPerFrame();
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            node->EvalWorldState(f * tpf);
            benchmark::DoNotOptimize(object->mesh.verts.data());
        }
    }
    state.counters["frames"] = frames;
    ip.GetScene().DeleteAllNodes();
    SetCOREInterface(nullptr);
}
BENCHMARK(BM_ObjectBuildSweep)->Unit(benchmark::kMillisecond);

void BM_RawTransformRead(benchmark::State& state) {
    tsCacheReader reader{std::filesystem::path(g_cache)};
    if (!reader.isLoaded()) {
        state.SkipWithError("the cache does not open");
        return;
    }
    const size_t size = size_t(reader.cacheNumSamples()) * size_t(reader.sampleBlockSize());
    std::vector<uint8_t> buf(size);
    for (auto _ : state) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(g_cache.c_str(), "rb"), std::fclose);
        if (!f || std::fseek(f.get(), long(reader.transformDataOffset()), SEEK_SET) != 0 ||
            std::fread(buf.data(), 1, size, f.get()) != size) {
            state.SkipWithError("the transform section does not read");
            return;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_RawTransformRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_python_floors CACHE.tsc [benchmark options]\n");
        return 2;
    }
    g_cache = argv[1];
    argv[1] = argv[0];
    --argc, ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
