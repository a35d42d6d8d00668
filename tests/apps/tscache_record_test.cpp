// tscache record and tscache demo as a user runs them: a small animated glTF scene is
// recorded and played back, and what comes back must be the scene's own animation.

#include "apps/gltf/gltf_scene.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "tests/apps/cli_json.h"
#include "tests/apps/cli_runner.h"
#include "tests/apps/gltf_builder.h"
#include "tests/support/cache_fixture.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>

using nlohmann::json;
using tstest::GltfBuilder;
using tstest::Json;
using tstest::RunTscache;

namespace {

constexpr float kS45 = 0.70710678f;
constexpr double kHalfPi = std::numbers::pi / 2;

// One second of animation (frames 0 to 30 at 30 fps):
// - Mover: painted; translation LINEAR (0,0,0) -> (2,1,0) at 0.5 s -> (2,4,0) at 1 s; rotation STEP,
//   90 degrees about z from 0.5 s on.
// - Rider: a child of Mover at (1,0,0).
// - Morph: a triangle lifted by a target whose weight goes LINEAR from 0 to 1.
// - Skinned: vertex 0 on a still root joint, vertex 1 on a tip joint at (1,0,0) that turns
//   90 degrees about z (LINEAR), vertex 2 half on each; the node itself sits at (0,0,5).
GltfBuilder AnimatedScene() {
    GltfBuilder b;
    const int paint = b.Material("Paint", {0.5, 0.25, 1, 1});
    const int tri = b.Mesh({{"primitives",
                             {{{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}}},
                               {"material", paint}}}}});
    const int mover = b.Node({{"name", "Mover"}, {"mesh", tri}});
    b.Channel(mover, "translation", {0, 0.5f, 1}, {0, 0, 0, 2, 1, 0, 2, 4, 0});
    b.Channel(mover, "rotation", {0, 0.5f}, {0, 0, 0, 1, 0, 0, kS45, kS45}, "STEP");
    b.Node({{"name", "Rider"}, {"mesh", tri}, {"translation", {1, 0, 0}}}, mover);

    const int morphMesh =
        b.Mesh({{"primitives",
                 {{{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}}},
                   {"targets", {{{"POSITION", b.Floats({0, 0, 1, 0, 0, 2, 0, 0, 3}, "VEC3")}}}}}}}});
    b.Channel(b.Node({{"name", "Morph"}, {"mesh", morphMesh}}), "weights", {0, 1}, {0, 1});

    const int skinMesh =
        b.Mesh({{"primitives",
                 {{{"attributes",
                    {{"POSITION", b.Floats({0.5f, 0, 0, 2, 0, 0, 1.5f, 0, 0}, "VEC3")},
                     {"JOINTS_0", b.UBytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, "VEC4")},
                     {"WEIGHTS_0", b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4")}}}}}}});
    const int root = b.Node({{"name", "Root"}});
    const int tip = b.Node({{"name", "Tip"}, {"translation", {1, 0, 0}}}, root);
    b.Channel(tip, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, kS45, kS45});
    const int ibm = b.Floats({1,      0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1,
                              /**/ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1},
                             "MAT4");
    b.json["skins"] = {{{"joints", {root, tip}}, {"inverseBindMatrices", ibm}}};
    b.Node({{"name", "Skinned"}, {"mesh", skinMesh}, {"skin", 0}, {"translation", {0, 0, 5}}});
    return b;
}

// The expected world transforms, as 12 numbers row by row, at time s seconds.
std::vector<double> Transform(const std::string& name, double s) {
    const double x = s < 0.5 ? 4 * s : 2, y = s < 0.5 ? 2 * s : 1 + 6 * (s - 0.5);
    const bool turned = s >= 0.5;
    const std::vector<double> rot = turned ? std::vector<double>{0, 1, 0, -1, 0, 0, 0, 0, 1}
                                           : std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<double> m = rot;
    if (name == "Mover")
        m.insert(m.end(), {x, y, 0});
    else if (name == "Rider")
        m.insert(m.end(), {x + (turned ? 0 : 1), y + (turned ? 1 : 0), 0});
    else if (name == "Skinned")
        m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
    else
        m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    return m;
}

// The expected world positions of a deforming element's vertices at time s seconds.
std::vector<std::array<double, 3>> Vertices(const std::string& name, double s) {
    if (name == "Morph") return {{0, 0, s}, {1, 0, 2 * s}, {0, 1, 3 * s}};
    const double a = kHalfPi * s; // slerp turns at a steady rate
    return {{0.5, 0, 0},
            {1 + std::cos(a), std::sin(a), 0},
            {0.75 + 0.5 * (1 + 0.5 * std::cos(a)), 0.25 * std::sin(a), 0}};
}

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { AnimatedScene().WriteGlb(scene); }

    tsfixture::TempDir dir;
    std::string scene = (dir / "scene.glb").string();
    std::string cache = (dir / "scene.tsc").string();
};

TEST_F(RecordTest, PlaybackReproducesTheGltfAnimation) {
    const auto rec = RunTscache({"record", scene, "--out", cache, "--deform"});
    ASSERT_EQ(rec.status, 0) << rec.err;
    // The range defaults to the animation's second: frames 0 to 30.
    EXPECT_NE(rec.err.find("samples    31"), std::string::npos) << rec.err;
    EXPECT_NE(rec.err.find("deforming  2 elements"), std::string::npos) << rec.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "scene.mat")); // the material library beside the cache

    const json info = Json({"info", cache});
    ASSERT_EQ(info["cacheNumNodes"], 4); // Root and Tip have no mesh
    ASSERT_EQ(info["cacheNumSamples"], 31);
    std::map<std::string, int> index;
    std::vector<int> firstVertex;
    int verts = 0;
    for (const json& e : info["elements"]) {
        index[e["name"].get<std::string>()] = e["index"].get<int>();
        firstVertex.push_back(verts);
        verts += e["numVerts"].get<int>();
    }
    ASSERT_EQ(index.size(), 4u);

    for (int sample = 0; sample <= 30; ++sample) {
        SCOPED_TRACE("sample " + std::to_string(sample));
        const double s = sample / 30.0;
        const json dump = Json({"dump", cache, "--sample", std::to_string(sample)});
        for (const auto& [name, i] : index) {
            const std::vector<double> want = Transform(name, s);
            const json& got = dump["elements"][size_t(i)]["transform"];
            for (size_t k = 0; k < 12; ++k)
                EXPECT_NEAR(got[k].get<double>(), want[k], 1e-5) << name << " entry " << k;
        }
        // The deformation keys give the deforming elements' shapes back, placed in the world.
        const json eval = Json({"eval", cache, "--frame", std::to_string(sample), "--vertices"});
        const json& mesh = eval["mesh"]["vertices"];
        for (const std::string name : {"Morph", "Skinned"}) {
            const auto want = Vertices(name, s);
            for (size_t v = 0; v < want.size(); ++v) {
                const json& got = mesh[size_t(firstVertex[size_t(index[name])]) + v];
                EXPECT_NEAR(got[0].get<double>(), want[v][0], 1e-4) << name << " vertex " << v;
                EXPECT_NEAR(got[1].get<double>(), want[v][1], 1e-4) << name << " vertex " << v;
                EXPECT_NEAR(got[2].get<double>(), want[v][2], 1e-4) << name << " vertex " << v;
            }
        }
    }
}

// A cube of 0.02 units scaled 100 times by its node, whose two morph targets ease in and
// out over 126 frames: tiny changes in the mesh's own units, not in the world. Played back,
// every frame shows the glTF's own vertices, placed in the world, within 0.0001.
TEST_F(RecordTest, ScaledMorphPlaysTheGltfShapeAtEveryFrame) {
    GltfBuilder b;
    std::vector<float> corners, stretch, press;
    for (int i = 0; i < 8; ++i) {
        const float x = i & 1 ? 0.01f : -0.01f, y = i & 2 ? 0.01f : -0.01f, z = i & 4 ? 0.01f : -0.01f;
        corners.insert(corners.end(), {x, y, z});
        stretch.insert(stretch.end(), {x, 0, 0});     // twice as long along x
        press.insert(press.end(), {0, 0, -0.5f * z}); // half as tall
    }
    const std::vector<uint16_t> sides = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                         2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    const int mesh = b.Mesh(
        {{"primitives",
          {{{"attributes", {{"POSITION", b.Floats(corners, "VEC3")}}},
            {"indices", b.UShorts(sides)},
            {"targets",
             {{{"POSITION", b.Floats(stretch, "VEC3")}}, {{"POSITION", b.Floats(press, "VEC3")}}}}}}}});
    const int cube = b.Node({{"name", "Cube"}, {"mesh", mesh}, {"scale", {100, 100, 100}}});
    // Cubic keys with flat tangents ease the weights; per key the in-tangents, the values
    // and the out-tangents of both targets.
    const float end = 125.0f / 30.0f;
    b.Channel(cube, "weights", {0, end / 2, end},
              {0, 0, 0, 0, 0, 0, /**/ 0, 0, 1, 0.5f, 0, 0, /**/ 0, 0, 0, 1, 0, 0}, "CUBICSPLINE");
    const std::string morph = (dir / "morph.glb").string(), out = (dir / "morph.tsc").string();
    b.WriteGlb(morph);
    const auto rec = RunTscache({"record", morph, "--out", out, "--deform"});
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_NE(rec.err.find("samples    126"), std::string::npos) << rec.err;

    Scene gltf;
    ASSERT_TRUE(tsgltf::LoadGltfScene(morph, gltf).ok);
    INode* node = gltf.GetINodeByName(L"Cube");
    ASSERT_NE(node, nullptr);
    double worst = 0;
    for (int frame = 0; frame <= 125; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const TimeValue t = frame * 160;
        auto* geom = dynamic_cast<GeomObject*>(node->EvalWorldState(t).obj);
        ASSERT_NE(geom, nullptr);
        const std::unique_ptr<Mesh> shape = geom->GetRenderMesh(t, node, NullView{});
        const Matrix3 tm = node->GetObjTMAfterWSM(t);
        const json played =
            Json({"eval", out, "--frame", std::to_string(frame), "--vertices"})["mesh"]["vertices"];
        ASSERT_EQ(played.size(), shape->verts.size());
        for (size_t v = 0; v < played.size(); ++v) {
            const Point3 want = shape->verts[v] * tm;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(played[v][size_t(c)].get<double>() - double(want[c])));
        }
    }
    EXPECT_LE(worst, 1e-4);
}

TEST_F(RecordTest, ExistingCacheNeedsForce) {
    ASSERT_EQ(RunTscache({"record", scene, "--out", cache, "--end", "10"}).status, 0);
    const auto before = std::filesystem::file_size(cache);

    const auto refused = RunTscache({"record", scene, "--out", cache, "--end", "20"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(std::filesystem::file_size(cache), before);
    EXPECT_EQ(Json({"info", cache})["cacheNumSamples"], 11);

    const auto forced = RunTscache({"record", scene, "--out", cache, "--end", "20", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Json({"info", cache})["cacheNumSamples"], 21);
}

TEST_F(RecordTest, OptionsAndFailures) {
    // Only the nodes the pattern matches, over the range and step given.
    const auto some = RunTscache({"record", scene, "--out", cache, "--nodes", "M*", "--start", "5", "--end",
                                  "15", "--step", "2.5", "--no-material"});
    ASSERT_EQ(some.status, 0) << some.err;
    const json info = Json({"info", cache});
    ASSERT_EQ(info["cacheNumNodes"], 2);
    EXPECT_EQ(info["elements"][0]["name"], "Mover");
    EXPECT_EQ(info["elements"][1]["name"], "Morph");
    EXPECT_EQ(info["cacheNumSamples"], 5); // frames 5, 7.5, 10, 12.5, 15
    EXPECT_EQ(info["deformation"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "scene.mat"));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string other = (dir / "other.tsc").string();
    const Case cases[] = {
        {{"--out", other, "--nodes", "Nothing*"}, 2, "no mesh node"},
        {{"--out", other, "--start", "20", "--end", "10"}, 2, "before it starts"},
        // The writer cannot create its file in a folder that does not exist.
        {{"--out", (dir / "missing" / "x.tsc").string()}, 1, "File not found."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record", scene};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, c.status) << c.says << '\n' << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    std::ofstream(dir / "bad.gltf") << "{ \"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"mesh\": 4}] }";
    const auto bad = RunTscache({"record", (dir / "bad.gltf").string(), "--out", (dir / "bad.tsc").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("mesh 4"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.tsc"));
}

TEST_F(RecordTest, ChoosesTheGltfSceneAndAnimation) {
    // A second animation slides Mover over two seconds; a second scene holds only Morph.
    GltfBuilder b = AnimatedScene();
    const int input = b.Floats({0, 2}, "SCALAR"), output = b.Floats({0, 0, 0, 10, 0, 0}, "VEC3");
    b.json["animations"].push_back(
        {{"samplers", {{{"input", input}, {"output", output}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
    int morph = -1;
    for (size_t i = 0; i < b.json["nodes"].size(); ++i)
        if (b.json["nodes"][i]["name"] == "Morph") morph = int(i);
    b.json["scenes"].push_back({{"nodes", {morph}}});
    const std::string two = (dir / "two.gltf").string();
    b.WriteGltf(two);

    struct Case {
        std::vector<std::string> args;
        int elements, samples;
        const char* first;
    };
    const Case cases[] = {
        {{}, 4, 61, "Mover"},                   // every animation together: two seconds
        {{"--animation", "0"}, 4, 31, "Mover"}, // the first alone: one second
        {{"--animation", "1"}, 4, 61, "Mover"},
        {{"--scene", "1"}, 1, 31, "Morph"}, // only what moves the scene's nodes sets the range
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record", two, "--out", cache, "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = RunTscache(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const json info = Json({"info", cache});
        EXPECT_EQ(info["cacheNumNodes"], c.elements);
        EXPECT_EQ(info["cacheNumSamples"], c.samples);
        EXPECT_EQ(info["elements"][0]["name"], c.first);
    }
    // Under animation 1 Mover slides along x only: at sample 30 (1 s) it is at (5, 0, 0).
    ASSERT_EQ(RunTscache({"record", two, "--out", cache, "--force", "--animation", "1"}).status, 0);
    const json at = Json({"dump", cache, "--sample", "30"});
    ASSERT_FALSE(at.is_null());
    const json& mover = at["elements"][0]["transform"];
    EXPECT_NEAR(mover[9].get<double>(), 5.0, 1e-4);
    EXPECT_NEAR(mover[10].get<double>(), 0.0, 1e-4);

    for (const auto& [option, says] :
         {std::pair{"--scene", "no scene 2"}, std::pair{"--animation", "no animation 2"}}) {
        // Asking for what the file lacks is bad usage, like --nodes matching nothing.
        const auto r = RunTscache({"record", two, "--out", (dir / "none.tsc").string(), option, "2"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
}

// Scenes of a few hundred bytes that ask for gigabytes: an accessor without a buffer view is
// zeros of any count, 2.8 million vertices here (82 MB in a cache), and any number of nodes
// may show it. Each run is refused before it takes what it asks for (it has 1 GB of address
// space), naming the sizes and the limit, and --force where it would help.
TEST_F(RecordTest, SmallFilesThatAskForHugeCachesAreRefusedBeforeRecording) {
    static constexpr size_t kVerts = 2796201; // whole triangles, the most one accessor without data may hold
    auto zeros = [](GltfBuilder& b) {
        b.json["accessors"].push_back({{"componentType", 5126}, {"count", kVerts}, {"type", "VEC3"}});
        return int(b.json["accessors"].size()) - 1;
    };
    auto shared = [&](int nodes) {
        GltfBuilder b;
        const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", zeros(b)}}}}}}});
        for (int i = 0; i < nodes; ++i) b.Node({{"name", tsfixture::Numbered("N", i)}, {"mesh", mesh}});
        return b;
    };
    // One vertex of the target moves (a sparse accessor over zeros); its weight animates for 2 s.
    auto morph = [&] {
        GltfBuilder b;
        const int index = b.UShorts({7}), value = b.Floats({0, 0, 1}, "VEC3");
        json target = {{"componentType", 5126}, {"count", kVerts}, {"type", "VEC3"},
                       {"sparse", {{"count", 1},
                                   {"indices", {{"bufferView", b.json["accessors"][size_t(index)]["bufferView"]}, {"componentType", 5123}}},
                                   {"values", {{"bufferView", b.json["accessors"][size_t(value)]["bufferView"]}}}}}};
        b.json["accessors"].push_back(target);
        const int offsets = int(b.json["accessors"].size()) - 1;
        const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", zeros(b)}}}, {"targets", {{{"POSITION", offsets}}}}}}}});
        b.Channel(b.Node({{"name", "Morph"}, {"mesh", mesh}}), "weights", {0, 2}, {0, 1});
        return b;
    };
    struct Case {
        const char* what;
        GltfBuilder scene;
        std::vector<std::string> args;
        const char* says;
        bool forcible;
    };
    const Case cases[] = {
        {"13 nodes: past the limit", shared(13), {}, "The cache would take 1.04 GB (13 elements of 36350613 vertices", true},
        {"a morph over 61 samples", morph(), {"--deform"}, "the deformation of 2796201 vertices over 61 samples", true},
        {"4 nodes over 9,999,999 frames", shared(4), {"--end", "9999999"}, "more than a cache file can hold (less than 2 GB)", false},
        {"the same, forced", shared(4), {"--end", "9999999", "--force"}, "more than a cache file can hold", false},
    };
    const std::string out = (dir / "huge.tsc").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "huge.gltf";
        c.scene.WriteGltf(file);
        ASSERT_LT(std::filesystem::file_size(file), 2000u);
        std::vector<std::string> args = {"record", file.string(), "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tstest::CliConditions capped;
        capped.memoryLimit = uint64_t(1) << 30;
        const auto r = RunTscache(args, capped);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("pass --force") != std::string::npos, c.forcible) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Nothing is left behind: the scenes, the first cache of the fixture's scene and nothing else.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(DemoTest, RecordsPlaysAndExports) {
    tsfixture::TempDir dir;
    const auto out = dir / "demo";
    const auto r = RunTscache({"demo", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out / "demo.tsc"));
    for (const char* frame : {"demo_0000.obj", "demo_0016.obj", "demo_0032.obj", "demo_0048.obj"})
        EXPECT_GT(std::filesystem::file_size(out / frame), 0u) << frame;
    EXPECT_NE(r.out.find("elements   2001"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deformation 1 elements"), std::string::npos) << r.out;
    // Played back, the bricks have left the wall by the last frame.
    const auto first =
        RunTscache({"eval", (out / "demo.tsc").string(), "--fps", "24", "--frame", "0", "--json"});
    const auto last =
        RunTscache({"eval", (out / "demo.tsc").string(), "--fps", "24", "--frame", "48", "--json"});
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(last.status, 0);
    const json a = json::parse(first.out)["mesh"]["bounds"], b = json::parse(last.out)["mesh"]["bounds"];
    EXPECT_LT(b["min"][1].get<double>(), a["min"][1].get<double>() - 10);

    // With --json the summary is the cache's info and the frames written, on stdout alone.
    const auto j = RunTscache({"demo", "--out", out.string(), "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const json demo = json::parse(j.out);
    const json info = json::parse(RunTscache({"info", (out / "demo.tsc").string(), "--json"}).out);
    EXPECT_EQ(demo["cache"]["cacheNumNodes"], 2001);
    EXPECT_EQ(demo["cache"]["elements"], info["elements"]);
    ASSERT_EQ(demo["frames"].size(), 4u);
    EXPECT_EQ(demo["frames"][3]["frame"], 48);
    EXPECT_EQ(demo["frames"][3]["file"], (out / "demo_0048.obj").string());
}

} // namespace
