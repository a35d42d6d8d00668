// Nothing is lost: every tscache command that writes files (scene files included) leaves the previous outputs
// byte for byte as they were when it fails (a full disk, without root: a file size limit)
// or is cancelled (Ctrl-C as writing begins), and no temporary file behind; what it does
// write is synced to disk before it replaces the old file; and the material library of a
// cache is never an unrelated file.

#include "tests/apps/cli_runner.h"
#include "tests/apps/gltf_builder.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

using tstest::CliConditions;
using tstest::GltfBuilder;
using tstest::RunTscache;

namespace {

using Snapshot = std::map<std::string, std::string>; // file name -> bytes, hidden files included

Snapshot Files(const std::filesystem::path& dir) {
    Snapshot s;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        s[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return s;
}

std::vector<std::string> Names(const Snapshot& s) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : s) names.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
    return names;
}

// Nodes that drift along x over 100 frames, each with its own material of a long name: the
// material library of a short recording is larger than its cache.
void WriteScene(const std::filesystem::path& path, int nodes) {
    GltfBuilder b;
    const int tri = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    for (int n = 0; n < nodes; ++n) {
        const int mat = b.Material(std::string(1500, char('a' + n % 26)) + std::to_string(n), {0.5, 0.5, 0.5, 1});
        const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", tri}}}, {"material", mat}}}}});
        const int node = b.Node({{"name", "Piece" + std::to_string(n)}, {"mesh", mesh}});
        b.Channel(node, "translation", {0, 100.0f / 30}, {0, float(n), 0, 10, float(n), 0});
    }
    b.WriteGlb(path);
}

class NothingLostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(out);
        WriteScene(in / "scene.glb", 24);
        tsfixture::MovingCubes(60, 200).writeTo(in / "cubes.tsc");
    }

    // The arguments with every "@" replaced by the output folder.
    static std::vector<std::string> In(const std::vector<std::string>& args, const std::filesystem::path& folder) {
        std::vector<std::string> r;
        for (std::string a : args) {
            for (size_t at; (at = a.find('@')) != std::string::npos;) a.replace(at, 1, folder.string());
            r.push_back(a);
        }
        return r;
    }

    tsfixture::TempDir root;
    std::filesystem::path in = root / "in", out = root / "out";
};

enum class Failure {
    kSmallestTooLarge, // the file size limit lies below the smallest new file: the first write fails
    kLargestTooLarge,  // only the largest new file passes it: the others are complete first
    kCtrlC,            // SIGINT as the first file is created in the output folder
};

// The failure cases, each run after a first run made the old outputs (with other options,
// so the new files would differ from them). For the full-disk cases the limit comes from
// the sizes the failing run's files have when nothing stops it.
TEST_F(NothingLostTest, FailuresAndCancelsLeaveThePreviousOutputs) {
    const std::string scene = (in / "scene.glb").string(), cubes = (in / "cubes.tsc").string();
    const std::vector<std::string> exportObj{"export", cubes, "--frames", "0-30", "--out", "@/f.obj"};
    struct Case {
        const char* what;
        std::vector<std::string> first, failing; // "@": the output folder
        Failure failure;
        const char* says; // on stderr
        const char* largest = nullptr; // kLargestTooLarge: the file that fails
    };
    const Case cases[] = {
        {"record: the cache does not fit",
         {"record", scene, "--out", "@/take.tsc", "--end", "5"},
         {"record", scene, "--out", "@/take.tsc", "--end", "60", "--force"},
         Failure::kSmallestTooLarge, "File too large"},
        {"record: the cache fits, its library does not",
         {"record", scene, "--out", "@/take.tsc", "--end", "5"},
         {"record", scene, "--out", "@/take.tsc", "--end", "2", "--force"},
         Failure::kLargestTooLarge, "File too large", "take.mat"},
        {"record: Ctrl-C",
         {"record", scene, "--out", "@/take.tsc", "--end", "5"},
         {"record", scene, "--out", "@/take.tsc", "--end", "100", "--step", "0.01", "--force"},
         Failure::kCtrlC, "Operation cancelled."},
        {"explode .glb: the disk is full",
         {"explode", cubes, "--out", "@/x.glb", "--end", "20"},
         {"explode", cubes, "--out", "@/x.glb", "--no-reduce", "--force"},
         Failure::kSmallestTooLarge, "File too large"},
        {"explode .glb: Ctrl-C",
         {"explode", cubes, "--out", "@/x.glb", "--end", "20"},
         {"explode", cubes, "--out", "@/x.glb", "--no-reduce", "--force"},
         Failure::kCtrlC, "Operation cancelled. Nothing written"},
        {"explode .gltf: the .bin does not fit",
         {"explode", cubes, "--out", "@/x.gltf", "--end", "20"},
         {"explode", cubes, "--out", "@/x.gltf", "--no-reduce", "--force"},
         Failure::kSmallestTooLarge, "File too large"},
        // The .bin is written first and is complete; the JSON does not fit.
        {"explode .gltf: the .bin is complete, the JSON does not fit",
         {"explode", cubes, "--out", "@/x.gltf", "--end", "20"},
         {"explode", cubes, "--out", "@/x.gltf", "--end", "40", "--force"},
         Failure::kLargestTooLarge, "File too large", "x.gltf"},
        {"explode .gltf: Ctrl-C",
         {"explode", cubes, "--out", "@/x.gltf", "--end", "20"},
         {"explode", cubes, "--out", "@/x.gltf", "--no-reduce", "--force"},
         Failure::kCtrlC, "Operation cancelled. Nothing written"},
        {"export OBJ: a frame does not fit",
         exportObj,
         {"export", cubes, "--frames", "0-30", "--out", "@/f.obj", "--play-start", "5", "--force"},
         Failure::kLargestTooLarge, "File too large"},
        {"export PLY: Ctrl-C",
         {"export", cubes, "--frames", "0-199", "--format", "ply", "--out", "@/f.ply"},
         {"export", cubes, "--frames", "0-199", "--format", "ply", "--out", "@/f.ply", "--play-start", "5", "--force"},
         Failure::kCtrlC, "Operation cancelled. Nothing written"},
        {"export PC2: the cache does not fit, its base mesh does",
         {"export", cubes, "--frames", "0-30", "--format", "pc2", "--out", "@/c.pc2"},
         {"export", cubes, "--frames", "0-30", "--format", "pc2", "--out", "@/c.pc2", "--play-start", "5", "--force"},
         Failure::kLargestTooLarge, "File too large", "c.pc2"},
        {"export MDD with velocities: Ctrl-C",
         {"export", cubes, "--frames", "0-199", "--format", "mdd", "--velocities", "--out", "@/c.mdd"},
         {"export", cubes, "--frames", "0-199", "--format", "mdd", "--velocities", "--out", "@/c.mdd", "--play-start", "5", "--force"},
         Failure::kCtrlC, "Operation cancelled. Nothing written"},
        {"demo: the disk is full", {"demo", "--out", "@"}, {"demo", "--out", "@"}, Failure::kSmallestTooLarge,
         "File too large"},
        {"scene new: the disk is full",
         {"scene", "new", "@/s.tss", "--cache", cubes},
         {"scene", "new", "@/s.tss", "--cache", cubes, "--node", "Other", "--force"},
         Failure::kSmallestTooLarge, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const auto made = RunTscache(In(c.first, out));
        ASSERT_EQ(made.status, 0) << made.err;
        const Snapshot before = Files(out);

        CliConditions conditions;
        if (c.failure == Failure::kCtrlC) {
            conditions.interruptOnWriteIn = out;
        } else {
            // What the failing run writes when nothing stops it, in a folder of its own.
            const std::filesystem::path free = root / "free";
            std::filesystem::remove_all(free);
            std::filesystem::create_directories(free);
            const auto full = RunTscache(In(c.failing, free));
            ASSERT_EQ(full.status, 0) << full.err;
            std::vector<std::pair<size_t, std::string>> sizes;
            for (const auto& [name, bytes] : Files(free)) sizes.emplace_back(bytes.size(), name);
            std::sort(sizes.begin(), sizes.end());
            if (c.failure == Failure::kSmallestTooLarge) {
                conditions.fileSizeLimit = sizes.front().first / 2;
            } else {
                ASSERT_GE(sizes.size(), 2u);
                const auto& [largest, name] = sizes.back();
                const size_t next = sizes[sizes.size() - 2].first;
                ASSERT_LT(next, largest) << ::testing::PrintToString(Names(Files(free)));
                if (c.largest) {
                    ASSERT_EQ(name, c.largest) << ::testing::PrintToString(Names(Files(free)));
                }
                conditions.fileSizeLimit = (next + largest) / 2;
            }
        }
        const auto failed = RunTscache(In(c.failing, out), conditions);
        // Ctrl-C exits as shells report SIGINT, once the command has cleaned up.
        EXPECT_EQ(failed.status, c.failure == Failure::kCtrlC ? 130 : 1) << failed.err;
        EXPECT_NE(failed.err.find(c.says), std::string::npos) << failed.err;
        const Snapshot after = Files(out);
        EXPECT_EQ(Names(after), Names(before));
        EXPECT_TRUE(after == before) << "the previous outputs changed";
    }
}

} // namespace

namespace {

// The library's name comes from a ".tsc" ending, else ".mat" is appended: cutting three
// characters off made "ab." write (or delete) "mat" and "shot.v2" delete "shotmat". A name
// without ".tsc" records into the name with ".tsc" appended, as the script function does.
TEST_F(NothingLostTest, TheLibraryNeverNamesAnUnrelatedFile) {
    const std::string scene = (in / "scene.glb").string();
    for (const char* bystander : {"mat", "shotmat", "TAKE.mat"}) std::ofstream(out / bystander) << "keep";
    const struct {
        const char* out;
        std::vector<std::string> options;
        const char* cache;
        const char* library; // nullptr: none afterwards
    } cases[] = {
        {"ab.", {}, "ab..tsc", "ab..mat"},
        {"shot.v2", {}, "shot.v2.tsc", "shot.v2.mat"},
        {"shot.v2", {"--no-material", "--force"}, "shot.v2.tsc", nullptr},
        {"take.TSC", {}, "take.TSC", "take.mat"},
        {"take", {}, "take.tsc", "take.mat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"record", scene, "--out", (out / c.out).string(), "--end", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunTscache(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("into " + (out / c.cache).string() + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(c.library != nullptr, std::filesystem::exists(out / (c.library ? c.library : "-"))) << c.library;
        for (const char* bystander : {"mat", "shotmat", "TAKE.mat"}) EXPECT_EQ(Files(out)[bystander], "keep") << bystander;
    }
    // Readers find the library by the same rule: explode gives the nodes its materials.
    const auto exploded = RunTscache({"explode", (out / "ab..tsc").string(), "--out", (root / "ab.glb").string()});
    ASSERT_EQ(exploded.status, 0) << exploded.err;
    EXPECT_NE(exploded.err.find("24 materials"), std::string::npos) << exploded.err;
}

// Durability: watched through strace, every output of every command that writes is renamed
// into place from a temporary file that was synced, with its folder, before the rename,
// and the folder is synced again after it.
TEST_F(NothingLostTest, EveryOutputIsSyncedBeforeItReplacesTheOldOne) {
    auto under = [](std::vector<std::string> tracer) {
        CliConditions c;
        c.runUnder = std::move(tracer);
        return c;
    };
    if (RunTscache({"--help"}, under({"strace", "-qq", "-o", "/dev/null", "--"})).status != 0)
        GTEST_SKIP() << "strace cannot run here (not installed, or tracing is not allowed)";
    const std::string scene = (in / "scene.glb").string(), cubes = (in / "cubes.tsc").string();
    const std::vector<std::vector<std::string>> commands = {
        {"record", scene, "--out", "@/take.tsc", "--end", "3"},
        {"record", scene, "--out", "@/take.tsc", "--end", "4", "--force"}, // over the old files
        {"explode", cubes, "--out", "@/x.gltf", "--end", "10"},
        {"explode", cubes, "--out", "@/x.glb", "--end", "10"},
        {"export", cubes, "--frames", "0-2", "--out", "@/f.obj"},
        {"export", cubes, "--frames", "0-2", "--format", "ply", "--out", "@/f.ply"},
        {"demo", "--out", "@"},
        {"scene", "new", "@/s.tss", "--cache", cubes},
        {"scene", "set", "@/s.tss", "cubes", "playStart=3"},
        {"scene", "groups", "@/s.tss", "cubes", "--groups", (in / "groups.json").string()},
    };
    std::ofstream(in / "groups.json") << R"([{"name": "A", "elements": [1, 2]}])";
    const std::regex fsyncLine(R"re(^\d+ +fsync\(\d+<(.*)>\) += 0$)re");
    const std::regex renameLine(
        R"re(^\d+ +rename(?:at2?)?\((?:AT_FDCWD(?:<[^>]*>)?, )?"([^"]*)", (?:AT_FDCWD(?:<[^>]*>)?, )?"([^"]*)".*= 0$)re");
    Snapshot before;
    for (const auto& command : commands) {
        const std::vector<std::string> args = In(command, out);
        SCOPED_TRACE(args[0] + " " + args.back());
        const std::filesystem::path log = root / "trace.log";
        const auto r = RunTscache(
            args, under({"strace", "-f", "-qq", "-y", "-o", log.string(), "-e", "trace=fsync,rename,renameat,renameat2", "--"}));
        ASSERT_EQ(r.status, 0) << r.err;

        std::vector<std::string> synced; // in order
        std::map<std::string, std::string> renamedFrom;
        std::ifstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, fsyncLine)) {
                synced.push_back(m[1]);
            } else if (std::regex_match(line, m, renameLine)) {
                const std::filesystem::path from = m[1].str(), to = m[2].str();
                EXPECT_EQ(from.parent_path(), to.parent_path()) << line;
                EXPECT_TRUE(from.filename().string().starts_with("." + to.filename().string() + ".")) << line;
                const auto file = std::find(synced.begin(), synced.end(), from.string());
                EXPECT_NE(file, synced.end()) << "not synced before its rename: " << line;
                EXPECT_NE(std::find(file, synced.end(), to.parent_path().string()), synced.end())
                    << "its folder not synced between the file's sync and the rename: " << line;
                renamedFrom[to.string()] = from.string();
                synced.push_back("rename " + to.string());
            }
        }
        ASSERT_FALSE(renamedFrom.empty());
        EXPECT_EQ(synced.back(), out.string()) << "the folder is synced after the renames";
        // Every file the command made or changed got there by a rename.
        const Snapshot now = Files(out);
        for (const auto& [name, bytes] : now) {
            const auto was = before.find(name);
            const bool changed = was == before.end() || was->second != bytes;
            EXPECT_TRUE(!changed || renamedFrom.count((out / name).string())) << name << " was written in place";
        }
        before = now;
    }
}

} // namespace
