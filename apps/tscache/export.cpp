// tscache export FILE --frames A-B [--step S] [playback options] --format obj|ply --out PATH:
// writes the played mesh of each frame as a numbered file sequence. With --scene SCENE.tss
// [--node NAME] in place of FILE, the object stored there plays.

#include "apps/tscache/commands.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/progress_bar.h"
#include "cachefile/long_operation.h"
#include "host/platform.h"

#include <cmath>
#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

struct ExportCli {
    PlaybackCli playback;
    std::string frames, format = "obj", out;
    double step = 1.0;
};

int RunExport(const ExportCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a file");
    const auto [first, last] = ParseFrameRange(cli.frames);
    const double steps = std::floor((last - first) / cli.step + 1e-9);
    if (steps >= kFrameLimit)
        throw UsageError("--frames " + cli.frames + " gives more than " + std::to_string(kFrameLimit) + " frames");
    const long count = long(steps) + 1;
    PlaybackSession session(cli.playback);
    session.FrameToTicks(first, "--frames");
    session.FrameToTicks(last, "--frames");
    tsCacheReader* reader = session.OpenReader(false);
    if (!reader) return kExitCacheError;
    ProgressBar bar("Exporting " + std::to_string(count) + " frames");
    // The sequence is one output: every frame goes to a temporary file, and only once all
    // are complete do they replace the old ones. Ctrl-C stops between frames and a failure
    // stops at its frame; either leaves every old frame as it was.
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    for (long k = 0; k < count; ++k) {
        const double frame = first + double(k) * cli.step;
        if (!session.Build(session.FrameToTicks(frame))) return ReportCacheError(*reader, false);
        StagedFile* file = files.stage(NumberedPath(cli.out, int(std::lround(frame))));
        std::string error;
        const bool ok = file &&
                        (cli.format == "ply" ? WritePlyFile(session.object->mesh, *file, error)
                                             : WriteObjFile(session.object->mesh, *file, error)) &&
                        file->complete();
        if (!ok) {
            bar.finish();
            std::cerr << "tscache: " << (error.empty() ? files.errorText() : error) << '\n';
            return kExitCacheError;
        }
        bar.update(uint64_t(k + 1), uint64_t(count));
        if (!guard.poll()) {
            bar.finish();
            std::cerr << "tscache: Operation cancelled. Nothing written\n";
            return kExitCacheError;
        }
    }
    bar.finish();
    if (!files.commit([&guard] { return guard.poll(); })) {
        std::cerr << "tscache: " << (files.cancelled() ? "Operation cancelled. Nothing written" : files.errorText())
                  << '\n';
        return kExitCacheError;
    }
    std::cerr << "wrote " << count << " frames to " << NumberedPath(cli.out, int(std::lround(first))).string()
              << (count > 1 ? " ..." : "") << '\n';
    return kExitOk;
}

} // namespace

void AddExportCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("export", "Write the played mesh of a frame range as numbered OBJ or PLY files");
    auto cli = std::make_shared<ExportCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    cmd->add_option("--frames", cli->frames, "Frame range A-B")->required();
    cmd->add_option("--step", cli->step, "Frames between exported meshes")->check(FiniteRange(0.001, kFrameLimit));
    cmd->add_option("--format", cli->format, "obj or ply")->check(CLI::IsMember({"obj", "ply"}));
    cmd->add_option("--out", cli->out, "Output path; the frame number goes before the extension")->required();
    cmd->callback([&run, cli] { run = [cli] { return RunExport(*cli); }; });
}

} // namespace tscache
