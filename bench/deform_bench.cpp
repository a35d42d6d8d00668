// The deformation analysis of one deforming element of 10,000 vertices over 100 samples,
// per sample, against copying the element's positions once per sample. Two motions: a
// ripple that changes too fast for any sample to be dropped, and a drift along a straight
// line, where every inner sample is dropped and one span covers them all.

#include "bench/bench_util.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"
#include "recording/deformation.h"
#include "recording/scene_analysis.h"

#include <cmath>
#include <memory>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace TesselTools;

namespace {

constexpr int kSide = 100; // kSide * kSide vertices
constexpr int kVerts = kSide * kSide;
constexpr int kSamples = 100;
constexpr int32_t kStep = 160;

float RippleHeight(float x, float y, int s) {
    return std::sin(0.1f * x + 0.07f * y + 0.3f * float(s * s));
}

float DriftHeight(float x, float y, int s) {
    return 0.01f * (x + y) + 0.002f * float(s);
}

// A moving grid whose positions are worked out once per sample before the run, so the
// measurement is the analysis and the mesh copies it must make, not the motion.
class Grid : public SimpleObject {
public:
    explicit Grid(float (*height)(float, float, int)) {
        Mesh& m = topology_;
        m.setNumVerts(kVerts);
        m.setNumFaces(2 * (kSide - 1) * (kSide - 1));
        size_t f = 0;
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                const DWORD v = DWORD(y * kSide + x);
                m.faces[f++].setVerts(v, v + 1, v + DWORD(kSide) + 1);
                m.faces[f++].setVerts(v, v + DWORD(kSide) + 1, v + DWORD(kSide));
            }
        for (int s = 0; s < kSamples; ++s) {
            std::vector<Point3> p(kVerts);
            for (int i = 0; i < kVerts; ++i) {
                const float x = float(i % kSide), y = float(i / kSide);
                p[size_t(i)] = {x, y, height(x, y, s)};
            }
            frames_.push_back(std::move(p));
        }
    }
    Class_ID ClassID() const override { return {0x42454e43, 1}; }
    void BuildMesh(TimeValue t) override {
        mesh = topology_;
        mesh.verts = frames_[size_t(std::clamp(t / kStep, 0, kSamples - 1))];
        ivalid = Interval(t, t);
    }
    const std::vector<Point3>& positions(int s) const { return frames_[size_t(s)]; }

private:
    Mesh topology_;
    std::vector<std::vector<Point3>> frames_;
};

struct Fixture {
    std::shared_ptr<Grid> ripple = std::make_shared<Grid>(RippleHeight);
    std::shared_ptr<Grid> drift = std::make_shared<Grid>(DriftHeight);
    INode* rippleNode = GetCOREInterface()->GetScene().CreateNode(ripple, L"Ripple");
    INode* driftNode = GetCOREInterface()->GetScene().CreateNode(drift, L"Drift");
    RecordTimeline timeline{0, (kSamples - 1) * kStep, kStep};
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void Analyze(benchmark::State& state, INode* node) {
    const Fixture& f = TheFixture();
    for (auto _ : state) {
        std::vector<RecordElement> table{{node, 0, f.timeline.end}};
        const DeformAnalysis d = AnalyzeDeformation(table, f.timeline);
        if (d.vertexCounts.size() != 1) state.SkipWithError("no deformation found");
        benchmark::DoNotOptimize(d.section.keys.data());
    }
}

void PerSample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AnalyzeDeformation(benchmark::State& state) {
    Analyze(state, TheFixture().rippleNode);
    PerSample(state);
}

void BM_AnalyzeDrift(benchmark::State& state) {
    Analyze(state, TheFixture().driftNode);
    PerSample(state);
}

// What the analysis cannot avoid: the host's mesh at every sample, the way recording takes it.
void BM_CaptureOnly(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state)
        for (int s = 0; s < kSamples; ++s) {
            const std::unique_ptr<Mesh> m = CaptureNodeMesh(f.rippleNode, f.timeline.tick(s));
            benchmark::DoNotOptimize(m.get());
        }
    PerSample(state);
}

// The floor: every sample's positions copied once into storage of their own, as the
// analysis must keep them until it knows the element deforms.
void BM_CopyPositions(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        std::vector<std::vector<Point3>> kept;
        kept.reserve(kSamples);
        for (int s = 0; s < kSamples; ++s)
            kept.push_back(f.ripple->positions(s));
        benchmark::DoNotOptimize(kept.back().data());
    }
    PerSample(state);
}

BENCHMARK(BM_AnalyzeDeformation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeDrift)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyPositions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // glibc raises its mmap and trim thresholds to the largest block freed so far, so a case
    // run after one that freed a big block finds its pages warm, and after one that did not
    // pays a page fault for every page. Fixed thresholds give each case the same allocator
    // whatever ran before it.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // Informative: most of the analysis is taking each sample's mesh from the host, which
    // builds and copies whole meshes; the second ratio is what the analysis adds to that.
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_AnalyzeDeformation/real_time", "BM_CopyPositions/real_time", 0.0},
                                  {"BM_AnalyzeDeformation/real_time", "BM_CaptureOnly/real_time", 0.0},
                                  {"BM_AnalyzeDrift/real_time", "BM_CopyPositions/real_time", 0.0},
                                  {"BM_AnalyzeDrift/real_time", "BM_CaptureOnly/real_time", 0.0}});
}
