// Writes small valid glTF scenes into a folder, as the glTF import fuzzer's seeds: every
// sampler interpolation on every transform path, a node hierarchy with a matrix node, morph
// targets with static and animated weights, a skin whose joints animate, several
// primitives with materials and texture coordinates, and a sparse accessor, as .gltf and
// as .glb.

#include "tests/apps/gltf_builder.h"

#include <cstdio>
#include <filesystem>

using nlohmann::json;
using tstest::GltfBuilder;

namespace {

// Sine and cosine of 45 degrees, so the quaternion (0, 0, kS45, kS45), in x, y, z, w order, is a
// 90 degree turn about z.
constexpr float kS45 = 0.70710678f;

// The primitive has no indices, so its three vertices form the face in stored order.
int Triangle(GltfBuilder& b) {
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    return b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}}}}});
}

// Linear, Cubic and Matrix form a chain of parent and child, so the animated transforms also carry
// the matrix node; TRS stands apart, without mesh or animation.
GltfBuilder Samplers() {
    GltfBuilder b;
    const int mesh = Triangle(b);
    const int moving = b.Node({{"name", "Linear"}, {"mesh", mesh}});
    b.Channel(moving, "translation", {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 2, 0});
    b.Channel(moving, "scale", {0, 1}, {1, 1, 1, 2, 2, 2}, "STEP");
    const int spin = b.Node({{"name", "Cubic"}, {"mesh", mesh}, {"translation", {0, 0, 1}}}, moving);
    // Each key holds an in-tangent, a value and an out-tangent of four floats, 24 in all for two
    // keys. With zero tangents the node eases from no turn to 90 degrees about z.
    b.Channel(spin, "rotation", {0, 1},
              {0, 0, 0, 0, /**/ 0, 0, 0, 1, /**/ 0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, kS45, kS45, /**/ 0, 0, 0, 0},
              "CUBICSPLINE");
    // The matrix is stored column by column: x maps to y, y to minus x, and the last four numbers
    // move the node to (5, 6, 7).
    b.Node({{"name", "Matrix"}, {"mesh", mesh}, {"matrix", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}}, spin);
    b.Node({{"name", "TRS"}, {"translation", {1, 0, 0}}, {"rotation", {0, 0, kS45, kS45}}, {"scale", {2, 2, 2}}});
    // A second animation that also drives the first node, and a second scene.
    b.json["animations"].push_back(b.json["animations"][0]);
    // The copied animation keeps all its samplers, so the sampler index in the one remaining
    // channel stays valid.
    b.json["animations"][1]["channels"] = {b.json["animations"][0]["channels"][0]};
    b.json["scenes"].push_back({{"nodes", {0}}});
    return b;
}

// Three nodes share one mesh and differ only in where their morph weights come from: an animation,
// the node itself, or the mesh defaults.
GltfBuilder Morph() {
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    // Targets hold offsets from the base positions, one per vertex, so both lists need four
    // entries like pos.
    const int lift = b.Floats({0, 0, 2, 0, 0, 2, 0, 0, 4, 0, 0, 1}, "VEC3");
    const int push = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1}, "VEC3");
    const int idx = b.UBytes({0, 1, 2, 2, 1, 3}, "SCALAR");
    const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"indices", idx},
                                               {"targets", {{{"POSITION", lift}}, {{"POSITION", push}}}}}}},
                             {"weights", {0.5, 0.0}}});
    // CUBICSPLINE weights: in-tangents, values and out-tangents of both targets per key.
    b.Channel(b.Node({{"name", "Animated"}, {"mesh", mesh}}), "weights", {0, 0.5f, 1},
              {0, 0, 0, 0, 0, 0, /**/ 0, 0, 1, 0.5f, 0, 0, /**/ 0, 0, 0, 1, 0, 0}, "CUBICSPLINE");
    // Node weights replace the mesh defaults. Vertex 3 goes from (1, 1, 0) to (1.75, 1.75, 1), as
    // 0.25 of lift adds 0.25 in z and 0.75 of push adds 0.75 on each axis.
    b.Node({{"name", "Fixed"}, {"mesh", mesh}, {"weights", {0.25, 0.75}}});
    // Falls back to the mesh weights 0.5 and 0, which raise vertex 2 from z 0 to z 2.
    b.Node({{"name", "Default"}, {"mesh", mesh}});
    return b;
}

GltfBuilder Skin() {
    GltfBuilder b;
    const int pos = b.Floats({0.5f, 0, 0, 2, 0, 0, 1.5f, 0, 0, 3, 0, 0}, "VEC3");
    const int idx = b.UShorts({0, 1, 2, 1, 3, 2});
    // These numbers index the skin's joints list, not the nodes. Vertex 3 names joints 2 and 1,
    // and follows them by 0.25 and 0.75; the weights of each vertex sum to 1.
    const int joints = b.UBytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 0}, "VEC4");
    const int weights = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.25f, 0.75f, 0, 0}, "VEC4");
    const int mesh = b.Mesh(
        {{"primitives", {{{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}, {"indices", idx}}}}});
    const int root = b.Node({{"name", "Root"}});
    const int mid = b.Node({{"name", "Mid"}, {"translation", {1, 0, 0}}}, root);
    b.Channel(mid, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, kS45, kS45});
    // A joint outside the imported scene: its world transform comes from the rig alone.
    const int outside = int(b.json["nodes"].size());
    b.json["nodes"].push_back({{"name", "Outside"}, {"translation", {2, 0, 0}}});
    b.Channel(outside, "translation", {0, 1}, {2, 0, 0, 2, 1, 0}, "STEP");
    // One matrix per joint, undoing its rest position at x 0, 1 and 2. Vertex 1 at (2, 0, 0)
    // becomes (1, 0, 0) relative to Mid, turns to (0, 1, 0) at time 1 and ends at (1, 1, 0).
    const int ibm = b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1,
                              /**/ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1},
                             "MAT4");
    // The joint order must match both the matrices above and the joint numbers in the vertices.
    b.json["skins"] = {{{"joints", {root, mid, outside}}, {"inverseBindMatrices", ibm}, {"skeleton", root}}};
    // glTF places a skinned mesh by its joints alone, so this node's own translation should not
    // move it.
    b.Node({{"name", "Skinned"}, {"mesh", mesh}, {"skin", 0}, {"translation", {0, 0, 5}}});
    return b;
}

GltfBuilder Parts() {
    GltfBuilder b;
    const int red = b.Material("Red", {1, 0, 0, 1});
    const int blue = b.Material("Blue", {0, 0, 1, 1});
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = b.UBytes({0, 0, 255, 0, 0, 64}, "VEC2");
    // Normalized bytes map 0 to 255 onto 0 to 1, so the stored 64 reads as about 0.25.
    b.json["accessors"][size_t(uv)]["normalized"] = true;
    const int idx = b.UShorts({0, 2, 1});
    // Positions all zero but for vertex 2, given by a sparse accessor without a view of its own.
    const int sparseIndex = b.UShorts({2});
    const int sparseValue = b.Floats({0, 0, 3}, "VEC3");
    const int sparse = int(b.json["accessors"].size());
    // With no buffer view the base values are zero; vertex 2 alone becomes (0, 0, 3), and min and
    // max cover both. The index component type 5123 is unsigned short, matching UShorts.
    b.json["accessors"].push_back({{"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                                   {"min", {0, 0, 0}}, {"max", {0, 0, 3}},
                                   {"sparse", {{"count", 1},
                                               {"indices", {{"bufferView", b.json["accessors"][size_t(sparseIndex)]["bufferView"]}, {"componentType", 5123}}},
                                               {"values", {{"bufferView", b.json["accessors"][size_t(sparseValue)]["bufferView"]}}}}}});
    json prims = json::array();
    prims.push_back({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"indices", idx}, {"material", red}});
    // Mode 0 draws points, so this primitive has vertices but no faces.
    prims.push_back({{"attributes", {{"POSITION", pos}}}, {"mode", 0}, {"material", blue}});
    prims.push_back({{"attributes", {{"POSITION", sparse}}}, {"material", blue}});
    const int parts = b.Mesh({{"name", "Parts"}, {"primitives", prims}});
    b.Node({{"name", "Parts"}, {"mesh", parts}});
    b.Node({{"name", "Again"}, {"mesh", parts}, {"translation", {0, 2, 0}}});
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_gltf_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // Each call builds its scene anew, so the .gltf and .glb files of one scene hold the same
    // content.
    Samplers().WriteGltf(dir / "samplers.gltf");
    Morph().WriteGltf(dir / "morph.gltf");
    Morph().WriteGlb(dir / "morph.glb");
    Skin().WriteGlb(dir / "skin.glb");
    Skin().WriteGltf(dir / "skin.gltf");
    Parts().WriteGlb(dir / "parts.glb");
    return 0;
}
