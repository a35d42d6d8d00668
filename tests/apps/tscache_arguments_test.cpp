// What tscache refuses on its command line and in the files it is given, and the names it
// accepts: every refusal exits at once with its status and a message that says why.

#include "tests/apps/cli_runner.h"
#include "tests/apps/gltf_builder.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>

using nlohmann::json;
using tstest::RunTscache;

namespace {

// A triangle node moved over one second, with its key times in times.
void WriteScene(const std::filesystem::path& path, const std::vector<float>& times) {
    // Nine floats make the three corners of the triangle, which is drawn without indices.
    tstest::GltfBuilder b;
    const int tri = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")}}}}}}});
    std::vector<float> values;
    // One translation per key time, moving by 1 along x from key to key: two times give (0, 0, 0)
    // and (1, 0, 0). The values must match the times in number.
    for (size_t k = 0; k < times.size(); ++k) values.insert(values.end(), {float(k), 0, 0});
    b.Channel(b.Node({{"name", "Mover"}, {"mesh", tri}}), "translation", times, values);
    b.WriteGlb(path);
}

class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::MovingCubes(3, 11).writeTo(cache);
        WriteScene(scene, {0, 1});
        WriteScene(dir / "far.glb", {0, 1e30f});
        // Nothing ever opens this FIFO for writing, so a command that opened it to read would hang
        // the test.
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    }
    // Writes the file while the case table is being built, so it exists before a command runs. The
    // stream is a temporary and is closed before the path is returned.
    std::string Groups(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // Declared first because the paths below are built from it.
    tsfixture::TempDir dir;
    std::string cache = (dir / "c.tsc").string();
    std::string scene = (dir / "scene.glb").string();
    // The out folder is not created by the fixture, so its existence afterwards shows that a
    // refused export had begun to write.
    std::string out = (dir / "out" / "f.obj").string();
    std::string fifo = (dir / "fifo").string();
};

} // namespace

TEST_F(ArgumentsTest, RefusedAtOnceWithTheirStatusAndReason) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::string glb = (dir / "x.glb").string(), tsc = (dir / "new.tsc").string();
    // Status depends on the role of the file, not only on what is wrong with it: a FIFO given as
    // the cache ends with 1, the same FIFO given to record or --groups with 2. With --fps 1, frame
    // 9999999 is a number the option accepts, but its time in seconds is far past the 447392 s
    // that the last case names. A step of 0.001 over 0-9999999 asks for about ten billion frames.
    const std::vector<Case> cases = {
        // Not a finite number, or past the frames the playback object can hold.
        {{"export", cache, "--frames", "0-nan", "--out", out}, 2, "--frames 0-nan: frames run from"},
        {{"export", cache, "--frames", "0-inf", "--out", out}, 2, "--frames 0-inf: frames run from"},
        {{"export", cache, "--frames", "0-1e12", "--out", out}, 2, "--frames 0-1e12: frames run from"},
        {{"export", cache, "--frames", "0-9999999", "--step", "0.001", "--out", out}, 2, "more than 9999999 frames"},
        {{"export", cache, "--frames", "0-2", "--step", "nan", "--out", out}, 2, "--step: not a finite number"},
        {{"export", cache, "--frames", "0-2", "--step", "inf", "--out", out}, 2, "--step: not a finite number"},
        {{"export", cache, "--frames", "0-2", "--out", ""}, 2, "--out must name a file"},
        {{"explode", cache, "--step", "nan", "--out", glb}, 2, "--step: not a finite number"},
        {{"explode", cache, "--reduce-step", "nan", "--out", glb}, 2, "--reduce-step: not a finite number"},
        {{"explode", cache, "--thresh", "-inf", "--out", glb}, 2, "--thresh: not a finite number"},
        {{"explode", cache, "--end", "2147483647", "--out", glb}, 2, "--end"},
        {{"explode", cache, "--end", "9999999", "--fps", "1", "--out", glb}, 2, "past the last tick"},
        {{"explode", cache, "--out", ""}, 2, "must be a .glb or .gltf"},
        {{"record", scene, "--out", tsc, "--end", "100000000"}, 2, "--end"},
        {{"record", scene, "--out", tsc, "--end", "2147483647"}, 2, "--end"},
        {{"record", scene, "--out", tsc, "--start", "-9999999", "--fps", "1"}, 2, "--start -9999999: past the last tick"},
        {{"record", scene, "--out", tsc, "--step", "nan"}, 2, "--step: not a finite number"},
        {{"record", scene, "--out", ""}, 2, "--out must name a file"},
        {{"eval", cache, "--frame", "nan"}, 2, "--frame: not a finite number"},
        {{"eval", cache, "--frame", "1e300"}, 2, "--frame: value 1e300 not in range"},
        {{"eval", cache, "--frame", "9999999", "--fps", "1"}, 2, "--frame 9999999: past the last tick"},
        {{"eval", cache, "--frame", "1", "--play-speed", "nan"}, 2, "--play-speed: not a finite number"},
        {{"eval", cache, "--frame", "1", "--play-frame", "inf"}, 2, "--play-frame: not a finite number"},
        {{"eval", cache, "--frame", "1", "--play-start", "2147483647"}, 2, "--play-start"},
        // Numbers of a groups file that its fields cannot hold, named by field.
        {{"eval", cache, "--frame", "1", "--groups", Groups("m.json", R"([{"name": "A", "groupMatID": 1e300}])")},
         2, "group 0: groupMatID 1e+300 is not a whole number in 1..99"},
        {{"eval", cache, "--frame", "1", "--groups", Groups("z.json", R"([{"name": "A", "groupMatID": 0}])")},
         2, "groupMatID 0"},
        {{"eval", cache, "--frame", "1", "--groups", Groups("e.json", R"([{"name": "A", "elements": [0, 1e300]}])")},
         2, "group 0: elements 1e+300"},
        {{"eval", cache, "--frame", "1", "--groups", Groups("d.json", R"([{"name": "A", "delay": -1e300}])")},
         2, "group 0: delay -1e+300"},
        {{"eval", cache, "--frame", "1",
          "--groups", Groups("f.json", R"([{"name": "A"}, {"name": "B", "frame": "soon"}])")},
         2, "group 1: frame must be a number"},
        // A FIFO is refused, not opened (that would wait for a writer).
        {{"info", fifo}, 1, "fifo: File not found. (not a regular file)"},
        {{"dump", fifo, "--sample", "0"}, 1, "not a regular file"},
        {{"eval", fifo, "--frame", "0"}, 1, "not a regular file"},
        {{"record", fifo, "--out", tsc}, 2, "not a regular file"},
        {{"eval", cache, "--frame", "1", "--groups", fifo}, 2, "not a regular file"},
        // The system's reason follows the error's text.
        {{"info", (dir / "none.tsc").string()}, 1, "none.tsc: File not found. (No such file or directory)"},
        // A key time no scene tick reaches, named by animation, channel and sampler.
        {{"record", (dir / "far.glb").string(), "--out", tsc}, 1,
         "animation 0 channel 0 sampler 0: key time 1e+30 s lies past the 447392 s"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " '" + a + "'";
        // The quoted arguments label a failure, since the cases have no names of their own.
        SCOPED_TRACE(line);
        const auto r = RunTscache(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only a part of the message has to match, so the wording around it may change.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked once after all cases: no refused command may have created any of the outputs they
    // name.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.tsc"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.glb"));
}

// On POSIX a file name is bytes; one that is not UTF-8 opens in every command, and JSON
// shows its bad bytes as U+FFFD instead of failing to print.
TEST_F(ArgumentsTest, FileNamesThatAreNotUtf8OpenInEveryCommand) {
    const std::string name = (dir / "c\xff\xfe.tsc").string();
    // The bytes ff and fe never occur in valid UTF-8, so the copy has the same content under a
    // name that cannot be decoded.
    std::filesystem::copy_file(cache, name);
    const std::string seq = (dir / "s\xff" / "f.obj").string();
    // The folder is made beforehand, so the export is tested on the name alone.
    std::filesystem::create_directories(dir / "s\xff");
    // Both reading and writing are covered. The record run comes last and creates the file that
    // the info command below opens.
    const std::vector<std::vector<std::string>> runs = {
        {"ls", name},
        {"dump", name, "--sample", "1", "--json"},
        {"eval", name, "--frame", "1", "--json"},
        {"export", name, "--frames", "0-1", "--out", seq},
        {"explode", name, "--end", "3", "--out", (dir / "x\xff.glb").string()},
        {"record", scene, "--out", (dir / "r\xfe.tsc").string()},
    };
    for (const auto& args : runs) {
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    // The frame number goes in before the extension, and the bad byte in the folder's name has to
    // reach the file system unchanged.
    EXPECT_TRUE(std::filesystem::exists(dir / "s\xff" / "f_0001.obj"));
    EXPECT_TRUE(std::filesystem::exists(dir / "x\xff.glb"));

    const auto info = RunTscache({"info", (dir / "r\xfe.tsc").string(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    // ef bf bd is U+FFFD in UTF-8: the single bad byte becomes one replacement character, and the
    // rest of the path stays as it was.
    EXPECT_EQ(json::parse(info.out)["path"], (dir / "r\xef\xbf\xbd.tsc").string());
    // The error report has to be valid JSON on standard output as well, even though the path it
    // concerns holds a bad byte.
    const auto missing = RunTscache({"info", (dir / "m\xff.tsc").string(), "--json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(json::parse(missing.out)["errorCode"], 1);
}
