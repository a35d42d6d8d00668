// tscache info, ls and dump as a user sees them: output, JSON and exit status.

#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using tstest::RunTscache;

namespace {

// Checks what info, ls and dump print for a small version 3 cache, and how they fail. SetUp writes
// the cache to disk and keeps the fixture it came from, so tests can take expected offsets and
// records from the fixture and compare them with the command's output. The failure tests add
// damaged or missing files and wrong arguments, and separate status 1 from status 2.
class InspectTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f = tsfixture::MovingCubes(3, 4, 3);
        f.elements[1].name = "Debris_Large";
        f.elements[2] = tsfixture::CubeElement("debris_small", {5, 0, 0}, true);
        tsfixture::Deformation d;
        // One record for each of the three elements, but just one of them deforms, with 8
        // vertices. The keys lie at samples 0 and 3, so keys needs two entries of 8 points each.
        d.recordCount = 3;
        d.elementVertexCounts = {8};
        d.keySamples = {0, 3};
        d.keys.assign(2, std::vector<Point3>(8));
        f.deform = d;
        f.writeTo(cache);
        fixture = f;
    }
    tsfixture::TempDir dir;
    std::string cache = (dir / "shot.tsc").string();
    tsfixture::CacheFixture fixture;
};

} // namespace

TEST_F(InspectTest, InfoJsonCarriesHeaderDerivedFiguresAndElements) {
    const auto r = RunTscache({"info", cache, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["fileVersion"], 3);
    EXPECT_EQ(j["cacheNumNodes"], 3);
    EXPECT_EQ(j["cacheNumSamples"], 4);
    EXPECT_EQ(j["cacheStepSize"], 160);
    // The last of 4 samples lies 3 steps after the first, which is at tick 0: 480, not 640.
    EXPECT_EQ(j["cacheEnd"], 3 * 160);
    EXPECT_EQ(j["cacheHasVisibility"], true);
    EXPECT_EQ(j["cacheHasSpecifiedNormals"], true);
    // A record is 12 floats of 4 bytes and one visibility byte, 49 bytes, and a block has one
    // record per element: 147 bytes.
    EXPECT_EQ(j["sampleBlockSize"], 3 * 49);
    EXPECT_EQ(j["nodeTableOffset"], 256);
    EXPECT_EQ(j["transformDataOffset"], fixture.layout().transform);
    EXPECT_EQ(j["deformDataOffset"], fixture.layout().deform);
    EXPECT_EQ(j["numFrames"], 4);
    EXPECT_EQ(j["sampleDataSize"], fixture.layout().end - fixture.layout().transform);
    // Transforms take 4 * 3 * 49 = 588 bytes. Deformation adds 2 keys of 8 vertices at 12 bytes
    // each, 192, which makes 780.
    EXPECT_EQ(j["memoryTotal"], 4 * 3 * 49 + 2 * 8 * 12);
    EXPECT_EQ(j["totalVerts"], 24);
    EXPECT_EQ(j["totalFaces"], 36);
    // nlohmann::json turns a list of pairs that start with a string into an object, so this is a
    // key "1" with the value 24, not an array.
    EXPECT_EQ(j["channels"], json({{"1", 24}}));
    EXPECT_EQ(j["deformation"], json({{"recordCount", 3}, {"keyCount", 2}, {"vertexCount", 8},
                                      {"deformElementCount", 1}}));
    ASSERT_EQ(j["elements"].size(), 3u);
    const json& e = j["elements"][2];
    EXPECT_EQ(e["index"], 2);
    EXPECT_EQ(e["name"], "debris_small");
    EXPECT_EQ(e["numVerts"], 8);
    EXPECT_EQ(e["boundsMin"], json({5, 0, 0}));
    EXPECT_EQ(e["boundsMax"], json({6, 1, 1}));
    EXPECT_EQ(e["hasSpecifiedNormals"], true);
    EXPECT_EQ(e["channels"], json({{"1", 8}}));

    // The readable summary gives sizes as size texts.
    const auto text = RunTscache({"info", cache});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("KB"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("debris_small"), std::string::npos);
}

TEST_F(InspectTest, InfoOfAVersionTwoFileHasNoDeformation) {
    tsfixture::MovingCubes(1, 2).writeTo(dir / "v2.tsc");
    const json j = json::parse(RunTscache({"info", (dir / "v2.tsc").string(), "--json"}).out);
    // j is const, and reading a key that way requires it to exist. Both keys therefore have to be
    // present with a null value, not left out.
    EXPECT_TRUE(j["deformation"].is_null());
    EXPECT_TRUE(j["deformDataOffset"].is_null());
}

TEST_F(InspectTest, LsMatchesWildcardsIgnoringCase) {
    const auto r = RunTscache({"ls", cache, "DEBRIS_*"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The numbers are the elements' indices in the cache, not positions in the result, so the
    // first match is 1. Names keep their stored case.
    EXPECT_EQ(r.out, "1\tDebris_Large\n2\tdebris_small\n");
    EXPECT_EQ(RunTscache({"ls", cache}).out, "0\tCube0\n1\tDebris_Large\n2\tdebris_small\n");
    EXPECT_EQ(RunTscache({"ls", cache, "?ube*"}).out, "0\tCube0\n");
    EXPECT_EQ(RunTscache({"ls", cache, "nothing"}).out, "");
}

TEST_F(InspectTest, DumpGivesTheStoredRecordOfOneSample) {
    const auto r = RunTscache({"dump", cache, "--sample", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["sample"], 3);
    ASSERT_EQ(j["elements"].size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const json& e = j["elements"][size_t(n)];
        const auto& rec = fixture.samples[3][size_t(n)];
        EXPECT_EQ(e["index"], n);
        ASSERT_EQ(e["transform"].size(), 12u);
        for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(e["transform"][size_t(k)].get<float>(), rec.m[size_t(k)]);
        EXPECT_EQ(e["visible"], rec.visible != 0);
    }
}

TEST_F(InspectTest, CacheErrorsExitOneWithTheirCode) {
    struct Case {
        std::string file;
        int code;
        const char* text;
    };
    // 300 bytes reach past the node table's start at 256, so the file is rejected for its content
    // and not for being too short.
    tsfixture::WriteBytes(dir / "bad.tsc", std::vector<uint8_t>(300, 0));
    auto truncated = fixture.bytes();
    // The cut at 400 keeps the start of a good file but loses sample data, which alone takes 588
    // bytes, so reading runs out.
    truncated.resize(400);
    tsfixture::WriteBytes(dir / "short.tsc", truncated);
    const std::vector<Case> cases = {{(dir / "missing.tsc").string(), 1, "File not found."},
                                     {(dir / "bad.tsc").string(), 6, "Invalid cache file."},
                                     {(dir / "short.tsc").string(), 3, "Read past EOF."}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", c.file, "--json"}, {"dump", c.file, "--sample", "0", "--json"}}) {
            const auto r = RunTscache(args);
            EXPECT_EQ(r.status, 1) << c.file;
            EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
            // With --json a failure is still a JSON document on standard output, and the same text
            // also goes to standard error.
            const json j = json::parse(r.out);
            EXPECT_EQ(j["errorCode"], c.code);
            EXPECT_EQ(j["errorText"], c.text);
        }
        const auto plain = RunTscache({"ls", c.file});
        EXPECT_EQ(plain.status, 1);
        EXPECT_TRUE(plain.out.empty());
    }
}

TEST_F(InspectTest, BadUsageExitsTwo) {
    // The cache has samples 0 to 3, so 4 is the first index past the end and -1 the first before
    // the start.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"info"},
        {"info", cache, "--bogus"},
        {"dump", cache},
        {"dump", cache, "--sample", "x"},
        {"dump", cache, "--sample", "4"},
        {"dump", cache, "--sample", "-1"},
    };
    for (const auto& args : cases) {
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << " " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(RunTscache({"--help"}).status, 0);
}
