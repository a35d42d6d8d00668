/*
 * Computes the motion of every piece, writes it into cache files and places a play state on a
 * sweep's frames. SweepFile fills a fixture with grid elements and one SweepMotion matrix per
 * piece and sample, writes it once and remembers the path by shape and motion. PlaceAtFrame uses
 * the same kSweepStep as the file, which keeps the frames between its samples.
 */
#include "bench/sweep_cache.h"

#include "bench/bench_util.h"
#include "host/math/quat.h"

#include <cmath>
#include <map>

namespace tsbench {

Matrix3 SweepMotion(Motion motion, int n, int s) {
    const float fn = float(n), fs = float(s);
    const Point3 axis{std::sin(0.7f * fn), std::cos(1.3f * fn), 0.5f + 0.25f * std::sin(0.1f * fn)};
    const Matrix3 turn = QFromAngAxis(0.05f * fs + 0.001f * fn, axis).ToMatrix();
    // Piece 250 starts at (50, 2) on the grid and rises 0.5 per sample.
    const Matrix3 move = TransMatrix(Point3{float(n % 100), float(n / 100), 0.5f * fs});
    if (motion == Motion::Rigid) return turn * move;
    const Point3 stretch{1.0f + 0.3f * std::sin(0.1f * fs + fn), 1.0f + 0.2f * std::cos(0.07f * fs + fn),
                         0.8f + 0.1f * std::sin(0.05f * fs)};
    // The stretch comes first so that it acts along the piece's own axes, before the turn.
    return ScaleMatrix(stretch) * turn * move;
}

std::string SweepFile(const SweepShape& shape, Motion motion) {
    static tsfixture::TempDir dir;
    static std::map<std::string, std::string> made;
    const std::string name = std::string(shape.name) + (motion == Motion::Rigid ? "_rigid" : "_scaled") + ".tsc";
    if (auto it = made.find(name); it != made.end()) return it->second;
    tsfixture::CacheFixture f;
    f.step = kSweepStep;
    for (int i = 0; i < shape.elements; ++i) f.elements.push_back(GridElement(i, shape.verts, shape.faces));
    f.samples.resize(size_t(kSweepSamples));
    for (int s = 0; s < kSweepSamples; ++s) {
        std::vector<tsfixture::Record>& block = f.samples[size_t(s)];
        block.resize(size_t(shape.elements));
        for (int n = 0; n < shape.elements; ++n) {
            const Matrix3 m = SweepMotion(motion, n, s);
            // Row by row, three floats each: the last row, the translation, lands in m[9] to
            // m[11].
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 3; ++c) block[size_t(n)].m[size_t(3 * row + c)] = m[row][c];
        }
    }
    const std::string path = (dir / name).string();
    f.writeTo(path);
    return made[name] = path;
}

void PlaceAtFrame(TesselTools::CachePlayState& state, int frame) {
    // Frame 0 gives 80 and frame 99 gives 15920, past the last sample at 15840.
    const float at = (float(frame) + 0.5f) * float(kSweepStep);
    for (TesselTools::ElementPlayState& e : state.elements) e.position = at;
}

} // namespace tsbench
