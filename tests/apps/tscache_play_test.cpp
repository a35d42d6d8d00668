// tscache eval and export as a user runs them.

#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>

using nlohmann::json;
using tstest::RunTscache;

namespace {

// Three cubes over 11 samples one frame apart; element n moves along x by one unit per
// sample from x = 10 n, element 2 is hidden in the file at odd samples.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f;
        for (int n = 0; n < 3; ++n) f.elements.push_back(tsfixture::CubeElement("Cube" + std::to_string(n)));
        for (int s = 0; s < 11; ++s) {
            std::vector<tsfixture::Record> block(3);
            for (int n = 0; n < 3; ++n) {
                block[size_t(n)].m = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(10 * n + s), 0, 0};
                block[size_t(n)].visible = (n == 2 && s % 2) ? 0 : 1;
            }
            f.samples.push_back(block);
        }
        f.writeTo(cache);
    }
    json Eval(std::vector<std::string> args) {
        args.insert(args.begin(), {"eval", cache});
        args.push_back("--json");
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
    tsfixture::TempDir dir;
    std::string cache = (dir / "c.tsc").string();
};

} // namespace

TEST_F(PlayTest, EvalInterpolatesBetweenSamples) {
    const json j = Eval({"--frame", "2.5"});
    EXPECT_EQ(j["tick"], 400);
    const json& e = j["elements"][1];
    EXPECT_EQ(e["sampleIndex"], 2);
    EXPECT_EQ(e["nextSample"], 3);
    EXPECT_FLOAT_EQ(e["sampleFraction"].get<float>(), 0.5f);
    EXPECT_EQ(e["interpolate"], true);
    EXPECT_FLOAT_EQ(e["transform"][9].get<float>(), 12.5f);
    EXPECT_EQ(j["mesh"]["numVerts"], 24);
    EXPECT_FLOAT_EQ(j["mesh"]["bounds"]["max"][0].get<float>(), 23.5f);

    const json plain = Eval({"--frame", "2.5", "--no-interpolate"});
    EXPECT_FLOAT_EQ(plain["elements"][1]["transform"][9].get<float>(), 12.0f);
}

TEST_F(PlayTest, EvalOptionsChangeWhatIsShown) {
    // Hide after the range: gone on the last sample already.
    EXPECT_EQ(Eval({"--frame", "10", "--out-ort", "hide"})["mesh"]["numFaces"], 0);
    // Loop: frame 12.5 shows sample 2.5.
    EXPECT_FLOAT_EQ(Eval({"--frame", "12.5", "--out-ort", "loop"})["elements"][0]["transform"][9].get<float>(), 2.5f);
    // Reverse starts on the last sample.
    EXPECT_EQ(Eval({"--frame", "0", "--reverse"})["elements"][0]["sampleIndex"], 10);
    // The playback graph pins every element to one cache frame.
    EXPECT_EQ(Eval({"--frame", "7", "--play-frame", "4"})["elements"][0]["sampleIndex"], 4);
    // Element 2 is hidden at odd samples: deleted from the viewport mesh, kept with --render
    // only when rendDontDelete is set (it is not), so gone there too.
    EXPECT_EQ(Eval({"--frame", "3"})["mesh"]["numFaces"], 24);
    EXPECT_EQ(Eval({"--frame", "3", "--render"})["mesh"]["numFaces"], 24);
    EXPECT_EQ(Eval({"--frame", "4"})["mesh"]["numFaces"], 36);
    // Boxes and unit scale.
    EXPECT_EQ(Eval({"--frame", "0", "--box"})["mesh"]["numVerts"], 24);
    const json scaled = Eval({"--frame", "0", "--scale-from", "meters", "--scale-to", "centimeters"});
    EXPECT_NEAR(scaled["mesh"]["bounds"]["max"][0].get<float>(), 0.21f, 1e-5f);
    EXPECT_FLOAT_EQ(scaled["elements"][2]["transform"][9].get<float>(), 20.0f); // no unit scale
    for (const char* load : {"stream", "per-sample", "preload"})
        EXPECT_EQ(Eval({"--frame", "4", "--load-type", load})["mesh"]["numFaces"], 36) << load;
    // Any thread count plays the same mesh.
    const json one = Eval({"--frame", "4.5", "--vertices", "--threads", "1"});
    EXPECT_EQ(Eval({"--frame", "4.5", "--vertices", "--threads", "4"}), one);
    EXPECT_EQ(Eval({"--frame", "4.5", "--vertices"}), one);
}

TEST_F(PlayTest, EvalAppliesGroupsFromJson) {
    std::ofstream(dir / "groups.json") << R"([
        {"name": "Frozen", "mode": "holdout", "elements": [0]},
        {"name": "Gone", "mode": "delete", "deleteByAge": true, "deleteAge": 0, "elements": [1]},
        {"name": "Red", "mode": "setmatid", "groupMatID": 5, "elements": [2]}
    ])";
    const json j = Eval({"--frame", "2", "--groups", (dir / "groups.json").string(), "--vertices"});
    EXPECT_EQ(j["elements"][0]["sampleIndex"], 10);
    EXPECT_EQ(j["elements"][1]["state"], "removed");
    EXPECT_EQ(j["elements"][1]["reason"], "group");
    ASSERT_EQ(j["mesh"]["numFaces"], 24);
    for (size_t f = 12; f < 24; ++f) EXPECT_EQ(j["mesh"]["faces"][f][3], 4) << f; // 1-based 5 is ID 4
    EXPECT_EQ(j["mesh"]["vertices"].size(), 16u);

    std::ofstream(dir / "bad.json") << R"([{"name": "X", "mode": "explode"}])";
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "0", "--groups", (dir / "bad.json").string()}).status, 2);
}

TEST_F(PlayTest, EvalErrorsAndUsage) {
    const auto missing = RunTscache({"eval", (dir / "none.tsc").string(), "--frame", "0", "--json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(json::parse(missing.out)["errorCode"], 1);
    EXPECT_EQ(RunTscache({"eval", cache}).status, 2);
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "1", "--tick", "160"}).status, 2);
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "1", "--in-ort", "sideways"}).status, 2);
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "1", "--threads", "0"}).status, 2);
}

TEST_F(PlayTest, ExportWritesANumberedSequence) {
    const auto out = (dir / "seq" / "frame.obj").string();
    std::filesystem::create_directories(dir / "seq");
    const auto r = RunTscache({"export", cache, "--frames", "2-6", "--step", "2", "--format", "obj", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int f : {2, 4, 6}) {
        std::ifstream in(dir / "seq" / ("frame_000" + std::to_string(f) + ".obj"));
        ASSERT_TRUE(in) << f;
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("v " + std::to_string(f) + " 0 0"), std::string::npos) << f; // cube 0's first corner
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "seq" / "frame_0003.obj"));
    const auto ply = RunTscache({"export", cache, "--frames", "0-0", "--format", "ply", "--out", (dir / "m.ply").string()});
    ASSERT_EQ(ply.status, 0) << ply.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "m_0000.ply"));
    EXPECT_EQ(RunTscache({"export", cache, "--frames", "5-2", "--out", out}).status, 2);
    EXPECT_EQ(RunTscache({"export", cache, "--frames", "x", "--out", out}).status, 2);
}

// Per-Sample playback reopens the cache for every frame. A cache renamed over it meanwhile
// has another layout: the export must stop with a cache error, not write frames read from
// the new file at the old offsets.
TEST_F(PlayTest, PerSampleExportStopsWhenTheCacheIsReplaced) {
    std::filesystem::create_directories(dir / "seq");
    tstest::BackgroundTscache run({"export", cache, "--load-type", "per-sample", "--frames", "0-20000", "--out",
                                   (dir / "seq" / "f.obj").string()});
    // Frames are staged in the folder and committed together at the end: the first staged
    // frame shows that playback has begun.
    while (std::filesystem::is_empty(dir / "seq") && !run.ended()) usleep(200);
    tsfixture::MovingCubes(7, 50).writeTo(dir / "new.tsc");
    std::filesystem::rename(dir / "new.tsc", cache);
    const auto r = run.wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("c.tsc: Invalid cache file. (the file changed since it was opened)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "seq"));
}
