// tscache demo [--out DIR] [--json]: the whole round trip on a built-in scene. A brick wall blown
// apart and a waving cloth are recorded (deformation on) into DIR/demo.tsc, played back
// through the playback object, and a few frames are written as OBJ files; then the cache
// information is printed.

#include "apps/tscache/commands.h"
#include "apps/tscache/demo_scene.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"
#include "cachefile/long_operation.h"
#include "host/interface.h"

#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

// Must be at least 2, as RunDemo divides by this less one to spread the frames over the animation.
constexpr int kExportedFrames = 4;

// Records first, then reads the file back through a separate playback session, so the exported
// frames come from the cache and not from the live scene. A failed recording passes on the status
// of RecordNodes.
int RunDemo(const std::filesystem::path& dir, bool json) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "tscache: cannot create " << dir.string() << ": " << ec.message() << '\n';
        return kExitCacheError;
    }
    const std::filesystem::path cache = std::filesystem::absolute(dir / "demo.tsc").lexically_normal();

    // Only these values leave the block below; the scene and the node pointers in demo end with
    // ip.
    RecordedCache written;
    int frames = 0, fps = 0;
    {
        Interface ip;
        const DemoSceneOptions options;
        ip.SetFrameRate(options.fps);
        // RecordNodes works on the current core interface's scene, so ip has to be installed
        // before it is called.
        SetCOREInterface(&ip);
        const DemoScene demo = BuildDemoScene(ip.GetScene(), options);
        frames = demo.endFrame;
        fps = demo.fps;
        std::cerr << "demo scene: " << demo.bricks.size() << " bricks and a cloth, frames " << demo.startFrame
                  << " to " << demo.endFrame << " at " << demo.fps << " fps\n";
        RecordRequest request;
        request.nodes = demo.bricks;
        request.nodes.push_back(demo.cloth);
        request.start = demo.startFrame;
        request.end = demo.endFrame;
        request.deform = true;
        request.out = cache;
        request.force = true; // the demo rewrites its own files on every run
        const int status = RecordNodes(request, written);
        // Cleared before the status check, so that neither way out leaves the global pointer at
        // ip, which is destroyed with this block.
        SetCOREInterface(nullptr);
        if (status != kExitOk) return status;
    }

    PlaybackCli playback;
    playback.file = written.file.string();
    // Playback has to run at the recorded rate, or FrameToTicks would turn a frame number into a
    // different time from the one recorded.
    playback.fps = fps;
    PlaybackSession session(playback);
    tsCacheReader* reader = session.object->reader();
    if (!reader || !reader->isLoaded()) {
        if (reader) return ReportCacheError(*reader, json);
        std::cerr << "tscache: " << written.file.string() << ": the cache did not open\n";
        return kExitCacheError;
    }
    // The frames replace the previous run's together, once all are written; Ctrl-C meanwhile
    // leaves the old ones.
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    std::vector<std::string> wrote;
    nlohmann::ordered_json frameList = nlohmann::ordered_json::array();
    for (int k = 0; k < kExportedFrames; ++k) {
        // Whole-number steps that include both ends: 48 frames give 0, 16, 32 and 48.
        const int frame = frames * k / (kExportedFrames - 1);
        if (!session.Build(session.FrameToTicks(frame))) return ReportCacheError(*reader, json);
        const std::filesystem::path path = NumberedPath(dir / "demo.obj", frame);
        StagedFile* file = files.stage(path);
        std::string error;
        if (!file || !WriteObjFile(session.object->mesh, *file, error) || !file->complete()) {
            // When staging or completing the file is what failed, error is still empty and the
            // reason comes from files.
            std::cerr << "tscache: " << (error.empty() ? files.errorText() : error) << '\n';
            return kExitCacheError;
        }
        // Held back until the commit succeeds, so that no line claims a file that was never put in
        // place.
        wrote.push_back("wrote " + path.string() + " (" + std::to_string(session.object->mesh.getNumFaces()) + " faces)");
        frameList.push_back({{"frame", frame}, {"file", path.string()}, {"faces", session.object->mesh.getNumFaces()}});
    }
    if (!files.commit([&guard] { return guard.poll(); })) {
        std::cerr << "tscache: "
                  << (files.cancelled() ? "Operation cancelled. The frames were not written" : files.errorText())
                  << '\n';
        return kExitCacheError;
    }
    guard.end();
    for (const std::string& line : wrote) std::cerr << line << '\n';
    if (json) PrintJson({{"cache", InfoJson(*reader)}, {"frames", std::move(frameList)}});
    else PrintCacheSummary(*reader);
    return kExitOk;
}

} // namespace

void AddDemoCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("demo", "Record a built-in scene, play it back and export a few frames");
    // Shared, because the parser writes through these pointers after this function has returned
    // and the runner reads them later still.
    auto dir = std::make_shared<std::string>("tscache-demo");
    auto json = std::make_shared<bool>(false);
    cmd->add_option("--out,-o", *dir, "Folder for the cache and the exported frames")->capture_default_str();
    cmd->add_flag("--json", *json, "Print the cache's information and the frames written as JSON on stdout");
    // Choosing the subcommand only stores the runner; the work starts when run is called. run is
    // captured by reference, so it must outlive the parsing.
    cmd->callback([&run, dir, json] { run = [dir, json] { return RunDemo(*dir, *json); }; });
}

} // namespace tscache
