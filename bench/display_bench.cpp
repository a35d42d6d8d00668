// The object's display of the 10,000 x 24 sweep cache at 1280x720:
//   - drawing it through the offscreen OpenGL window, a frame at a new sample pair each time,
//     against building the same frames' meshes alone (which the drawing includes);
//   - a point hit test of its 10,000 element boxes at the Elements level, against
//     transforming the boxes' 80,000 corners.

#include "bench/bench_util.h"
#include "bench/sweep_cache.h"
#include "cachefile/registry.h"
#include "host/gl/gl_window.h"
#include "host/interface.h"
#include "host/recording_window.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "plugin/cache_object.h"

#include <vector>

using namespace TesselTools;

namespace {

constexpr int kBoxes = tsbench::kSmallPieces.elements;
constexpr int kRepetitions = 5;
std::string Repeated(const std::string& name) { return name + "/repeats:" + std::to_string(kRepetitions) + "/real_time"; }

// The floor: every box's eight corners moved by that box's transform, into a buffer.
void BM_TransformCorners(benchmark::State& state) {
    std::vector<Point3> corners(size_t(kBoxes) * 8), out(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) corners[i] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    std::vector<Matrix3> tms(kBoxes);
    for (int i = 0; i < kBoxes; ++i) tms[size_t(i)] = tsbench::SweepMotion(tsbench::Motion::Rigid, i, 0);
    for (auto _ : state) {
        for (int b = 0; b < kBoxes; ++b)
            for (int k = 0; k < 8; ++k) out[size_t(b * 8 + k)] = corners[size_t(b * 8 + k)] * tms[size_t(b)];
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PointHitElements(benchmark::State& state) {
    const std::string path = tsbench::SweepFile(tsbench::kSmallPieces, tsbench::Motion::Rigid);
    CacheReaderRegistry::instance().clear();
    Interface ip;
    SetCOREInterface(&ip);
    {
        auto obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, FromUTF8(path));
        INode* node = ip.GetScene().CreateNode(obj, L"Cache");
        RecordingGraphicsWindow gw(1280, 720);
        gw.setCamera(FrameBox(obj->GetWorldBoundBox(0, node), ViewKind::Persp, 1280.0f / 720.0f));
        ViewExp vpt(1280, 720);
        vpt.setGW(&gw);
        XFormModes modes;
        obj->ActivateSubobjSel(tsCache_obj::kElementsLevel, modes);
        IPoint2 centre{640, 360};
        obj->HitTestElements(0, node, HITTYPE_POINT, 0, 0, &centre, &vpt); // evaluates playback once
        size_t hits = 0;
        for (auto _ : state) {
            vpt.ClearSubObjHitList();
            obj->HitTestElements(0, node, HITTYPE_POINT, 0, 0, &centre, &vpt);
            hits += size_t(vpt.GetSubObjHitList().Count());
        }
        state.counters["hits"] = double(hits) / double(state.iterations());
        ip.GetScene().DeleteAllNodes();
    }
    SetCOREInterface(nullptr);
}

// Halfway between samples f and f + 1, so every frame reaches a new pair.
TimeValue SweepTime(int64_t iteration) {
    return TimeValue((iteration % (tsbench::kSweepSamples - 1)) * tsbench::kSweepStep + tsbench::kSweepStep / 2);
}

// The sweep cache played by an object on a node of a fresh scene, as the viewport shows it
// (no icon, no markers).
struct SweepObject {
    Interface ip;
    std::shared_ptr<tsCache_obj> obj;
    INode* node = nullptr;

    SweepObject() {
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(&ip);
        obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, FromUTF8(tsbench::SweepFile(tsbench::kSmallPieces, tsbench::Motion::Rigid)));
        obj->params().SetValue(pb_vpDisplayIcon, 0, 0);
        node = ip.GetScene().CreateNode(obj, L"Cache");
    }
    ~SweepObject() {
        obj.reset();
        ip.GetScene().DeleteAllNodes();
        SetCOREInterface(nullptr);
    }
};

// The floor of a drawn frame: the object building that frame's mesh, and nothing else.
void BM_BuildFrame(benchmark::State& state) {
    SweepObject s;
    int64_t k = 0;
    for (auto _ : state) {
        s.obj->UpdateMesh(SweepTime(k++));
        benchmark::DoNotOptimize(s.obj->mesh.verts.data());
    }
}

void BM_DisplayFrame(benchmark::State& state) {
    SweepObject s;
    std::string error;
    std::unique_ptr<GLGraphicsWindow> gw = GLGraphicsWindow::CreateOffscreen(1280, 720, error);
    if (!gw) return state.SkipWithError(error.c_str());
    gw->setCamera(FrameBox(s.obj->GetWorldBoundBox(SweepTime(0), s.node), ViewKind::Persp, 1280.0f / 720.0f));
    ViewExp vpt(1280, 720);
    vpt.setGW(gw.get());
    int64_t k = 0;
    for (auto _ : state) {
        gw->clearScreen({0, 0, 0});
        s.obj->Display(SweepTime(k++), s.node, &vpt, 0);
        gw->endFrame();
        gw->Finish();
    }
}

// Wall time: the software renderer draws on threads of its own.
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransformCorners)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_PointHitElements)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv, {{Repeated("BM_DisplayFrame"), Repeated("BM_BuildFrame"), 0},
                                              {Repeated("BM_PointHitElements"), Repeated("BM_TransformCorners"), 0}});
}
