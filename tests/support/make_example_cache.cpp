// Writes the small example cache kept under examples/: a wall of 48 bricks thrown apart,
// tumbling as they fly, over 25 samples of one frame, with the last row hidden after it
// lands and one brick's shape keyed as deformation.

#include "tests/support/cache_fixture.h"

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_cache OUT.tsc\n");
        return 2;
    }
    constexpr int kColumns = 8, kRows = 6, kSamples = 25;
    tsfixture::CacheFixture f;
    f.version = 3;
    f.step = 160; // one frame at 30 fps
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kColumns; ++col) {
            char name[32];
            std::snprintf(name, sizeof name, "Brick_%03d", row * kColumns + col);
            f.elements.push_back(tsfixture::CubeElement(name));
        }
    for (int s = 0; s < kSamples; ++s) {
        const float t = float(s) / 30.0f;
        std::vector<tsfixture::Record> block;
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < kColumns; ++col) {
                const int n = row * kColumns + col;
                // Outward speed grows towards the blast centre; gravity pulls the bricks down.
                const float vx = float(col - kColumns / 2) * 1.5f, vy = 6.0f + float(n % 5);
                const float x = float(col) * 1.1f + vx * t, z = float(row) * 0.6f + 4.0f * t - 4.9f * t * t;
                const float a = float(n % 7 + 1) * t * 3.0f, c = std::cos(a), sn = std::sin(a);
                tsfixture::Record r;
                r.m = {c, sn, 0, -sn, c, 0, 0, 0, 1, x, vy * t, std::max(z, 0.0f)};
                r.visible = (row == 0 && s > 20) ? 0 : 1;
                block.push_back(r);
            }
        f.samples.push_back(block);
    }
    // The first brick squashes as it hits: three keys over the recorded range.
    tsfixture::Deformation d;
    d.recordCount = kSamples - 1;
    d.elementVertexCounts = {8};
    d.keySamples = {0, 12, kSamples - 1};
    for (float squash : {1.0f, 0.8f, 0.5f}) {
        std::vector<Point3> key = f.elements[0].verts;
        for (Point3& p : key) p.z *= squash;
        d.keys.push_back(key);
    }
    f.deform = d;
    f.writeTo(argv[1]);
    return 0;
}
