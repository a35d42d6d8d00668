// Writes a handful of valid caches of every version into a folder, as the fuzzer's seeds.

#include "tests/support/cache_fixture.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    for (int version : {1, 2, 3}) {
        for (int elements : {1, 3}) {
            tsfixture::CacheFixture f = tsfixture::MovingCubes(elements, 3, version);
            if (version >= 2) f.elements[0] = tsfixture::CubeElement("Lit", {}, true);
            if (version == 3) {
                tsfixture::Deformation d;
                d.recordCount = 2;
                d.elementVertexCounts = {8};
                d.keySamples = {0, 2};
                d.keys.assign(2, std::vector<Point3>(8, Point3{0.5f, 0.5f, 0.5f}));
                f.deform = d;
            }
            f.writeTo(dir / ("seed" + std::to_string(n++) + ".tsc"));
        }
    }
    return 0;
}
