// The command line's conventions and the traps that once lost data silently: every exported
// frame its own file, formats from names, one overwrite rule, one table of exit statuses,
// frame rates and units as users mean them, and refusals where an option would be ignored.

#include "tests/apps/cli_json.h"
#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using nlohmann::json;
using tstest::Json;
using tstest::RunTscache;

namespace {

// Runs the tscache command as a user would and judges it by the exit status, standard output and
// standard error that RunTscache returns, or by the fields of a report read through Json.
// GoogleTest builds a new fixture for each test, so each has its own folder with two freshly
// written caches, and one test's files cannot affect another. Names and Head then show what a
// command left on disk. Several tests walk a table that pairs arguments with a status and a piece
// of the message.
std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    // directory_iterator throws on a folder that does not exist; an empty set lets a command that
    // wrote nothing fail as a plain mismatch of names.
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Returns at most n leading bytes, cut to what was really read. A file that cannot be opened gives
// an empty string, so a missing output fails when compared with its expected header.
std::string Head(const std::filesystem::path& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    s.resize(size_t(in.gcount()));
    return s;
}

const std::filesystem::path kRoot = TS_ROOT;
const std::string kDebris = (kRoot / "examples/debris.tsc").string();
const std::string kTumble = (kRoot / "examples/tumble.gltf").string();

// Two cubes over 49 samples one frame apart at 24 fps, and the same at 30 fps.
class ConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f = tsfixture::MovingCubes(2, 49);
        // Rate and step belong together: with 4800 ticks to a second, a frame is 4800 / 24 = 200
        // ticks here and 4800 / 30 = 160 at 30 fps. Changing just one moves the samples off whole
        // frames.
        f.frameRate = 24;
        f.step = 200;
        f.writeTo(cache24);
        tsfixture::MovingCubes(2, 11).writeTo(cache);
    }
    // Must stay above the two paths: members are initialised in declaration order, and both are
    // built from it.
    tsfixture::TempDir dir;
    std::string cache24 = (dir / "c24.tsc").string();
    std::string cache = (dir / "c.tsc").string();
};

} // namespace

// Frames 0 to 2 in steps of 0.5 make 2 / 0.5 + 1 = 5 files. Names without the fraction would let
// frames 0.0 and 0.5 fall on the same file.
TEST_F(ConventionsTest, EveryExportedFrameIsItsOwnFileAndTheReportCountsThem) {
    const auto out = dir / "half";
    const auto r = RunTscache({"export", cache, "--frames", "0-2", "--step", "0.5", "--out", (out / "f.obj").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Names(out), (std::set<std::string>{"f_0000.0.obj", "f_0000.5.obj", "f_0001.0.obj", "f_0001.5.obj",
                                                 "f_0002.0.obj"}));
    EXPECT_NE(r.err.find("wrote 5 frames: "), std::string::npos) << r.err;
    // --json lists the same files on stdout.
    const json listed = Json({"export", cache, "--frames", "0-2", "--step", "0.5", "--out", (out / "f.obj").string(),
                              "--force"});
    // The five files exist from the first run, which is why this one passes --force. The list is
    // in frame order, so frame 0.5 is at index 1.
    ASSERT_EQ(listed["files"].size(), 5u);
    EXPECT_EQ(listed["files"][1], (out / "f_0000.5.obj").string());
    // Frames between samples differ: none is a copy of its neighbour under another name.
    EXPECT_NE(Head(out / "f_0000.5.obj", 200), Head(out / "f_0001.0.obj", 200));

    struct Case {
        std::string frames, step;
        std::set<std::string> files;
        std::string says;
    };
    // The decimals in a name follow what the frames need: a step of 0.25 gives two in each name,
    // and frame 1.5 gives one even with a step of 1. In -1-1 the first dash is a sign and the
    // second a separator, so three frames are written, one of them before the first sample.
    const std::vector<Case> cases = {
        {"10", "1", {"g_0010.obj"}, "wrote 1 frame: "},
        {"-1-1", "1", {"g_-0001.obj", "g_0000.obj", "g_0001.obj"}, "wrote 3 frames: "},
        {"0-0.5", "0.25", {"g_0000.00.obj", "g_0000.25.obj", "g_0000.50.obj"}, "wrote 3 frames: "},
        {"1.5", "1", {"g_0001.5.obj"}, "wrote 1 frame: "},
    };
    for (const Case& c : cases) {
        // The folder is named after the frames text, so Names sees the files of one run. Two cases
        // with the same text would share a folder.
        const auto folder = dir / ("case" + c.frames);
        const auto run = RunTscache(
            {"export", cache, "--frames", c.frames, "--step", c.step, "--out", (folder / "g.obj").string()});
        ASSERT_EQ(run.status, 0) << c.frames << ": " << run.err;
        EXPECT_EQ(Names(folder), c.files) << c.frames;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

TEST_F(ConventionsTest, ExportTakesTheFormatFromTheNameAndMakesItsFolders) {
    const auto out = dir / "a" / "b";
    ASSERT_EQ(RunTscache({"export", cache, "--frames", "1", "--out", (out / "g.ply").string()}).status, 0);
    EXPECT_EQ(Head(out / "g_0001.ply", 4), "ply\n");
    ASSERT_EQ(RunTscache({"export", cache, "--frames", "1", "--out", (out / "G.OBJ").string()}).status, 0);
    EXPECT_EQ(Head(out / "G_0001.OBJ", 2), "# ");
    ASSERT_EQ(RunTscache({"export", cache, "--frames", "1", "--format", "ply", "--out", (out / "shot").string()}).status, 0);
    EXPECT_EQ(Head(out / "shot_0001.ply", 4), "ply\n");

    const auto toStdout = RunTscache({"export", cache, "--frames", "1", "--format", "obj", "--out", "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    // rfind with position 0 is a prefix test: nothing may come before the mesh. The report goes to
    // standard error, since on standard output it would end up inside a piped file.
    EXPECT_EQ(toStdout.out.rfind("# 8 vertices, 12 faces\nv ", 0), 0u) << toStdout.out.substr(0, 40); // one cube hidden
    EXPECT_NE(toStdout.err.find("wrote 1 frame to standard output"), std::string::npos);

    struct Refused {
        std::vector<std::string> options;
        std::string says;
    };
    const std::vector<Refused> refused = {
        {{"--out", (dir / "shot").string()}, "the extension names no format"},
        {{"--out", (dir / "g.txt").string()}, "the extension names no format"},
        {{"--out", (dir / "g.ply").string(), "--format", "obj"}, "names a ply file but --format is obj"},
        {{"--out", "-"}, "--out - needs --format"},
        {{"--out", "-", "--format", "obj", "--frames", "0-1"}, "--out - writes one frame"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args = {"export", cache};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // A case without its own --frames gets one valid frame, so that the options under test are
        // the one thing wrong with the command.
        if (std::find(args.begin(), args.end(), "--frames") == args.end()) args.insert(args.end(), {"--frames", "1"});
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a", "c.tsc", "c24.tsc"})) << c.says;
    }
}

// Each writer runs three times: the first run creates its files, the second must be refused and
// leave every byte compared as it was, and the third replaces them because of --force.
TEST_F(ConventionsTest, NoCommandReplacesAFileWithoutForce) {
    const std::string obj = (dir / "f.obj").string(), glb = (dir / "x.glb").string(), gltf = (dir / "y.gltf").string();
    const std::vector<std::vector<std::string>> writers = {
        {"export", cache, "--frames", "0-2", "--out", obj},
        {"explode", cache, "--out", glb},
        {"explode", cache, "--out", gltf},
        {"record", kTumble, "--out", (dir / "t.tsc").string(), "--end", "2"},
        {"scene", "new", (dir / "s.tss").string(), "--cache", cache},
    };
    for (auto args : writers) {
        SCOPED_TRACE(args[0] + " " + args.back());
        ASSERT_EQ(RunTscache(args).status, 0);
        std::map<std::string, std::string> before;
        for (const std::string& name : Names(dir.path())) before[name] = Head(dir / name, 1 << 20);
        const auto again = RunTscache(args);
        EXPECT_EQ(again.status, 2);
        EXPECT_NE(again.err.find("already exists; pass --force to replace it"), std::string::npos) << again.err;
        for (const auto& [name, bytes] : before) EXPECT_EQ(Head(dir / name, 1 << 20), bytes) << name;
        args.push_back("--force");
        EXPECT_EQ(RunTscache(args).status, 0);
    }
    // A .gltf's .bin counts as its own file.
    std::filesystem::remove(gltf);
    EXPECT_EQ(RunTscache({"explode", cache, "--out", gltf}).status, 2);
}

// The rule is 0 for success, 1 for an input file that cannot be read and 2 for a wrong command, so
// a script can tell the two failures apart.
TEST_F(ConventionsTest, ExitStatusesAreTheSameForEveryCommand) {
    const std::string missing = (dir / "missing.tsc").string(), out = (dir / "o.obj").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // inf and exprot are near enough to a command to get a suggestion. The text for zzzzzz has its
    // line break right after the quoted name, which shows that no suggestion follows.
    const std::vector<Case> cases = {
        // A cache (or scene) that cannot be read is 1, whatever the command.
        {{"info", missing}, 1, "File not found."},
        {{"ls", missing}, 1, "File not found."},
        {{"dump", missing, "--sample", "0"}, 1, "File not found."},
        {{"eval", missing, "--frame", "0"}, 1, "File not found."},
        {{"export", missing, "--frames", "0", "--out", out}, 1, "File not found."},
        {{"explode", missing, "--out", (dir / "x.glb").string()}, 1, "File not found."},
        {{"scene", "new", (dir / "s.tss").string(), "--cache", missing}, 1, "File not found."},
        // Asking for what is not there is bad usage: 2.
        {{"record", kTumble, "--out", (dir / "t.tsc").string(), "--animation", "99"}, 2, "no animation 99"},
        {{"record", kTumble, "--out", (dir / "t.tsc").string(), "--scene", "5"}, 2, "no scene 5"},
        {{"record", kTumble, "--out", (dir / "t.tsc").string(), "--nodes", "zzz"}, 2, "no mesh node matching"},
        {{"dump", cache, "--sample", "99"}, 2, ""},
        {{"inf", cache}, 2, "unknown command 'inf'; did you mean 'info'?"},
        {{"exprot", cache}, 2, "did you mean 'export'?"},
        {{"zzzzzz"}, 2, "unknown command 'zzzzzz'\n"},
        {{"info", cache, "--bogus"}, 2, "--bogus"},
    };
    for (const Case& c : cases) {
        const auto r = RunTscache(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ' ' << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The first list spells out its type because the others are bare braces, from which the loop
    // could not deduce one. Running with no arguments counts as asking for help, not as bad usage.
    for (const std::vector<std::string>& help : {std::vector<std::string>{}, {"help"}, {"--help"}}) {
        const auto r = RunTscache(help);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("SUBCOMMAND"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("export"), std::string::npos);
    }
    // Defaults show in the help; those that stand for something else say it in words.
    const std::string recordHelp = RunTscache({"record", "--help"}).out;
    // The --fps text joins type, range and default exactly as printed, so changing any of them
    // means changing this string too.
    for (const char* shown : {"--fps INT:INT in [1 - 4800]=30", "=the file's default", "=all together", "=off"})
        EXPECT_NE(recordHelp.find(shown), std::string::npos) << shown << '\n' << recordHelp;
    for (const char* command : {"eval", "export", "explode", "render", "dump"}) {
        const std::string text = RunTscache({command, "--help"}).out;
        EXPECT_EQ(text.find("=-1"), std::string::npos) << text;
        EXPECT_EQ(text.find("=0 REQUIRED"), std::string::npos) << text;
        if (std::string(command) != "dump") {
            EXPECT_NE(text.find("--threads INT:INT in [1 - 256]=all cores"), std::string::npos) << text;
        }
    }
    const auto version = RunTscache({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tscache ", 0), 0u) << version.out;
}

TEST_F(ConventionsTest, PlaybackRunsAtTheCachesOwnFrameRate) {
    // Frame 48 of a 24 fps cache is its sample 48, not a blend of 38 and 39.
    const json at = Json({"eval", cache24, "--frame", "48"});
    // That is 9600 ticks. Counted at 30 fps, frame 48 would be 48 * 160 = 7680 ticks, and 7680 /
    // 200 = 38.4 falls between two samples, which would force a blend.
    EXPECT_EQ(at["tick"], 48 * 200);
    EXPECT_EQ(at["elements"][0]["sampleIndex"], 48);
    EXPECT_EQ(at["elements"][0]["interpolate"], false);
    // --fps still sets the scene's rate.
    EXPECT_EQ(Json({"eval", cache24, "--frame", "48", "--fps", "30"})["tick"], 48 * 160);
    // Explode keys every frame of the cache, not 30 fps worth of them.
    const auto r = RunTscache({"explode", cache24, "--out", (dir / "x.glb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Samples 0 to 48 give 49 steps. Keyed at 30 fps, the same 9600 ticks would give 9600 / 160 +
    // 1 = 61.
    EXPECT_NE(r.err.find(" over 49 steps "), std::string::npos) << r.err;
    EXPECT_EQ(Json({"explode", cache24, "--out", (dir / "x.glb").string(), "--force"})["steps"], 49);

    const json info = Json({"info", cache24});
    EXPECT_EQ(info["firstFrame"], 0.0);
    EXPECT_EQ(info["lastFrame"], 48.0);
    EXPECT_EQ(info["frameStep"], 1.0);
    EXPECT_NE(RunTscache({"info", cache24}).out.find("frames     0.0 to 48.0 every 1.0\n"), std::string::npos);
}

TEST_F(ConventionsTest, UnitsScaleAsTheirNamesSay) {
    // Gives the largest x of the mesh at frame 0 under extra options. Comparing it with the
    // unscaled value keeps the checks independent of the cubes' size.
    auto xMax = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"eval", cache, "--frame", "0"};
        args.insert(args.end(), options.begin(), options.end());
        return Json(args)["mesh"]["bounds"]["max"][0].get<double>();
    };
    const double plain = xMax({});
    // If this were 0, the products below would be 0 as well and a scale that did nothing would
    // pass.
    ASSERT_GT(plain, 0);
    // The tolerance is wider than in the reverse case because the result is 100 / 0.01 = 10000
    // times larger.
    EXPECT_NEAR(xMax({"--cache-units", "meters", "--scene-units", "centimeters"}), plain * 100, 1e-3);
    EXPECT_NEAR(xMax({"--cache-units", "centimeters", "--scene-units", "meters"}), plain * 0.01, 1e-6);
    // The stored parameters keep their meaning, and the help says which factor they give.
    EXPECT_NEAR(xMax({"--scale-from", "meters", "--scale-to", "centimeters"}), plain * 0.01, 1e-6);
    EXPECT_NE(RunTscache({"eval", "--help"}).out.find("--scale-to centimeters: 0.01"), std::string::npos);
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "0", "--cache-units", "meters"}).status, 2);
}

TEST_F(ConventionsTest, ExplodeRefusesTheOptionsItOverrides) {
    const std::string glb = (dir / "x.glb").string();
    for (const std::vector<std::string>& option : {std::vector<std::string>{"--box"}, {"--no-interpolate"},
                                                   {"--scale-from", "meters"}, {"--scale-to", "feet"},
                                                   {"--cache-units", "meters", "--scene-units", "feet"}}) {
        // All cases share one output path. As no run may create it, a status of 2 cannot come from
        // the overwrite rule instead.
        std::vector<std::string> args = {"explode", cache, "--out", glb};
        args.insert(args.end(), option.begin(), option.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 2) << option[0];
        EXPECT_NE(r.err.find(option[0] + ": explode keys"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(glb));
    }
}

TEST_F(ConventionsTest, GroupFilesAreCheckedKeyByKeyAndAgainstTheCache) {
    struct Case {
        std::string text, says;
    };
    // Each text has one mistake. The cache holds elements 0 and 1, so 2 is the first index past
    // the end. A misspelt key is an error because ignoring it would silently drop the list.
    const std::vector<Case> cases = {
        {R"([{"name": "A", "elemnts": [0]}])", "unknown key 'elemnts'"},
        {R"([{"name": "A", "elements": [0, 2]}])", "element 2 is past the cache's 2 elements"},
        {R"([{"name": "A", "enabled": "yes"}])", "enabled must be true or false"},
        {R"([{"name": "A", "mode": 3}])", "mode must be a string"},
        {R"([{"name": 7}])", "name must be a string"},
        {R"([{"name": "A", "delay": "x"}])", "delay must be a number"},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the command reads it. A named stream could still hold it in its buffer.
        std::ofstream(dir / "g.json") << c.text;
        const auto r = RunTscache({"eval", cache, "--frame", "0", "--groups", (dir / "g.json").string()});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A scene's cache object is checked against its cache alike.
    std::ofstream(dir / "g.json") << R"([{"name": "A", "elements": [5]}])";
    const std::string scene = (dir / "s.tss").string();
    ASSERT_EQ(RunTscache({"scene", "new", scene, "--cache", cache, "--node", "N"}).status, 0);
    const auto stored = RunTscache({"scene", "groups", scene, "N", "--groups", (dir / "g.json").string()});
    EXPECT_EQ(stored.status, 2);
    EXPECT_NE(stored.err.find("element 5 is past the cache's 2 elements"), std::string::npos) << stored.err;
    // What scene info prints back is accepted as it stands.
    std::ofstream(dir / "g.json") << R"([{"name": "A", "identifier": "x", "elements": [1], "frame": 2}])";
    EXPECT_EQ(RunTscache({"eval", cache, "--frame", "0", "--groups", (dir / "g.json").string()}).status, 0);
}

TEST_F(ConventionsTest, EvalNamesEachElementWithOneState) {
    // At 22.5 the landed bottom row is hidden in the cache, and so removed from the mesh.
    const json j = Json({"eval", kDebris, "--frame", "22.5"});
    const json& landed = j["elements"][0];
    EXPECT_EQ(landed["name"], "Brick_000");
    EXPECT_EQ(landed["state"], "removed");
    EXPECT_EQ(landed["reason"], "storedHidden");
    // State and reason are the whole answer; a separate flag beside them could contradict them.
    EXPECT_FALSE(landed.contains("visible"));
    const json& flying = j["elements"][8];
    EXPECT_EQ(flying["state"], "shown");
    EXPECT_EQ(flying["reason"], "playing");
    // The text says the same.
    const auto text = RunTscache({"eval", kDebris, "--frame", "22.5"});
    // The line break and tabs tie the match to the start of one row, so index 0 cannot match
    // inside 10. A removed element has its reason after the state; a shown one has none in the
    // text.
    EXPECT_NE(text.out.find("\n0\tBrick_000\tremoved: hidden in the cache\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n8\tBrick_008\tshown\t"), std::string::npos);
}

TEST_F(ConventionsTest, RecordingARigidCopyOfADeformingMeshWarnsAndAutoStoresIt) {
    const std::string out = (dir / "t.tsc").string();
    // Without --deform the recording is rigid, and an element that changes shape loses that
    // change. This earns a warning but still status 0. The warning goes to standard error, so the
    // JSON on standard output stays parsable.
    const auto rigid = RunTscache({"record", kTumble, "--out", out, "--json"});
    ASSERT_EQ(rigid.status, 0) << rigid.err;
    EXPECT_NE(rigid.err.find("warning: 1 element changes shape but is recorded rigid"), std::string::npos) << rigid.err;
    // The match stops at the decimal point, so any deviation from 1.0 to just under 2 passes here.
    EXPECT_NE(rigid.err.find("Banner (off by up to 1."), std::string::npos) << rigid.err;
    EXPECT_NE(rigid.err.find("--deform auto"), std::string::npos);
    const json recorded = json::parse(rigid.out);
    EXPECT_EQ(recorded["deforming"], 0);
    ASSERT_EQ(recorded["rigidDeforming"].size(), 1u);
    EXPECT_GT(recorded["rigidDeforming"][0]["deviation"].get<double>(), 1.0);

    const auto automatic = RunTscache({"record", kTumble, "--out", out, "--force", "--deform", "auto", "--json"});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_EQ(automatic.err.find("warning"), std::string::npos) << automatic.err;
    EXPECT_EQ(json::parse(automatic.out)["deforming"], 1);
    EXPECT_EQ(Json({"info", out})["deformation"]["deformElementCount"], 1);

    // --deform takes only on, off or auto as its value: before the scene, bare, it is on.
    struct Case {
        std::vector<std::string> args;
        int deforming;
    };
    // In the first case the scene path follows a bare --deform and must not be swallowed as its
    // value. In the third, auto finds that the crate keeps its shape, so the count is 0. In the
    // last, the --force appended below comes right after --deform.
    for (const Case& c : {Case{{"record", "--deform", kTumble, "--out", out}, 1},
                          Case{{"record", "--deform", "off", kTumble, "--out", out}, 0},
                          Case{{"record", "--deform", "auto", kTumble, "--nodes", "Crate", "--out", out}, 0},
                          Case{{"record", kTumble, "--out", out, "--deform"}, 1}}) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--force", "--json"});
        const auto r = RunTscache(args);
        ASSERT_EQ(r.status, 0) << args[1] << ' ' << args[2] << '\n' << r.err;
        EXPECT_EQ(json::parse(r.out)["deforming"], c.deforming) << args[2];
    }
    EXPECT_EQ(RunTscache({"record", "--deform", "maybe", kTumble, "--out", out, "--force"}).status, 2);

    // The crate alone moves rigidly: nothing to warn about, nothing stored.
    const auto none = RunTscache({"record", kTumble, "--out", out, "--force", "--nodes", "Crate", "--deform", "auto"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.err.find("warning"), std::string::npos) << none.err;
    // Nothing stored can show in two ways: no deformation block, or a block with 0 elements. The
    // second is looked at only when the block exists.
    EXPECT_TRUE(Json({"info", out})["deformation"].is_null() ||
                Json({"info", out})["deformation"]["deformElementCount"] == 0);
}

TEST_F(ConventionsTest, LsWithoutAMatchSucceedsButSaysSo) {
    const auto r = RunTscache({"ls", cache, "zz*"});
    // No match is a valid answer, not a failure. Standard output stays empty for a script that
    // reads it, and the note goes to standard error.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("no element of"), std::string::npos) << r.err;
    EXPECT_EQ(Json({"ls", cache, "cube1"}), json::parse(R"([{"index": 1, "name": "Cube1"}])"));
}
