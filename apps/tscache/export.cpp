// tscache export FILE --frames A-B [--step S] [playback options] --format obj|ply|pc2|mdd
//   [--velocities] --out PATH:
// writes the played mesh of each frame as a numbered file sequence (OBJ, PLY), or one point
// cache of all frames with its base mesh beside it (PC2, MDD; point_cache_export.h). With
// --scene SCENE.tss [--node NAME] in place of FILE, the object stored there plays.

#include "apps/tscache/commands.h"
#include "apps/tscache/element_points.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/point_cache_export.h"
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
    bool velocities = false;
};

std::pair<double, double> ParseRange(const std::string& text) {
    // "A-B", where either number may be negative: split at the '-' that follows a digit.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
            try {
                size_t used = 0;
                const double a = std::stod(text.substr(0, i), &used);
                if (used != i) break;
                const std::string rest = text.substr(i + 1);
                const double b = std::stod(rest, &used);
                if (used != rest.size()) break;
                if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kFrameLimit || std::abs(b) > kFrameLimit)
                    throw UsageError("--frames " + text + ": frames run from -" + std::to_string(kFrameLimit) +
                                     " to " + std::to_string(kFrameLimit));
                if (b < a) throw UsageError("--frames " + text + ": the end comes before the start");
                return {a, b};
            } catch (const std::logic_error&) {
                break;
            }
        }
    }
    throw UsageError("--frames expects A-B, for example 0-100, got '" + text + "'");
}

int RunExport(const ExportCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a file");
    const bool pointCache = cli.format == "pc2" || cli.format == "mdd";
    if (pointCache && BaseMeshPath(cli.out) == std::filesystem::path(cli.out))
        throw UsageError("--out " + cli.out + ": the point cache would replace its own base mesh; name it ." + cli.format);
    const auto [first, last] = ParseRange(cli.frames);
    const double steps = std::floor((last - first) / cli.step + 1e-9);
    if (steps >= kFrameLimit)
        throw UsageError("--frames " + cli.frames + " gives more than " + std::to_string(kFrameLimit) + " frames");
    const long count = long(steps) + 1;
    PlaybackSession session(cli.playback);
    session.FrameToTicks(first, "--frames");
    session.FrameToTicks(last, "--frames");
    tsCacheReader* reader = session.OpenReader(false);
    if (!reader) return kExitCacheError;
    if (pointCache)
        return ExportPointCache(session, *reader, cli.format == "pc2" ? PointCacheFormat::kPc2 : PointCacheFormat::kMdd,
                                {first, cli.step, count}, cli.out, cli.velocities);
    ProgressBar bar("Exporting " + std::to_string(count) + " frames");
    // The sequence is one output: every frame goes to a temporary file, and only once all
    // are complete do they replace the old ones. Ctrl-C stops between frames and a failure
    // stops at its frame; either leaves every old frame as it was.
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    std::vector<ElementRange> layout;
    std::vector<Point3> velocities, played;
    for (long k = 0; k < count; ++k) {
        const double frame = first + double(k) * cli.step;
        const TimeValue t = session.FrameToTicks(frame);
        if (!session.Build(t)) return ReportCacheError(*reader, false);
        tsCache_obj& obj = *session.object;
        if (k == 0) layout = SourceLayout(*reader, obj.playbackState().settings.boxMode);
        ExportExtras extras;
        if (cli.velocities) {
            if (!Velocities(session, *reader, t, layout, velocities)) return ReportCacheError(*reader, false);
            played = PlayedValues(layout, obj.meshAssembly(), velocities);
            // A mesh emptied of every face holds no vertex either, even of faceless elements.
            if (played.size() != obj.mesh.verts.size()) played.assign(obj.mesh.verts.size(), Point3());
            extras.velocities = &played;
        }
        extras.elements = PlayedElements(layout, obj.meshAssembly());
        StagedFile* file = files.stage(NumberedPath(cli.out, int(std::lround(frame))));
        std::string error;
        const bool ok = file &&
                        (cli.format == "ply" ? WritePlyFile(obj.mesh, *file, error, extras)
                                             : WriteObjFile(obj.mesh, *file, error, extras)) &&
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
    auto* cmd = app.add_subcommand(
        "export", "Write the played mesh of a frame range as numbered OBJ or PLY files, or as a PC2 or MDD point cache");
    auto cli = std::make_shared<ExportCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    cmd->add_option("--frames", cli->frames, "Frame range A-B")->required();
    cmd->add_option("--step", cli->step, "Frames between exported meshes")->check(FiniteRange(0.001, kFrameLimit));
    cmd->add_option("--format", cli->format,
                    "obj or ply (a file per frame, one object per element), pc2 or mdd (one point cache of a fixed "
                    "vertex count, its base mesh beside it as OUT.obj)")
        ->check(CLI::IsMember({"obj", "ply", "pc2", "mdd"}));
    cmd->add_flag("--velocities", cli->velocities,
                  "Per-vertex velocity in units per second: PLY vx vy vz, or a point cache OUT_velocity beside OUT");
    cmd->add_option("--out", cli->out,
                    "Output path; for OBJ and PLY the frame number goes before the extension")
        ->required();
    cmd->callback([&run, cli] {
        if (cli->velocities && cli->format == "obj")
            throw CLI::ValidationError("--velocities", "OBJ has no place for velocities: use --format ply, pc2 or mdd");
        run = [cli] { return RunExport(*cli); };
    });
}

} // namespace tscache
