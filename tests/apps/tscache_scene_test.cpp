// tscache scene, and eval and export playing a cache object stored in a scene file.

#include "host/interface.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"
#include "tests/apps/cli_json.h"
#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using nlohmann::json;
using tstest::Json;
using tstest::RunTscache;
using namespace TesselTools;

namespace {

// Reads in binary mode so that offsets and whole-file comparisons work on the exact bytes on disk.
// A path that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The offset of the first occurrence of pattern in bytes; fails the test for none.
size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern) {
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, bytes.end()) << "pattern not found";
    // EXPECT_NE records the failure but lets the code run on, so a miss returns 0 instead of an
    // offset past the last byte.
    return at == bytes.end() ? 0 : size_t(at - bytes.begin());
}

// Overwrites four bytes in place, low byte first, without growing the vector, so at + 4 must not
// exceed its size. For example, 0x40000000 is written as 00 00 00 40.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// The top-level chunks of a scene file: id and offset of each chunk's header.
std::vector<std::pair<uint16_t, size_t>> TopChunks(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<uint16_t, size_t>> chunks;
    // The walk starts after the 8-byte file header. A chunk header takes 10 bytes, a 2-byte id and
    // then an 8-byte length, both low byte first, and the loop stops when fewer than 10 bytes
    // remain.
    for (size_t at = 8; at + 10 <= bytes.size();) {
        uint64_t length = 0;
        for (int k = 0; k < 8; ++k) length |= uint64_t(bytes[at + 2 + size_t(k)]) << (8 * k);
        chunks.push_back({uint16_t(bytes[at] | bytes[at + 1] << 8), at});
        // The length counts only the payload, so the header's 10 bytes are added to reach the next
        // chunk. Nested chunks are stepped over with their parent's payload.
        at += 10 + length;
    }
    return chunks;
}

// Returns the offset of the chunk's header, not of its payload; callers add 2 to reach the length
// and 10 to reach the payload. A missing id fails the test without ending it, and 0 is returned.
size_t ChunkAt(const std::vector<uint8_t>& bytes, uint16_t id) {
    for (const auto& [chunk, at] : TopChunks(bytes))
        if (chunk == id) return at;
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

// Gives each test a temporary directory of its own with two cache files in it. The tests change
// scenes through the commands and mostly check them by reading the file back with Info, so what
// they see is what was saved.
class SceneCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::MovingCubes(4, 11).writeTo(cubes);
        tsfixture::MovingCubes(6, 5).writeTo(other);
    }

    // Loads the scene from disk on each call, so calling it after a writing command checks the
    // saved file and not the command's own report.
    json Info(const std::string& path) { return Json({"scene", "info", path}); }
    std::string Write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is fully
        // written before a command is given the path.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    // A scene made in process: a mesh node first, then cache nodes A and B playing the
    // cubes, B from frame 4.
    std::string MixedScene() {
        Interface ip;
        ip.GetClassDirectory().Register(&GetCacheObjDesc());
        // The global interface pointer refers to a local object from here on, so it has to be
        // cleared before this function returns.
        SetCOREInterface(&ip);
        ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Mesh");
        for (const wchar_t* name : {L"A", L"B"}) {
            auto obj = std::make_shared<tsCache_obj>();
            obj->params().SetValue(pb_fileName, 0, std::filesystem::path(cubes).wstring());
            // Comparing with a std::wstring compares the text; comparing the two literals directly
            // would compare addresses. Node A keeps the default start, which makes the two nodes
            // show different samples at the same frame.
            if (name == std::wstring(L"B")) obj->params().SetValue(pb_playStart, 0, 4);
            ip.GetScene().CreateNode(obj, name);
        }
        const std::string path = (dir / "mixed.tss").string();
        // EXPECT rather than ASSERT: the fatal form cannot be used in a function that returns a
        // value, and the cleanup below has to run even if saving fails.
        EXPECT_TRUE(SaveScene(ip, path).ok);
        // The nodes are deleted while ip is still the current interface, and the pointer is
        // cleared only afterwards, before ip is destroyed.
        ip.GetScene().DeleteAllNodes();
        SetCOREInterface(nullptr);
        return path;
    }

    // Must stay declared before the path strings, because members are initialised in declaration
    // order and their initialisers use dir.
    tsfixture::TempDir dir;
    std::string cubes = (dir / "cubes.tsc").string(), other = (dir / "other.tsc").string();
    std::string scene = (dir / "s.tss").string();
};

} // namespace

TEST_F(SceneCliTest, NewMakesASceneThatInfoDescribes) {
    auto made = RunTscache({"scene", "new", scene, "--cache", cubes});
    ASSERT_EQ(made.status, 0) << made.err;
    const json j = Info(scene);
    // No --fps was given, so this is the default rate; the --force run further down sets 25
    // instead.
    EXPECT_EQ(j["frameRate"], 30);
    ASSERT_EQ(j["nodes"].size(), 1u);
    const json& node = j["nodes"][0];
    EXPECT_EQ(node["name"], "cubes"); // the cache's name by default
    EXPECT_EQ(node["parent"], nullptr);
    const json& obj = node["object"];
    EXPECT_EQ(obj["class"], "TS Cache");
    EXPECT_EQ(obj["superClassID"], 0x10);
    EXPECT_EQ(obj["classID"], json::array({0x74131F4A, 0x5C615BBA}));
    // The scene holds the absolute, normalised path, so finding the cache does not depend on the
    // directory a later command runs in.
    EXPECT_EQ(obj["cacheFile"], std::filesystem::absolute(cubes).lexically_normal().string());
    // Every parameter by script name, with the defaults of a new object in this scene.
    EXPECT_EQ(obj["parameters"].size(), 52u);
    EXPECT_EQ(obj["parameters"]["fileName"], obj["cacheFile"]);
    EXPECT_EQ(obj["parameters"]["playOutORT"], 1);
    EXPECT_EQ(obj["parameters"]["vpInterpolate"], true);
    EXPECT_EQ(obj["parameters"]["triggerMode"], 0);
    EXPECT_EQ(obj["parameters"]["explodeEnd"], 100); // the scene's animation range
    EXPECT_EQ(obj["parameters"]["triggerOmni"], nullptr);
    EXPECT_EQ(obj["parameters"]["nodes"], json::array());
    EXPECT_TRUE(obj["parameters"].contains("scaleUnitsTo"));
    EXPECT_EQ(obj["groups"], json::array());
    EXPECT_EQ(obj["selection"], json::array());

    // The same scene without JSON. Parameters with named values print the number followed by its
    // name, so playOutORT, which is 1 in the JSON, reads "1 (Hold)" here.
    const auto text = RunTscache({"scene", "info", scene});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"node cubes: TS Cache", "playOutORT             1 (Hold)", "scaleUnitsTo           0 (Inches)",
                             "playSpeedSteps         0 (Frame)", "selection    none"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    // An existing scene is replaced only with --force; the node takes its name.
    const auto kept = RunTscache({"scene", "new", scene, "--cache", other, "--node", "Wall"});
    // The exit status separates two kinds of failure: 2 for this refused command, and 1 below for
    // a cache that cannot be read.
    EXPECT_EQ(kept.status, 2);
    EXPECT_NE(kept.err.find("already exists; pass --force"), std::string::npos) << kept.err;
    // Reading the scene again shows that the refused command left the first node in place, not
    // just that it printed a message.
    EXPECT_EQ(Info(scene)["nodes"][0]["name"], "cubes");
    ASSERT_EQ(RunTscache({"scene", "new", scene, "--cache", other, "--node", "Wall", "--force", "--fps", "25"}).status, 0);
    EXPECT_EQ(Info(scene)["nodes"][0]["name"], "Wall");
    EXPECT_EQ(Info(scene)["frameRate"], 25);

    // A cache that cannot be read makes no scene.
    const auto missing = RunTscache({"scene", "new", (dir / "n.tss").string(), "--cache", (dir / "none.tsc").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found."), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "n.tss"));
}

TEST_F(SceneCliTest, InfoListsEveryNodeWithItsClass) {
    const std::string mixed = MixedScene();
    const json j = Info(mixed);
    // Nodes are listed in the order MixedScene creates them: Mesh at 0, A at 1 and B at 2. Only B
    // was given a start frame, so index 2 is the one that shows 4.
    ASSERT_EQ(j["nodes"].size(), 3u);
    EXPECT_EQ(j["nodes"][0]["name"], "Mesh");
    EXPECT_EQ(j["nodes"][0]["object"]["class"], "Editable Mesh");
    EXPECT_FALSE(j["nodes"][0]["object"].contains("parameters"));
    EXPECT_EQ(j["nodes"][2]["object"]["parameters"]["playStart"], 4);
}

TEST_F(SceneCliTest, SetChangesParametersThroughTheObjectsRules) {
    ASSERT_EQ(RunTscache({"scene", "new", scene, "--cache", cubes, "--node", "Cache"}).status, 0);
    // The arguments cover the accepted spellings: negative and fractional numbers, "on" for a
    // boolean, a parameter name in another letter case, and named values given by name or by
    // number. For example, ping-pong is read back as 3 and centimeters as 4.
    const auto set = RunTscache({"scene", "set", scene, "Cache", "playStart=-5", "playSpeed=2.5", "vpBoxMode=on",
                                 "PLAYOUTORT=ping-pong", "loadTypeLocal=2", "triggerMode=2", "scaleUnitsTo=centimeters",
                                 "explodeReduceThresh=0.5"});
    ASSERT_EQ(set.status, 0) << set.err;
    json p = Info(scene)["nodes"][0]["object"]["parameters"];
    EXPECT_EQ(p["playStart"], -5);
    EXPECT_EQ(p["playSpeed"], 2.5);
    EXPECT_EQ(p["vpBoxMode"], true);
    EXPECT_EQ(p["playOutORT"], 3);
    EXPECT_EQ(p["loadTypeLocal"], 2);
    EXPECT_EQ(p["triggerMode"], 2);
    EXPECT_EQ(p["scaleUnitsTo"], 4);
    // The command never names scaleUnits; choosing scaleUnitsTo changes it as well. The value is 1
    // / 2.54, the number of inches in a centimetre.
    EXPECT_NEAR(p["scaleUnits"].get<double>(), 0.393701, 1e-6); // as the combo sets it
    EXPECT_EQ(p["explodeReduceThresh"], 0.5);

    // Refused, by name, with nothing saved.
    const std::vector<uint8_t> before = Bytes(scene);
    // Each row is appended to "scene set" on node Cache and must exit with 2. The row with
    // playStart=3 before an unknown name checks that a valid assignment is not saved when a later
    // one is refused. 10000000 is one past the upper limit, and vpBoxMode=2 shows that numbers are
    // accepted for booleans but checked against their own range.
    const struct {
        std::vector<std::string> args;
        // A part of the expected error text, searched for in stderr, so the program's prefix need
        // not be repeated in each row.
        const char* says;
    } refused[] = {
        {{"playStart=1.5"}, "parameter playStart: '1.5' is not a whole number"},
        {{"playStart=10000000"}, "'10000000' is not in -9999999..9999999"},
        {{"playSpeed=nan"}, "parameter playSpeed: 'nan' is not a finite number"},
        {{"vpBoxMode=maybe"}, "parameter vpBoxMode: 'maybe' is not true or false"},
        {{"vpBoxMode=2"}, "'2' is not in 0..1"},
        {{"playInORT=sideways"}, "parameter playInORT: 'sideways' is not a whole number"},
        {{"playStart=3", "noSuchThing=1"}, "unknown parameter 'noSuchThing'"},
        {{"playStart"}, "'playStart' is not PARAM=VALUE"},
        {{"elementFrames=1"}, "elementFrames cannot be set by name"},
        {{"triggerOmni=Nobody"}, "parameter triggerOmni: 'Nobody' names no node of the scene"},
        // The validators: the object's own node is no explode source, and no omni light.
        {{"explodeToNode=Cache"}, "'Cache' is a node the parameter does not take"},
        {{"triggerOmni=Cache"}, "'Cache' is a node the parameter does not take"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"scene", "set", scene, "Cache"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(RunTscache({"scene", "set", scene, "Nobody", "playStart=1"}).status, 2);
    EXPECT_EQ(Bytes(scene), before);

    // A new file name drops the groups and their frames, as the object's rule says.
    ASSERT_EQ(RunTscache({"scene", "groups", scene, "Cache", "--groups",
                          Write("g.json", R"([{"name": "A", "elements": [1]}, {"name": "B", "frame": 2}])")})
                  .status,
              0);
    // There is one frame per group, in group order: A gives no frame and gets 0.0, B gives 2 and
    // gets 2.0. This also proves that there is something to drop when the file name changes next.
    EXPECT_EQ(Info(scene)["nodes"][0]["object"]["parameters"]["elementFrames"], json::array({0.0, 2.0}));
    ASSERT_EQ(RunTscache({"scene", "set", scene, "Cache", "fileName=" + other}).status, 0);
    const json obj = Info(scene)["nodes"][0]["object"];
    EXPECT_EQ(obj["cacheFile"], std::filesystem::absolute(other).lexically_normal().string());
    EXPECT_EQ(obj["groups"], json::array());
    EXPECT_EQ(obj["parameters"]["elementFrames"], json::array());
}

// Groups stored in a scene play as eval --groups plays the same JSON on the cache alone.
TEST_F(SceneCliTest, StoredGroupsPlayAsTheSameGroupsOnTheCache) {
    ASSERT_EQ(RunTscache({"scene", "new", scene, "--cache", cubes, "--node", "Cache"}).status, 0);
    // Replaced, not added to.
    ASSERT_EQ(RunTscache({"scene", "groups", scene, "Cache", "--groups", Write("old.json", R"([{"name": "Old"}])")}).status, 0);
    // The same file is stored in the scene here and later passed to eval and export with --groups,
    // so both routes start from identical input. It mixes three enabled modes with a disabled
    // group, which has to survive storing without taking effect differently.
    const std::string groups = Write("groups.json", R"([
        {"name": "Late", "mode": "delay", "delay": 2, "elements": [1]},
        {"name": "Pinned", "mode": "setframe", "frame": 3, "respectActivation": false, "elements": [3]},
        {"name": "Red", "mode": "setmatid", "groupMatID": 5, "elements": [0, 2], "enabled": true},
        {"name": "Off", "mode": "delete", "enabled": false, "deleteAge": 4, "elements": [2]}
    ])");
    const auto stored = RunTscache({"scene", "groups", scene, "Cache", "--groups", groups});
    ASSERT_EQ(stored.status, 0) << stored.err;
    // The whole of stderr is compared, so any extra warning line would fail the test.
    EXPECT_EQ(stored.err, "stored 4 groups in Cache of " + scene + "\n"); // no warning
    const json g = Info(scene)["nodes"][0]["object"]["groups"];
    ASSERT_EQ(g.size(), 4u);
    // Comparing the complete object also pins the defaults of fields the input leaves out: the
    // identifier is taken from the name, groupMatID becomes 1, and the delay and delete settings
    // are zero or false.
    EXPECT_EQ(g[1], json::parse(R"({"name": "Pinned", "identifier": "Pinned", "mode": "setframe", "enabled": true,
        "delay": 0.0, "frame": 3.0, "groupMatID": 1, "respectActivation": false, "deleteByDistance": false,
        "deleteDistance": 0.0, "deleteByAge": false, "deleteAge": 0.0, "elements": [3]})"));
    EXPECT_EQ(g[3]["enabled"], false);
    EXPECT_EQ(g[3]["deleteAge"], 4.0);

    // 2.5 lies between two whole frames, so the two routes are also compared at a fractional time.
    for (const char* frame : {"0", "2.5", "7", "14"}) {
        SCOPED_TRACE(frame);
        const json fromScene = Json({"eval", "--scene", scene, "--frame", frame, "--vertices"});
        const json fromCache = Json({"eval", cubes, "--groups", groups, "--frame", frame, "--vertices"});
        EXPECT_EQ(fromScene, fromCache);
        // Render output is compared separately from the vertex output above, since either could
        // differ while the other agrees.
        EXPECT_EQ(Json({"eval", "--scene", scene, "--frame", frame, "--render"}),
                  Json({"eval", cubes, "--groups", groups, "--frame", frame, "--render"}));
    }
    std::filesystem::create_directories(dir / "seq");
    // Both sequences go to one directory and are told apart by their prefixes, s for the scene and
    // c for the cache with its groups file.
    ASSERT_EQ(RunTscache({"export", "--scene", scene, "--frames", "0-4", "--out", (dir / "seq" / "s.obj").string()}).status, 0);
    ASSERT_EQ(RunTscache({"export", cubes, "--groups", groups, "--frames", "0-4", "--out", (dir / "seq" / "c.obj").string()})
                  .status,
              0);
    for (int f = 0; f <= 4; ++f) {
        // Frame numbers are padded to four digits, so frame 3 is s_0003.obj. The fixed "_000"
        // holds only for single-digit frames; a range reaching 10 would need real padding.
        const std::string n = "_000" + std::to_string(f) + ".obj";
        EXPECT_EQ(Bytes(dir / "seq" / ("s" + n)), Bytes(dir / "seq" / ("c" + n))) << f;
    }

    // With --json the writing commands print the node as saved, as scene info shows it; the
    // older form that named the groups file with --json is answered with the new name.
    const json groupsJson = Json({"scene", "groups", scene, "Cache", "--groups", groups});
    EXPECT_EQ(groupsJson["node"], "Cache");
    EXPECT_EQ(groupsJson["object"], Info(scene)["nodes"][0]["object"]);
    const json set = Json({"scene", "set", scene, "Cache", "playStart=4"});
    EXPECT_EQ(set["object"]["parameters"]["playStart"], 4);
    // Setting a parameter other than fileName leaves the stored groups alone.
    EXPECT_EQ(set["object"]["groups"].size(), 4u);
    const json made = Json({"scene", "new", (dir / "j.tss").string(), "--cache", cubes, "--node", "J"});
    EXPECT_EQ(made["node"], "J");
    EXPECT_EQ(made["object"], Info((dir / "j.tss").string())["nodes"][0]["object"]);
    const auto older = RunTscache({"scene", "groups", scene, "Cache", "--json", groups});
    EXPECT_EQ(older.status, 2);
    EXPECT_NE(older.err.find("reads its groups from --groups FILE"), std::string::npos) << older.err;
    EXPECT_EQ(RunTscache({"scene", "groups", scene, "Cache"}).status, 2);
    // Both refused commands above left the four stored groups as they were.
    EXPECT_EQ(Info(scene)["nodes"][0]["object"]["groups"].size(), 4u);
    // An error is JSON too.
    const auto missing = RunTscache({"scene", "set", (dir / "none.tss").string(), "Cache", "playStart=1", "--json"});
    // The JSON error goes to stdout, and the exit status still reports the failure.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(json::parse(missing.out).contains("errorText")) << missing.out;

    // What a scene cannot keep is said.
    const auto lost = RunTscache({"scene", "groups", scene, "Cache", "--groups",
                                  Write("age.json", R"([{"name": "Aged", "deleteByAge": true}])")});
    // The loss is a warning and not a failure: the groups are stored and the status is 0. This
    // step comes last because it replaces the four groups used above.
    EXPECT_EQ(lost.status, 0);
    EXPECT_NE(lost.err.find("group 'Aged': scenes do not keep deleteByAge"), std::string::npos) << lost.err;
}

TEST_F(SceneCliTest, SceneInputPicksItsNodeAndRefusesSettings) {
    const std::string mixed = MixedScene();
    // The first node showing a cache object plays: A, from frame 0.
    const json a = Json({"eval", "--scene", mixed, "--frame", "4"});
    // Mesh comes first in the scene but is passed over. A starts at frame 0, so frame 4 plays
    // sample 4.
    EXPECT_EQ(a["elements"][0]["sampleIndex"], 4);
    EXPECT_EQ(a, Json({"eval", "--scene", mixed, "--node", "A", "--frame", "4"}));
    // B starts at frame 4, so at frame 4 it is at its first sample: 4 - 4 = 0.
    EXPECT_EQ(Json({"eval", "--scene", mixed, "--node", "B", "--frame", "4"})["elements"][0]["sampleIndex"], 0);

    // Playback settings come from the stored object, so options that would override them are
    // refused with --scene, as is a second source for the cache. The remaining rows cover nodes
    // that cannot be played, --node without a scene, and no input at all.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"eval", "--scene", mixed, "--node", "Mesh", "--frame", "0"}, 2, "node 'Mesh' shows a Editable Mesh, not a cache object"},
        {{"eval", "--scene", mixed, "--node", "C", "--frame", "0"}, 2, "the scene has no node named 'C'"},
        {{"eval", "--scene", mixed, "--frame", "0", "--play-start", "3"}, 2, "--play-start excludes --scene"},
        {{"eval", "--scene", mixed, "--frame", "0", "--groups", cubes}, 2, "--groups excludes --scene"},
        {{"eval", "--scene", mixed, "--frame", "0", "--fps", "25"}, 2, "--fps excludes --scene"},
        {{"eval", cubes, "--scene", mixed, "--frame", "0"}, 2, "excludes --scene"},
        {{"eval", "--node", "A", "--frame", "0"}, 2, "--node requires --scene"},
        {{"eval", "--frame", "0"}, 2, "give a cache FILE or --scene SCENE.tss"},
        {{"export", "--scene", mixed, "--frames", "0-1", "--out", (dir / "x.obj").string(), "--box"}, 2, "--box excludes --scene"},
    };
    for (const auto& c : cases) {
        const auto r = RunTscache(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }

    // A scene without a cache object has nothing to play.
    {
        // This interface is local to the block, so it is cleared and destroyed before the command
        // below runs on the saved file.
        Interface ip;
        SetCOREInterface(&ip);
        ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Mesh");
        ASSERT_TRUE(SaveScene(ip, dir / "plain.tss").ok);
        ip.GetScene().DeleteAllNodes();
        SetCOREInterface(nullptr);
    }
    const auto none = RunTscache({"eval", "--scene", (dir / "plain.tss").string(), "--frame", "0", "--json"});
    // The options are valid and the scene loads, so this is status 1, unlike the refused options
    // above.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no node of the scene shows a cache object"), std::string::npos) << none.err;
    // With --json the message appears twice, as text on stderr and as errorText on stdout.
    EXPECT_NE(json::parse(none.out)["errorText"].get<std::string>().find("no node"), std::string::npos);
}

TEST_F(SceneCliTest, MalformedScenesFailWithAClearMessage) {
    const std::string mixed = MixedScene();
    // Each case below patches its own copy, so damage never carries over from one case to the
    // next.
    const std::vector<uint8_t> good = Bytes(mixed);
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    // These offsets are measured in the undamaged file and captured by the patches, which
    // therefore have to run on an unmodified copy.
    const size_t classes = ChunkAt(good, 0x0001), table = ChunkAt(good, 0x0002), end = ChunkAt(good, 0x00FF);
    // The cache object's class identity (first in the classes chunk), the first object's empty
    // selection and empty group list.
    const size_t identity = Find(good, {0x4A, 0x1F, 0x13, 0x74, 0xBA, 0x5B, 0x61, 0x5C});
    // A whole chunk: id 0x0100, a payload length of 4, and a bit count of zero. The count begins
    // 10 bytes in, which is where the patch writes.
    const std::vector<uint8_t> selection = {0x00, 0x01, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The same layout under id 0x0200. The count fills the entire payload, so once it is raised,
    // reading the first group finds 0 bytes left.
    const std::vector<uint8_t> groups = {0x00, 0x02, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* what;
        // Changes the bytes in place. Adding 10 to a chunk's offset reaches the count at the start
        // of its payload, and adding 2 reaches the low half of its length, so writing 0xFFFFFFF0
        // there claims 4294967280 bytes. Flipping one byte at identity + 4 alters the second half
        // of the class ID.
        Patch patch;
        const char* says;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a scene file: shorter than its header"},
        {"another signature", [](auto& b) { b[0] = 'X'; }, "not a scene file: wrong signature"},
        {"a class count past the chunk", [&](auto& b) { PutU32(b, classes + 10, 0xFFFFFFFFu); }, "a count of 4294967295 items"},
        {"an object count past the chunk", [&](auto& b) { PutU32(b, table + 10, 0x40000000u); }, "a count of 1073741824 items"},
        {"a chunk longer than the file", [&](auto& b) { PutU32(b, table + 2, 0xFFFFFFF0u); }, "chunk 0x0002 of 4294967280 bytes overruns"},
        {"an unknown chunk overrunning the file",
         [&](auto& b) { b.insert(b.begin() + long(end), {0x77, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}); }, "chunk 0x0077 of 65535 bytes overruns"},
        {"a byte after the end chunk", [](auto& b) { b.push_back(0); }, "bytes follow the end chunk"},
        {"the cache object's class unknown", [&](auto& b) { b[identity + 4] ^= 0xFF; }, "unknown class 'TS Cache'"},
        {"a selection of 4 billion bits", [&](auto& b) { PutU32(b, Find(b, selection) + 10, 0xFFFFFFFFu); },
         "(TS Cache): a bit array of 4294967295 bits is longer than its chunk"},
        {"two billion groups", [&](auto& b) { PutU32(b, Find(b, groups) + 10, 0x7FFFFFFFu); }, "(TS Cache): a value of 4 bytes finds 0 left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.patch(bytes);
        const std::string bad = (dir / "bad.tss").string();
        tsfixture::WriteBytes(bad, bytes);
        // The first list names its type so that the element type of the whole braced list can be
        // deduced; the others can then be plain braces.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"scene", "info", bad}, {"eval", "--scene", bad, "--frame", "0"},
              {"scene", "set", bad, "A", "playStart=1"}}) {
            const auto r = RunTscache(args);
            EXPECT_EQ(r.status, 1) << args[0] << ' ' << args[1];
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // The message has to name the file as well as the fault.
            EXPECT_NE(r.err.find("bad.tss"), std::string::npos) << r.err;
        }
        // The last command is one that writes, so the file must still hold exactly the damaged
        // bytes it was given.
        EXPECT_EQ(Bytes(bad), bytes) << "set wrote over a scene it could not load";
    }

    // An unknown chunk that fits is skipped: the scene loads.
    std::vector<uint8_t> extra = good;
    // The id is the one refused above, but its length of 2 matches the two bytes that follow. It
    // goes in before the end chunk because bytes after that chunk are an error.
    extra.insert(extra.begin() + long(end), {0x77, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'});
    tsfixture::WriteBytes(dir / "extra.tss", extra);
    EXPECT_EQ(Info((dir / "extra.tss").string())["nodes"].size(), 3u);

    // Not a regular file: refused at once, as the cache commands refuse one.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string fifo = (dir / "fifo").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scene", "info", fifo}, {"eval", "--scene", fifo, "--frame", "0"},
          {"scene", "set", fifo, "A", "playStart=1"}, {"scene", "new", scene, "--cache", fifo}}) {
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 1) << args[0] << ' ' << args[1];
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    // The scene and the node are valid here, leaving the groups file as the only fault. It gives
    // status 2, where an unusable scene or cache gives 1.
    const auto fromFifo = RunTscache({"scene", "groups", mixed, "A", "--groups", fifo});
    EXPECT_EQ(fromFifo.status, 2);
    EXPECT_NE(fromFifo.err.find("not a regular file"), std::string::npos) << fromFifo.err;
}

// Every cut of a small scene: exit 1 with a message, never a crash or a scene. The runs go
// several at a time to keep the test fast.
TEST_F(SceneCliTest, EveryCutOfASceneFailsWithAMessage) {
    ASSERT_EQ(RunTscache({"scene", "new", scene, "--cache", cubes}).status, 0);
    const std::vector<uint8_t> bytes = Bytes(scene);
    // The batch size bounds both the number of commands running at once and the number of cut
    // files on disk.
    constexpr size_t kAtOnce = 16;
    for (size_t first = 0; first < bytes.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<tstest::BackgroundTscache>> runs;
        // n is the number of bytes kept, from 0, an empty file, to one less than the full size;
        // the complete scene is left out because it would load.
        for (size_t n = first; n < std::min(first + kAtOnce, bytes.size()); ++n) {
            // Names are numbered within the batch and reused by the next one: with first = 32, a
            // cut to 37 bytes is cut5.tss. This works because each batch is waited for before its
            // files are overwritten.
            const std::string cut = (dir / ("cut" + std::to_string(n - first) + ".tss")).string();
            tsfixture::WriteBytes(cut, {bytes.begin(), bytes.begin() + long(n)});
            runs.push_back(std::make_unique<tstest::BackgroundTscache>(std::vector<std::string>{"scene", "info", cut}));
        }
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto r = runs[k]->wait();
            // The runs were started in order of length, so first + k is the number of bytes kept
            // by the run that failed.
            ASSERT_EQ(r.status, 1) << "cut to " << first + k << " bytes: " << r.err;
            ASSERT_TRUE(r.err.starts_with("tscache: scene not loaded: ")) << first + k << ": " << r.err;
            // Nothing may reach stdout, so a scene that was read in part is not printed before the
            // error.
            ASSERT_EQ(r.out, "") << first + k;
        }
    }
}
