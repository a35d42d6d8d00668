// Writing a point cache: every frame of a 2,000-element cache played, its points taken in
// the fixed layout and written, with and without velocities, against the floor of playing
// the same frames and writing each played mesh's vertices to the file as they lie in
// memory (what any export of them costs).

#include "apps/tscache/element_points.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/point_cache.h"
#include "bench/bench_util.h"
#include "cachefile/registry.h"

using namespace TesselTools;

namespace {

// kSamples is both the cache's sample count and the number of frames played, so the frame count
// given to the writer matches the loop.
constexpr int kElements = 2000, kVerts = 24, kFaces = 12, kSamples = 100;

std::string File() { return tsbench::CachedFile("points.tsc", kElements, kVerts, kFaces, kSamples); }

enum class Output { kRawWrite, kPoints, kPointsAndVelocities };

void BM_Export(benchmark::State& state, Output output) {
    tscache::PlaybackCli cli;
    cli.file = File();
    cli.threads = 1;
    tsfixture::TempDir dir;
    std::vector<tscache::ElementRange> layout;
    std::vector<Point3> points, velocities;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        CacheReaderRegistry::instance().clear();
        {
            // Session, staged file and writer live in this inner block. They are made with the
            // clock stopped, and it is stopped again before the block closes, so neither setup nor
            // teardown is timed.
            tscache::PlaybackSession session(cli);
            tsCacheReader* reader = session.OpenReader(false);
            FileReplacement files;
            files.setSync(false);
            StagedFile* file = files.stage(dir / "b.pc2");
            if (!reader || !file) {
                state.SkipWithError("no cache");
                break;
            }
            tscache::PointCacheWriter writer(tscache::PointCacheFormat::kPc2, *file);
            state.ResumeTiming();
            for (int frame = 0; frame < kSamples; ++frame) {
                // Frame 0 gives tick 80, frame 1 gives 240 and frame 99 gives 15920.
                const TimeValue t = frame * 160 + 80; // between samples
                if (!session.Build(t)) state.SkipWithError("playback failed");
                // The floor writes to the same staged file but skips the layout, the points and
                // the writer, so the difference between the runs is their cost.
                if (output == Output::kRawWrite) {
                    const std::vector<Point3>& v = session.object->mesh.verts;
                    if (!file->write(v.data(), v.size() * sizeof(Point3))) state.SkipWithError("write failed");
                    continue;
                }
                // The writer's begin needs the point count, which comes from a built mesh. The
                // first frame therefore takes its points twice: here for the count, and below to
                // be written.
                if (frame == 0) {
                    layout = tscache::SourceLayout(*reader, false);
                    tscache::FixedPoints(*session.object, *reader, layout, points);
                    writer.begin({int32_t(points.size()), kSamples, 0, 1, 30}, error);
                }
                // The velocities stay in their own vector and writer.frame gets the points alone,
                // so this case adds the cost of working them out.
                if (output == Output::kPointsAndVelocities)
                    tscache::Velocities(session, *reader, t, layout, velocities);
                if (!tscache::FixedPoints(*session.object, *reader, layout, points) || !writer.frame(points, error))
                    state.SkipWithError("point cache failed");
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(BM_Export, play_and_raw_write, Output::kRawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, points, Output::kPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, points_and_velocities, Output::kPointsAndVelocities)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Each pair names benchmarks as registered above, so a renamed capture has to be renamed here
    // too.
    return tsbench::RunAndReport(argc, argv,
                                 {{"BM_Export/points", "BM_Export/play_and_raw_write", 0},
                                  {"BM_Export/points_and_velocities", "BM_Export/play_and_raw_write", 0}});
}
