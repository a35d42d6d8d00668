// Explode and key reduction: 1,000 moving, turning elements over 100 explode steps, against
// the playback evaluation of the same steps; key reduction against one sampling of the
// tracks it reduces.

#include "bench/bench_util.h"
#include "cachefile/registry.h"
#include "explode/explode.h"
#include "host/anim/prs.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/undo.h"
#include "playback/time_mapping.h"
#include "plugin/cache_object.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

constexpr int kElements = 1000, kSteps = 100;
constexpr TimeValue kTPF = 160;
constexpr TimeValue kEnd = (kSteps - 1) * kTPF;

// Elements turning at their own rates, bobbing and accelerating: tracks that keep a share
// of their keys under reduction. One sample per frame.
const std::string& File() {
    static tsfixture::TempDir dir;
    static const std::string path = [] {
        tsfixture::CacheFixture fx;
        for (int n = 0; n < kElements; ++n)
            fx.elements.push_back(tsfixture::CubeElement(tsfixture::Numbered("E", n), {float(n % 40), float(n / 40), 0.0f}));
        for (int s = 0; s < kSteps; ++s) {
            std::vector<tsfixture::Record> block;
            for (int n = 0; n < kElements; ++n) {
                const float fs = float(s);
                const Matrix3 m = RotateZMatrix(0.03f * fs * float(1 + n % 7)) * RotateXMatrix(0.01f * fs) *
                                  TransMatrix({0.02f * fs * fs, std::sin(0.2f * fs + float(n)), 0.1f * fs});
                tsfixture::Record r;
                for (int row = 0; row < 4; ++row)
                    for (int c = 0; c < 3; ++c) r.m[size_t(row * 3 + c)] = m[row][c];
                block.push_back(r);
            }
            fx.samples.push_back(std::move(block));
        }
        const std::string p = (dir / "explode.tsc").string();
        fx.writeTo(p);
        return p;
    }();
    return path;
}

// A scene of its own with the object and its node, for one run.
struct Stage {
    Interface ip;
    std::shared_ptr<tsCache_obj> obj;
    Stage() {
        SetCOREInterface(&ip);
        theHold.Clear();
        CacheReaderRegistry::instance().clear();
        obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, FromUTF8(File()));
        ip.GetScene().CreateNode(obj, L"Cache");
    }
    ~Stage() {
        theHold.Clear();
        ip.GetScene().DeleteAllNodes();
        obj.reset();
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }
};

// The floor: what explode must do at least, the playback evaluation of every step through
// a reader that is already open.
void BM_PlaybackSteps(benchmark::State& state) {
    Stage stage;
    tsCacheReader reader(File());
    PlaybackState ps;
    MeshAssembly assembly;
    const PlaybackOptions options = stage.obj->playbackOptions();
    const SceneClock clock = stage.obj->sceneClock();
    std::vector<Matrix3> transforms;
    for (auto _ : state) {
        ps.invalidate();
        for (int k = 0; k < kSteps; ++k) {
            EvaluatePlayback(k * kTPF, reader, true, ps, options, clock);
            if (!reader.updateElementStates(ps, assembly)) state.SkipWithError("evaluation failed");
            reader.interpolatedTransforms(transforms, ps);
        }
        benchmark::DoNotOptimize(transforms.data());
    }
}

// Every step from 0 to kEnd, reduced at the same step within 0.02; the selection stays.
ExplodeRequest Request(bool reduce) {
    ExplodeRequest r;
    r.start = 0, r.end = kEnd, r.step = kTPF;
    r.reduceKeys = reduce;
    r.reduceStep = kTPF;
    r.reduceThreshold = 0.02f;
    r.quiet = true;
    return r;
}

void BM_Explode(benchmark::State& state, bool reduce) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Stage stage;
            std::vector<INode*> nodes;
            state.ResumeTiming();
            const bool ok = ExplodeToObjects(*stage.obj, Request(reduce), nodes);
            state.PauseTiming();
            if (!ok || nodes.size() != size_t(kElements)) state.SkipWithError("explode failed");
        }
        state.ResumeTiming();
    }
}

// The tracks of an unreduced explode, kept for the reduction runs.
struct Tracks {
    Stage stage;
    std::vector<INode*> nodes;
    std::vector<std::shared_ptr<Control>> originals;
    Tracks() {
        ExplodeToObjects(*stage.obj, Request(false), nodes);
        for (INode* n : nodes) {
            const auto* prs = dynamic_cast<const PRSController*>(n->GetTMController());
            originals.push_back(prs->GetPositionController()->Clone());
            originals.push_back(prs->GetRotationController()->Clone());
            originals.push_back(prs->GetScaleController()->Clone());
        }
    }
};

// The reduction's own floor: one evaluation of every track at every test time (what taking
// the reference costs).
void BM_SampleTracks(benchmark::State& state) {
    Tracks tracks;
    float sink = 0;
    for (auto _ : state) {
        for (const auto& c : tracks.originals)
            for (TimeValue t = 0; t <= kEnd; t += kTPF) {
                if (auto* p = dynamic_cast<const Point3Controller*>(c.get())) sink += p->GetValue(t).x;
                else if (auto* r = dynamic_cast<const RotationController*>(c.get())) sink += r->GetValue(t).w;
                else sink += dynamic_cast<const ScaleController*>(c.get())->GetValue(t).s.x;
            }
        benchmark::DoNotOptimize(sink);
    }
}

// Key reduction of all 3,000 tracks; the counter gives the time per key tested.
void BM_ReduceKeys(benchmark::State& state) {
    Tracks tracks;
    int64_t keysTested = 0;
    for (const auto& c : tracks.originals) keysTested += c->NumKeys();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<Control>> work;
        ControllerSet set;
        for (const auto& c : tracks.originals) {
            work.push_back(c->Clone());
            set.insert(work.back().get());
        }
        theHold.Clear();
        state.ResumeTiming();
        if (!ReduceKeys(*tracks.stage.obj, set, Interval(0, kEnd), kTPF, 0.02f)) state.SkipWithError("cancelled");
    }
    state.counters["per_key"] = benchmark::Counter(double(keysTested), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlaybackSteps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Explode, reduce, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Explode, no_reduce, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_Explode/reduce", "BM_PlaybackSteps", 0},
                                  {"BM_Explode/no_reduce", "BM_PlaybackSteps", 0},
                                  {"BM_ReduceKeys", "BM_SampleTracks", 0}});
}
