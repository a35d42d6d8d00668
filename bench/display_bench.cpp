// Picking at the Elements level: a point hit test of the 10,000 element boxes of the
// 10,000 x 24 sweep cache, against its floor, transforming the boxes' 80,000 corners.

#include "bench/bench_util.h"
#include "bench/sweep_cache.h"
#include "cachefile/registry.h"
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

BENCHMARK(BM_TransformCorners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointHitElements)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv, {{"BM_PointHitElements", "BM_TransformCorners", 0}});
}
