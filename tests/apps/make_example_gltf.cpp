// Writes examples/tumble.gltf: a small animated scene to record. A crate falls and
// spins (LINEAR translation, rotation), a lid swings open in steps (STEP rotation) under
// the crate, and a flag waves through a morph target (weights), over two seconds.

#include "tests/apps/gltf_builder.h"

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_gltf OUT.gltf\n");
        return 2;
    }
    tstest::GltfBuilder b;
    // A unit box: 8 corners, 12 triangles.
    const int box = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}, "VEC3");
    const int boxFaces = b.UShorts({0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0,
                                    1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2});
    const int wood = b.Material("Wood", {0.6, 0.4, 0.2, 1.0});
    const int cloth = b.Material("Cloth", {0.8, 0.1, 0.1, 1.0});
    const int boxMesh =
        b.Mesh({{"primitives", {{{"attributes", {{"POSITION", box}}}, {"indices", boxFaces}, {"material", wood}}}}});

    // A 4 x 3 flag whose morph target bends its free edge.
    std::vector<float> flag, bend;
    std::vector<uint16_t> flagFaces;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            flag.insert(flag.end(), {float(x), 0.0f, float(y)});
            bend.insert(bend.end(), {0.0f, 0.15f * float(x * x), 0.0f});
        }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint16_t a = uint16_t(y * 4 + x);
            flagFaces.insert(flagFaces.end(), {a, uint16_t(a + 1), uint16_t(a + 5), uint16_t(a + 5), uint16_t(a + 4), a});
        }
    const int flagMesh = b.Mesh({{"primitives",
                                  {{{"attributes", {{"POSITION", b.Floats(flag, "VEC3")}}},
                                    {"indices", b.UShorts(flagFaces)},
                                    {"material", cloth},
                                    {"targets", {{{"POSITION", b.Floats(bend, "VEC3")}}}}}}}});

    const int crate = b.Node({{"name", "Crate"}, {"mesh", boxMesh}});
    const int lid = b.Node({{"name", "Lid"}, {"mesh", boxMesh}, {"translation", {0, 0, 1}}, {"scale", {1, 1, 0.1}}}, crate);
    const int banner = b.Node({{"name", "Banner"}, {"mesh", flagMesh}, {"translation", {3, 0, 0}}});

    std::vector<float> times, fall, spin;
    for (int k = 0; k <= 8; ++k) {
        const float t = 0.25f * float(k);
        times.push_back(t);
        fall.insert(fall.end(), {0.0f, 0.0f, std::max(0.0f, 5.0f - 4.9f * t * t)});
        const float a = 1.2f * t;
        spin.insert(spin.end(), {0.0f, 0.0f, std::sin(a / 2), std::cos(a / 2)});
    }
    b.Channel(crate, "translation", times, fall);
    b.Channel(crate, "rotation", times, spin);
    b.Channel(lid, "rotation", {0.0f, 1.0f, 1.5f}, {0, 0, 0, 1, -0.2588f, 0, 0, 0.9659f, -0.5f, 0, 0, 0.8660f}, "STEP");
    b.Channel(banner, "weights", {0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 0.0f});
    b.WriteGltf(argv[1]);
    return 0;
}
