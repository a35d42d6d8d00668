// Assembling the combined mesh for a frame in which pieces only move, against the floor of
// moving the same points by one 4x3 matrix per piece into one buffer (TransformPieces).
//
// Three kinds of frame: one that reaches a new pair of samples (the next sample is read and
// taken apart for blending, as in playback), one between the same two samples as the frame
// before at a new fraction (the blend's preparation is reused), and one without blending.

#include "bench/bench_util.h"
#include "cachefile/reader.h"

#include <map>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

using tsbench::Shape;
constexpr Shape kSmallPieces{"moving_small.tsc", 10000, 24, 12, 32};
constexpr Shape kLargePieces{"moving_large.tsc", 1000, 1000, 2000, 32};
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

enum class Frames { NewPair, SamePair, NoBlend };

// Where frame k falls: between samples k and k + 1 (modulo the last pair) for a new pair,
// else between samples 1 and 2 at a new fraction.
float FramePosition(Frames kind, int frame, int samples) {
    if (kind == Frames::NewPair) return (float(frame % (samples - 1)) + 0.5f) * float(kStep);
    return (1.05f + 0.9f * float(frame % 16) / 16.0f) * float(kStep);
}

void BM_MotionFrame(benchmark::State& bs, Shape shape, Frames kind) {
    tsCacheReader reader(MovingFile(shape));
    // A new pair reads its sample as playback does (Stream); the others have every sample in memory.
    if (!reader.isLoaded() || (kind != Frames::NewPair && !reader.preloadAllSamples())) {
        bs.SkipWithError("cache did not open");
        return;
    }
    CachePlayState state;
    state.elements.resize(size_t(shape.elements));
    state.settings.interpolate = kind != Frames::NoBlend;
    state.settings.notPlaying = false; // the host is playing
    MeshBuildOptions options;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    int frame = 0;
    // The first frame builds the topology; every later one only moves the elements.
    for (ElementPlayState& e : state.elements) e.position = FramePosition(kind, frame, shape.samples);
    if (!reader.buildMesh(out, assembly, hidden, state, options, true)) bs.SkipWithError("first frame failed");
    const int topo = out.topoInvalidations(), geom = out.geomInvalidations();
    for (auto _ : bs) {
        ++frame;
        if (kind == Frames::NewPair && frame % (shape.samples - 1) == 0) {
            // Back to the first pair: with every sample dropped, it is new again.
            bs.PauseTiming();
            reader.unloadSamples();
            bs.ResumeTiming();
        }
        const float at = FramePosition(kind, frame, shape.samples);
        for (ElementPlayState& e : state.elements) e.position = at;
        if (!reader.buildMesh(out, assembly, hidden, state, options, false)) bs.SkipWithError("frame failed");
        benchmark::DoNotOptimize(out.verts.data());
        benchmark::ClobberMemory();
    }
    if (out.topoInvalidations() != topo || out.geomInvalidations() != geom)
        bs.SkipWithError("a frame did more than move the elements");
}

// The floor: the same points, one 4x3 matrix per element, into one buffer of the same size.
void BM_TransformFloor(benchmark::State& bs, Shape shape) {
    tsCacheReader reader(MovingFile(shape));
    if (!reader.isLoaded() || !reader.loadSample(1, false)) {
        bs.SkipWithError("cache did not open");
        return;
    }
    const std::vector<Point3>& in = reader.fullMesh().verts;
    std::vector<Point3> out(in.size()), matrices;
    std::vector<int32_t> counts;
    for (int n = 0; n < shape.elements; ++n) {
        const Matrix3 m = reader.sampleTransform(n, 1);
        for (int row = 0; row < 4; ++row) matrices.push_back(m[row]);
        counts.push_back(reader.element(n).numVerts);
    }
    for (auto _ : bs) {
        tsbench::TransformPieces(in.data(), out.data(), counts.data(), matrices.data(), shape.elements);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_MotionFrame, small_pieces_new_pair, kSmallPieces, Frames::NewPair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, small_pieces_same_pair, kSmallPieces, Frames::SamePair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, small_pieces_no_blend, kSmallPieces, Frames::NoBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformFloor, small_pieces, kSmallPieces)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, large_pieces_new_pair, kLargePieces, Frames::NewPair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, large_pieces_same_pair, kLargePieces, Frames::SamePair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MotionFrame, large_pieces_no_blend, kLargePieces, Frames::NoBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformFloor, large_pieces, kLargePieces)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_MotionFrame/small_pieces_new_pair", "BM_TransformFloor/small_pieces", 0.0},
                                  {"BM_MotionFrame/small_pieces_same_pair", "BM_TransformFloor/small_pieces", 0.0},
                                  {"BM_MotionFrame/small_pieces_no_blend", "BM_TransformFloor/small_pieces", 0.0},
                                  {"BM_MotionFrame/large_pieces_new_pair", "BM_TransformFloor/large_pieces", 0.0},
                                  {"BM_MotionFrame/large_pieces_same_pair", "BM_TransformFloor/large_pieces", 0.0},
                                  {"BM_MotionFrame/large_pieces_no_blend", "BM_TransformFloor/large_pieces", 0.0}}) == 0
               ? 0
               : 1;
}
