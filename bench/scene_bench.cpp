// Saving and loading a scene that holds one cache object of 10,000 elements with 200 groups
// and every element selected, against a raw write and a raw read of the same bytes; and
// what the format costs of a save as the commands make it (synced through a temporary
// file), against the same bytes replaced the same way.

#include "bench/bench_util.h"
#include "cachefile/registry.h"
#include "host/file_replace.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

constexpr int kElements = 10000;
constexpr int kGroups = 200;
constexpr int kRepetitions = 7;

std::string Repeated(const std::string& name, const char* timing = "real_time") {
    return name + "/repeats:" + std::to_string(kRepetitions) + "/" + timing;
}

// The scene, made once per run: one node showing the object, whose cache is loaded (so that
// saving prunes the groups against its element count, as it does in a session).
struct Fixture {
    Interface ip;
    tsfixture::TempDir dir;
    std::filesystem::path scene = dir / "scene.tss", raw = dir / "raw.tss";
    std::vector<uint8_t> bytes; // the scene as saved

    Fixture() {
        ip.GetClassDirectory().Register(&GetCacheObjDesc());
        SetCOREInterface(&ip);
        auto obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, std::filesystem::path(tsbench::CachedFile("scene.tsc", kElements, 8, 4, 2)).wstring());
        ElementGroupList& groups = obj->playbackState().groups;
        constexpr int kPerGroup = kElements / kGroups;
        for (int g = 0; g < kGroups; ++g) {
            groups.appendNamed(L"Group" + std::to_wstring(g));
            std::vector<int32_t> elements;
            for (int i = 0; i < kPerGroup; ++i) elements.push_back(g * kPerGroup + i);
            groups[g].setElements(ElementSet(std::move(elements)));
        }
        obj->params().SetCount(pb_elementFrames, kGroups);
        std::vector<int32_t> all;
        for (int i = 0; i < kElements; ++i) all.push_back(i);
        obj->elementSelection() = ElementSet(std::move(all));
        if (!obj->reader() || !obj->reader()->isLoaded()) std::fprintf(stderr, "the cache did not open\n");
        ip.GetScene().CreateNode(obj, L"Cache");
        if (!SaveSceneToBytes(ip, bytes).ok || !SaveScene(ip, scene).ok) std::fprintf(stderr, "the scene did not save\n");
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (out ? std::fclose(out) == 0 : false) && ok;
}

// The scene made into bytes and written with one call, as the floor writes them.
void BM_SaveScene(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        if (!SaveSceneToBytes(f.ip, bytes).ok || !WriteFile(f.raw, bytes)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

void BM_RawWrite(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state)
        if (!WriteFile(f.raw, f.bytes)) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// Into an interface of its own each time; making it and dropping the loaded scene are not
// the load's part. Timed by hand around the load alone: pausing the benchmark's own timer
// reads the thread's CPU clock, a system call that would land inside the time measured.
void BM_LoadScene(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        auto ip = std::make_unique<Interface>();
        ip->GetClassDirectory().Register(&GetCacheObjDesc());
        SetCOREInterface(ip.get());
        const auto start = std::chrono::steady_clock::now();
        const bool ok = LoadScene(*ip, f.scene).ok;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok || ip->GetScene().NumNodes() != 1) state.SkipWithError("load failed");
        ip->GetScene().DeleteAllNodes();
        SetCOREInterface(&f.ip);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// Timed the same way as the load.
void BM_RawRead(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::unique_ptr<char[]> buffer;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const size_t read = tsbench::RawRead(f.scene.string(), 0, f.bytes.size(), buffer);
        benchmark::DoNotOptimize(buffer.get());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (read != f.bytes.size()) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// A save as the scene commands make it: synced into a temporary file renamed over the old one.
void BM_SaveSceneReplacing(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state)
        if (!SaveScene(f.ip, f.scene).ok) state.SkipWithError("save failed");
}

void BM_RawWriteReplacing(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        FileReplacement files;
        StagedFile* staged = files.stage(f.raw);
        if (!staged || !staged->write(f.bytes.data(), f.bytes.size()) || !files.commit()) state.SkipWithError("write failed");
    }
}

BENCHMARK(BM_SaveScene)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
// Syncing depends on the disk more than anything here.
BENCHMARK(BM_SaveSceneReplacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawWriteReplacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    const int over = tsbench::RunAndReport(argc, argv,
                                           {{Repeated("BM_SaveScene"), Repeated("BM_RawWrite"), 3.0},
                                            {Repeated("BM_LoadScene", "manual_time"), Repeated("BM_RawRead", "manual_time"), 3.0},
                                            {Repeated("BM_SaveSceneReplacing"), Repeated("BM_RawWriteReplacing"), 0}});
    TheFixture().ip.GetScene().DeleteAllNodes();
    CacheReaderRegistry::instance().clear();
    SetCOREInterface(nullptr);
    return over == 0 ? 0 : 1;
}
