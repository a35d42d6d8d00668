// Assembling the combined mesh for a frame in which elements only move, against the bare
// cost of moving the same points by one matrix per element.

#include "bench/bench_util.h"
#include "cachefile/reader.h"

#include <map>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

using tsbench::Shape;
constexpr Shape kSmallPieces{"moving_small.tsc", 10000, 24, 12, 8};
constexpr Shape kLargePieces{"moving_large.tsc", 1000, 1000, 2000, 8};
constexpr int32_t kStep = 160;

// Element n at sample s turns about a tilted axis and drifts, so every blend needs a real
// rotation interpolation.
Matrix3 Motion(int n, int s) {
    const float a = 0.05f * float(s) + 0.001f * float(n);
    return RotateXMatrix(0.3f + 0.0001f * float(n)) * RotateZMatrix(a) *
           TransMatrix(Point3{n % 100, n / 100, 0.5f * float(s)});
}

std::string MovingFile(const Shape& shape) {
    static tsfixture::TempDir dir;
    static std::map<std::string, std::string> made;
    if (auto it = made.find(shape.name); it != made.end()) return it->second;
    tsfixture::CacheFixture f;
    f.step = kStep;
    for (int i = 0; i < shape.elements; ++i) f.elements.push_back(tsbench::GridElement(i, shape.verts, shape.faces));
    for (int s = 0; s < shape.samples; ++s) {
        std::vector<tsfixture::Record> block(size_t(shape.elements));
        for (int n = 0; n < shape.elements; ++n) {
            const Matrix3 m = Motion(n, s);
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 3; ++c) block[size_t(n)].m[size_t(3 * row + c)] = m[row][c];
        }
        f.samples.push_back(std::move(block));
    }
    const std::string path = (dir / shape.name).string();
    f.writeTo(path);
    return made[shape.name] = path;
}

// Frames between samples 1 and 2, each at a new fraction.
float FramePosition(int frame) { return (1.05f + 0.9f * float(frame % 16) / 16.0f) * float(kStep); }

void BM_MotionFrame(benchmark::State& bs, Shape shape, bool interpolate) {
    tsCacheReader reader(MovingFile(shape));
    if (!reader.isLoaded() || !reader.preloadAllSamples()) {
        bs.SkipWithError("cache did not open");
        return;
    }
    CachePlayState state;
    state.elements.resize(size_t(shape.elements));
    state.settings.interpolate = interpolate;
    state.settings.notPlaying = false; // the host is playing
    MeshBuildOptions options;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    int frame = 0;
    // The first frame builds the topology; every later one only moves the elements.
    for (ElementPlayState& e : state.elements) e.position = FramePosition(frame);
    if (!reader.buildMesh(out, assembly, hidden, state, options, true)) bs.SkipWithError("first frame failed");
    const int topo = out.topoInvalidations(), geom = out.geomInvalidations();
    for (auto _ : bs) {
        const float at = FramePosition(++frame);
        for (ElementPlayState& e : state.elements) e.position = at;
        if (!reader.buildMesh(out, assembly, hidden, state, options, false)) bs.SkipWithError("frame failed");
        benchmark::DoNotOptimize(out.verts.data());
        benchmark::ClobberMemory();
    }
    if (out.topoInvalidations() != topo || out.geomInvalidations() != geom || !out.edgesBuilt())
        bs.SkipWithError("a frame did more than move the elements");
}

// The floor: the same points, one matrix per element, into a buffer of the same size.
void BM_TransformFloor(benchmark::State& bs, Shape shape) {
    tsCacheReader reader(MovingFile(shape));
    if (!reader.isLoaded() || !reader.loadSample(1, false)) {
        bs.SkipWithError("cache did not open");
        return;
    }
    const std::vector<Point3>& source = reader.fullMesh().verts;
    std::vector<Matrix3> transforms;
    std::vector<int> counts;
    for (int n = 0; n < shape.elements; ++n) {
        transforms.push_back(reader.sampleTransform(n, 1));
        counts.push_back(reader.element(n).numVerts);
    }
    std::vector<Point3> out(source.size());
    for (auto _ : bs) {
        const Point3* in = source.data();
        Point3* dst = out.data();
        for (int n = 0; n < shape.elements; ++n) {
            const Matrix3& m = transforms[size_t(n)];
            const Point3 r0 = m[0], r1 = m[1], r2 = m[2], r3 = m[3];
            for (int k = 0; k < counts[size_t(n)]; ++k) {
                const Point3 p = in[k];
                dst[k] = Point3{r0.x * p.x + r1.x * p.y + r2.x * p.z + r3.x,
                                r0.y * p.x + r1.y * p.y + r2.y * p.z + r3.y,
                                r0.z * p.x + r1.z * p.y + r2.z * p.z + r3.z};
            }
            in += counts[size_t(n)];
            dst += counts[size_t(n)];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_MotionFrame, small_pieces, kSmallPieces, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, small_pieces_no_blend, kSmallPieces, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformFloor, small_pieces, kSmallPieces)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, large_pieces, kLargePieces, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, large_pieces_no_blend, kLargePieces, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformFloor, large_pieces, kLargePieces)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_MotionFrame/small_pieces", "BM_TransformFloor/small_pieces", 4.0},
                                  {"BM_MotionFrame/large_pieces", "BM_TransformFloor/large_pieces", 2.0},
                                  {"BM_MotionFrame/small_pieces_no_blend", "BM_TransformFloor/small_pieces", 0.0},
                                  {"BM_MotionFrame/large_pieces_no_blend", "BM_TransformFloor/large_pieces", 0.0}}) == 0
               ? 0
               : 1;
}
