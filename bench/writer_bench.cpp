// Writing a cache of many small pieces over a long recording, against one raw write of the
// same number of bytes; what making the new file durable costs: the same write into a
// temporary file that replaces the old cache, with and without syncing the file and its
// folder before the rename; and combining the materials of many elements, per material.

#include "bench/bench_util.h"
#include "cachefile/material_combination.h"
#include "cachefile/writer.h"
#include "host/file_replace.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

constexpr int kElements = 10000;
constexpr int kSamples = 100;
constexpr int kVerts = 24;
constexpr int kFaces = 12;
constexpr int32_t kStep = 160;
constexpr int kRepetitions = 7;

std::string Replacing(int sync, int old) {
    return "BM_WriteCacheReplacing/sync:" + std::to_string(sync) + "/old:" + std::to_string(old) +
           "/repeats:" + std::to_string(kRepetitions) + "/real_time";
}

// Drifts along a straight line: the transform comes straight from t, so the benchmark
// measures the writer rather than key lookup.
class DriftController : public Matrix3Controller {
public:
    DriftController(const Matrix3& base, const Point3& velocity) : base_(base), velocity_(velocity) {}
    Matrix3 GetValue(TimeValue t, Interval* /*valid*/) const override {
        Matrix3 m = base_;
        m.SetTrans(base_.GetTrans() + velocity_ * float(t));
        return m;
    }
    void SetValue(TimeValue /*t*/, const Matrix3& value) override { base_ = value; }
    bool IsAnimated() const override { return true; }

private:
    Matrix3 base_;
    Point3 velocity_;
};

// A brick-sized piece: kVerts vertices on a grid, kFaces faces, three material IDs and one
// texture channel.
Mesh Piece(int index) {
    Mesh m;
    m.setNumVerts(kVerts);
    for (int i = 0; i < kVerts; ++i) m.verts[size_t(i)] = {float(i % 4), float(i / 4), float(index % 7)};
    m.setNumFaces(kFaces);
    for (int f = 0; f < kFaces; ++f) {
        Face& face = m.faces[size_t(f)];
        face.setVerts(DWORD(f), DWORD(f + 1), DWORD(f + 4));
        face.setMatID(MtlID(f % 3));
        face.setSmGroup(1u << (f % 4));
        face.setEdgeVisFlags(EDGE_A | EDGE_B);
    }
    m.setNumMaps(2);
    m.setMapSupport(1, true);
    m.Map(1).tv = m.verts;
    for (int f = 0; f < kFaces; ++f) m.Map(1).tf[size_t(f)].setTVerts(DWORD(f), DWORD(f + 1), DWORD(f + 4));
    return m;
}

// The scene, made once per run: kElements drifting nodes sharing one material.
struct Fixture {
    std::vector<INode*> nodes;
    std::vector<Mesh> meshes;
    std::vector<RecordElement> table;
    tsfixture::TempDir dir;

    Fixture() {
        Scene& scene = GetCOREInterface()->GetScene();
        auto mtl = std::make_shared<Mtl>();
        for (int i = 0; i < kElements; ++i) {
            meshes.push_back(Piece(i));
            INode* node = scene.CreateNode(std::make_shared<TriObject>(meshes.back()), L"Brick" + std::to_wstring(i));
            const Point3 at{float(i % 100), float(i / 100), 0.0f};
            node->SetTMController(std::make_shared<DriftController>(TransMatrix(at), Point3{0.0f, 0.0f, 1e-3f * float(i % 13)}));
            node->SetMtl(mtl);
            nodes.push_back(node);
            table.push_back({node, 0, (kSamples - 1) * kStep});
        }
    }

    std::unique_ptr<tsCacheWriter> Writer(const std::filesystem::path& path) const {
        auto w = std::make_unique<tsCacheWriter>(path, Matrix3(), 0, (kSamples - 1) * kStep, kStep);
        for (int i = 0; i < kElements; ++i) w->addElement(nodes[size_t(i)], std::make_unique<Mesh>(meshes[size_t(i)]));
        return w;
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void BM_WriteCache(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::filesystem::path path = f.dir / "written.tsc";
    std::unique_ptr<tsCacheWriter> w;
    for (auto _ : state) {
        // Taking the meshes and freeing the last writer are recording's part, not the write's.
        state.PauseTiming();
        w.reset();
        std::filesystem::remove(path);
        w = f.Writer(path);
        state.ResumeTiming();
        if (!w->write(f.table)) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// The floor: the whole file's bytes, already in memory, written with one call.
void BM_RawWrite(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::filesystem::path source = f.dir / "source.tsc", path = f.dir / "raw.tsc";
    if (!f.Writer(source)->write(f.table)) {
        state.SkipWithError("write failed");
        return;
    }
    const size_t size = size_t(std::filesystem::file_size(source));
    std::unique_ptr<char[]> bytes;
    if (tsbench::RawRead(source.string(), 0, size, bytes) != size) {
        state.SkipWithError("short read");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(bytes.get(), 1, size, out) != size) state.SkipWithError("short write");
        if (out) std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The write as recording makes it: into a staged file that then takes the cache's name.
// Arguments: sync 1 syncs the file and its folder before the rename (what every command
// does), 0 does not; old 1 replaces the cache written by the iteration before, 0 writes a
// new one (on ext4 a rename over an existing file starts writing the new one out by itself).
void BM_WriteCacheReplacing(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::filesystem::path path = f.dir / "replaced.tsc";
    const bool sync = state.range(0) != 0, old = state.range(1) != 0;
    std::unique_ptr<tsCacheWriter> w;
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        if (!old) std::filesystem::remove(path);
        FileReplacement files;
        files.setSync(sync);
        StagedFile* staged = files.stage(path);
        if (!staged) {
            state.SkipWithError("cannot stage");
            break;
        }
        w = std::make_unique<tsCacheWriter>(staged->path(), Matrix3(), 0, (kSamples - 1) * kStep, kStep);
        for (int i = 0; i < kElements; ++i) w->addElement(f.nodes[size_t(i)], std::make_unique<Mesh>(f.meshes[size_t(i)]));
        state.ResumeTiming();
        if (!w->write(f.table) || !files.commit()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// Combining the materials of elements that each have their own, as the writer does before
// it writes: 64,000 materials per iteration, as one combination of 64,000 or as eight of
// 8,000. A combination linear in its materials takes the same time either way; one that
// copied everything combined so far at each element would take eight times as long for one
// combination of 64,000.
void BM_CombineMaterials(benchmark::State& state) {
    constexpr size_t kTotal = 64000;
    const size_t n = size_t(state.range(0));
    std::vector<std::shared_ptr<Mtl>> materials;
    for (size_t i = 0; i < n; ++i) materials.push_back(std::make_shared<Mtl>());
    for (auto _ : state) {
        for (size_t round = 0; round < kTotal / n; ++round) {
            MaterialCombination combination;
            for (const std::shared_ptr<Mtl>& m : materials) benchmark::DoNotOptimize(combination.add(m));
            if (combination.ids() != int64_t(n)) state.SkipWithError("materials lost");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

BENCHMARK(BM_WriteCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
// Syncing depends on the disk more than anything here, hence repetitions and their median.
BENCHMARK(BM_WriteCacheReplacing)
    ->ArgNames({"sync", "old"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CombineMaterials)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_WriteCache/real_time", "BM_RawWrite/real_time", 2.0},
                                  {Replacing(1, 1), Replacing(0, 1), 0},
                                  {Replacing(1, 0), Replacing(0, 0), 0},
                                  {Replacing(1, 1), "BM_WriteCache/real_time", 0},
                                  {"BM_CombineMaterials/64000/real_time", "BM_CombineMaterials/8000/real_time", 2.0}}) == 0
               ? 0
               : 1;
}
