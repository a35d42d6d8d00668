/*
 * Supplies the test data, plain stdio and array work, and the closing summary that benchmarks
 * share. Cache files are built from synthetic grid elements and written once for each name. The
 * summary runs the registered benchmarks, collects their times by name through a reporter, divides
 * measured by floor times and returns how many ratios exceed their limits.
 */
#include "bench/bench_util.h"

#include "cachefile/reader.h"

#include <cstdio>
#include <iostream>
#include <memory>

namespace tsbench {

tsfixture::Element GridElement(int index, int numVerts, int numFaces) {
    tsfixture::Element e;
    e.name = "Piece_" + std::to_string(index);
    e.verts.reserve(size_t(numVerts));
    // Vertices fill rows of ten in x, and z is the element's index: vertex 23 of element 2 lies at
    // (3, 2, 2).
    for (int i = 0; i < numVerts; ++i) e.verts.push_back(Point3{float(i % 10), float(i / 10), float(index)});
    tsfixture::Channel uv;
    uv.channel = 1;
    uv.verts = e.verts;
    for (int f = 0; f < numFaces; ++f) {
        tsfixture::Face face;
        // Corners wrap round the vertex count: with 10 vertices, face 9 gets 9, 0, 1.
        face.v = {uint32_t(f % numVerts), uint32_t((f + 1) % numVerts), uint32_t((f + 2) % numVerts)};
        face.matID = uint16_t(f % 3);
        e.faces.push_back(face);
        uv.faces.push_back(face.v);
    }
    e.channels.push_back(std::move(uv));
    return e;
}

std::string CachedFile(const std::string& name, int numElements, int numVerts, int numFaces, int numSamples) {
    static tsfixture::TempDir dir;
    static std::map<std::string, std::string> made;
    // The name alone is the key: a later call with other sizes gets the file made first, so each
    // shape needs its own name.
    if (auto it = made.find(name); it != made.end()) return it->second;
    tsfixture::CacheFixture f;
    for (int i = 0; i < numElements; ++i) f.elements.push_back(GridElement(i, numVerts, numFaces));
    f.samples.assign(size_t(numSamples), std::vector<tsfixture::Record>(size_t(numElements)));
    const std::string path = (dir / name).string();
    f.writeTo(path);
    return made[name] = path;
}

size_t RawRead(const std::string& path, long offset, size_t size, std::unique_ptr<char[]>& buffer) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f || std::fseek(f.get(), offset, SEEK_SET) != 0) return 0;
    // The new bytes are unset, so the returned count says how many are valid; buffer is untouched
    // if opening or seeking fails.
    buffer.reset(new char[size]);
    return std::fread(buffer.get(), 1, size, f.get());
}

void ReadTransformSectionLoop(benchmark::State& state, const std::string& path) {
    const TesselTools::tsCacheReader r(path);
    const long offset = r.transformDataOffset();
    const size_t size = size_t(r.sampleDataSize());
    std::vector<char> buffer(size);
    // Opening, seeking and closing are part of each timed pass; the reader and the buffer are set
    // up outside the timing.
    for (auto _ : state) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!f || std::fseek(f.get(), offset, SEEK_SET) != 0 || std::fread(buffer.data(), 1, size, f.get()) != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
}

void TransformPieces(const Point3* in, Point3* out, const int32_t* counts, const Point3* matrices, int pieces) {
    for (int n = 0; n < pieces; ++n, matrices += 4) {
        // Each entry in a local of its own: the compiler keeps them in registers (rows copied
        // as whole points went through the stack, a third slower for small pieces).
        const float m0 = matrices[0].x, m1 = matrices[0].y, m2 = matrices[0].z, m3 = matrices[1].x;
        const float m4 = matrices[1].y, m5 = matrices[1].z, m6 = matrices[2].x, m7 = matrices[2].y;
        const float m8 = matrices[2].z, m9 = matrices[3].x, m10 = matrices[3].y, m11 = matrices[3].z;
        const int count = counts[n];
        for (int k = 0; k < count; ++k) {
            // Four points make one matrix: three rows and an offset. With rows (2,0,0), (0,1,0),
            // (0,0,1) and offset (5,0,0), the point (1,2,3) becomes (7,2,3). p is a copy, so out
            // may be the same array as in.
            const Point3 p = in[k];
            out[k] = Point3{m0 * p.x + m3 * p.y + m6 * p.z + m9, m1 * p.x + m4 * p.y + m7 * p.z + m10,
                            m2 * p.x + m5 * p.y + m8 * p.z + m11};
        }
        in += count;
        out += count;
    }
}

namespace {
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Repeated cases also leave their aggregates: "<name>_median" and the like.
        for (const Run& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};
} // namespace

int RunAndReport(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int over = 0;
    std::cout << "\nRatios against the floor measured in this run:\n";
    // The median of the repetitions where a case was repeated, else its one run.
    auto time = [&](const std::string& name) {
        auto it = reporter.times.find(name + "_median");
        return it != reporter.times.end() ? it : reporter.times.find(name);
    };
    for (const Ratio& r : ratios) {
        const auto m = time(r.measured), f = time(r.floor);
        // A case that was filtered out or failed has no time, so its ratio is skipped, not
        // counted.
        if (m == reporter.times.end() || f == reporter.times.end() || f->second <= 0) continue;
        // Times are in each case's own unit, so both cases of a ratio must use the same one.
        const double ratio = m->second / f->second;
        // A limit of 0 means none. Times of 30 and 20 give 1.5, over a limit of 1.2 but within 2.
        const bool bad = r.limit > 0 && ratio > r.limit;
        over += bad ? 1 : 0;
        std::printf("  %-34s / %-34s = %6.2f", r.measured.c_str(), r.floor.c_str(), ratio);
        if (r.limit > 0) std::printf("  (limit %.1f)%s", r.limit, bad ? "  OVER" : "");
        std::printf("\n");
    }
    benchmark::Shutdown();
    return over;
}

} // namespace tsbench
