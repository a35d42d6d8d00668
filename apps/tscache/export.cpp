// tscache export FILE --frames A-B|A [--step S] [playback options] --out PATH [--format F]
// [--velocities] [--force]: writes the played mesh of each frame as a numbered file sequence
// (OBJ, PLY), one frame to standard output with --out -, or one point cache of all frames
// with its base mesh beside it (PC2, MDD; point_cache_export.h). With --scene SCENE.tss
// [--node NAME] in place of FILE, the object stored there plays.

#include "apps/tscache/commands.h"
#include "apps/tscache/element_points.h"
#include "apps/tscache/export_formats.h"
#include "apps/tscache/export_frames.h"
#include "apps/tscache/output_folder.h"
#include "apps/tscache/overwrite_policy.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/point_cache_export.h"
#include "apps/tscache/progress_bar.h"
#include "cachefile/long_operation.h"
#include "host/platform.h"

#include <iostream>
#include <optional>

namespace tscache {

using namespace TesselTools;

namespace {

struct ExportCli {
    PlaybackCli playback;
    std::string frames, format, out;
    double step = 1.0;
    bool force = false, json = false, velocities = false;
};

bool ToStdout(const ExportCli& cli) { return cli.out == "-"; }

// The format asked for, or the one --out's extension names. A name without an extension
// gets the format's; a known extension that disagrees with --format is refused, since the
// file would lie about its contents.
const ExportFormat& ChooseFormat(const ExportCli& cli, std::filesystem::path& out) {
    const ExportFormat* byName = cli.format.empty() ? nullptr : ExportFormatNamed(cli.format);
    const ExportFormat* byExtension = ToStdout(cli) ? nullptr : ExportFormatOf(out);
    if (byName && byExtension && byName != byExtension)
        throw UsageError("--out " + cli.out + " names a " + byExtension->name + " file but --format is " + byName->name);
    if (byName) {
        if (!ToStdout(cli) && out.extension().empty()) out += byName->extension;
        return *byName;
    }
    if (ToStdout(cli)) throw UsageError("--out - needs --format (" + ExportFormatList() + ")");
    if (!byExtension)
        throw UsageError("--out " + cli.out + ": the extension names no format (" + ExportFormatList() +
                         "); give --format");
    return *byExtension;
}

// What the writers add to one frame's mesh: every element named, and velocities when asked.
// The layout is the cache's, so it is taken once per run.
class FrameExtras {
public:
    FrameExtras(tsCacheReader& reader, const tsCache_obj& object, bool velocities)
        : layout_(SourceLayout(reader, object.playbackState().settings.boxMode)), velocities_(velocities) {}

    bool make(PlaybackSession& session, tsCacheReader& reader, TimeValue t, ExportExtras& extras) {
        const tsCache_obj& obj = *session.object;
        if (velocities_) {
            if (!Velocities(session, reader, t, layout_, perSource_)) return false;
            played_ = PlayedValues(layout_, obj.meshAssembly(), perSource_);
            // A mesh emptied of every face holds no vertex either, even of faceless elements.
            if (played_.size() != obj.mesh.verts.size()) played_.assign(obj.mesh.verts.size(), Point3());
            extras.velocities = &played_;
        }
        extras.elements = PlayedElements(layout_, obj.meshAssembly());
        return true;
    }

private:
    std::vector<ElementRange> layout_;
    bool velocities_;
    std::vector<Point3> perSource_, played_;
};

int WriteToStdout(PlaybackSession& session, const ExportFormat& format, TimeValue t, tsCacheReader& reader,
                  bool velocities) {
    if (!session.Build(t)) return ReportCacheError(reader, false);
    FrameExtras extrasOf(reader, *session.object, velocities);
    ExportExtras extras;
    if (!extrasOf.make(session, reader, t, extras)) return ReportCacheError(reader, false);
    std::string error;
    if (!format.writeStream(session.object->mesh, std::cout, error, extras) || !std::cout.flush()) {
        std::cerr << "tscache: standard output: " << (error.empty() ? "write failed" : error) << '\n';
        return kExitCacheError;
    }
    std::cerr << "wrote 1 frame to standard output\n";
    return kExitOk;
}

const char* Cancelled() { return "Operation cancelled. Nothing written"; }

// The sequence is one output: every frame goes to a temporary file, and only once all are
// complete do they replace the old ones. Ctrl-C stops between frames and a failure stops at
// its frame; either leaves every old frame as it was.
int WriteSequence(PlaybackSession& session, const ExportFormat& format, const ExportFrames& frames,
                  const std::filesystem::path& out, tsCacheReader& reader, const ExportCli& cli) {
    const std::string noun = frames.count == 1 ? " frame" : " frames";
    ProgressBar bar("Exporting " + std::to_string(frames.count) + noun);
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    std::optional<FrameExtras> extrasOf;
    for (long k = 0; k < frames.count; ++k) {
        const double frame = frames.frame(k);
        const TimeValue t = session.FrameToTicks(frame);
        if (!session.Build(t)) return ReportCacheError(reader, false);
        if (!extrasOf) extrasOf.emplace(reader, *session.object, cli.velocities);
        ExportExtras extras;
        if (!extrasOf->make(session, reader, t, extras)) return ReportCacheError(reader, false);
        StagedFile* file = files.stage(FramePath(out, frame, frames.decimals));
        std::string error;
        if (!(file && format.writeFile(session.object->mesh, *file, error, extras) && file->complete())) {
            bar.finish();
            std::cerr << "tscache: " << (error.empty() ? files.errorText() : error) << '\n';
            return kExitCacheError;
        }
        bar.update(uint64_t(k + 1), uint64_t(frames.count));
        if (!guard.poll()) {
            bar.finish();
            std::cerr << "tscache: " << Cancelled() << '\n';
            return kExitCacheError;
        }
    }
    bar.finish();
    if (!files.commit([&guard] { return guard.poll(); })) {
        std::cerr << "tscache: " << (files.cancelled() ? Cancelled() : files.errorText()) << '\n';
        return kExitCacheError;
    }
    std::cerr << "wrote " << frames.count << noun << ": " << FramePath(out, frames.first, frames.decimals).string();
    if (frames.count > 1) std::cerr << " to " << FramePath(out, frames.frame(frames.count - 1), frames.decimals).filename().string();
    std::cerr << '\n';
    if (cli.json) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (long k = 0; k < frames.count; ++k) names.push_back(FramePath(out, frames.frame(k), frames.decimals).string());
        PrintJson({{"format", format.name}, {"frames", frames.count}, {"files", std::move(names)}});
    }
    return kExitOk;
}

// A point cache is one file of every frame, its base mesh and its velocities beside it.
int WritePointCache(PlaybackSession& session, const ExportFormat& format, const ExportFrames& frames,
                    const std::filesystem::path& out, tsCacheReader& reader, const ExportCli& cli) {
    std::vector<std::filesystem::path> paths{out, BaseMeshPath(out)};
    if (cli.velocities) paths.push_back(VelocityPath(out));
    if (paths[1] == out)
        throw UsageError("--out " + cli.out + ": the point cache would replace its own base mesh; name it " +
                         format.extension);
    for (const auto& path : paths) RefuseToReplace(path, cli.force);
    if (const std::string error = CreateOutputFolder(out); !error.empty()) {
        std::cerr << "tscache: " << error << '\n';
        return kExitCacheError;
    }
    const int status = ExportPointCache(session, reader, *format.pointCache, {frames.first, frames.step, frames.count},
                                        out, cli.velocities);
    if (status == kExitOk && cli.json) {
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const auto& path : paths) names.push_back(path.string());
        PrintJson({{"format", format.name}, {"frames", frames.count}, {"files", std::move(names)}});
    }
    return status;
}

int RunExport(const ExportCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a file, or - for standard output");
    const ExportFrames frames = ParseExportFrames(cli.frames, cli.step);
    std::filesystem::path out = cli.out;
    const ExportFormat& format = ChooseFormat(cli, out);
    if (cli.velocities && !format.velocities)
        throw UsageError("--velocities: " + format.name + " has no place for velocities; use ply, pc2 or mdd");
    if (ToStdout(cli) && cli.json) throw UsageError("--json prints on standard output, which --out - writes the mesh to");
    if (ToStdout(cli) && (frames.count != 1 || format.pointCache))
        throw UsageError("--out - writes one frame of a mesh format; --frames " + cli.frames + " gives " +
                         std::to_string(frames.count) + " of " + format.name);
    if (!ToStdout(cli) && !format.pointCache)
        for (long k = 0; k < frames.count; ++k) RefuseToReplace(FramePath(out, frames.frame(k), frames.decimals), cli.force);
    PlaybackSession session(cli.playback);
    tsCacheReader* reader = session.OpenReader(false);
    if (!reader) return kExitCacheError;
    session.FrameToTicks(frames.first, "--frames");
    session.FrameToTicks(frames.last, "--frames");
    if (ToStdout(cli)) return WriteToStdout(session, format, session.FrameToTicks(frames.first), *reader, cli.velocities);
    if (format.pointCache) return WritePointCache(session, format, frames, out, *reader, cli);
    if (const std::string error = CreateOutputFolder(out); !error.empty()) {
        std::cerr << "tscache: " << error << '\n';
        return kExitCacheError;
    }
    return WriteSequence(session, format, frames, out, *reader, cli);
}

} // namespace

void AddExportCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand(
        "export", "Write the played mesh of a frame range as numbered OBJ or PLY files, or as a PC2 or MDD point cache");
    auto cli = std::make_shared<ExportCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    cmd->add_option("--frames", cli->frames, "Frame range A-B, or one frame A")->required();
    cmd->add_option("--step", cli->step, "Frames between exported meshes")->check(FiniteRange(0.001, kFrameLimit));
    std::vector<std::string> names;
    std::string formats;
    for (const ExportFormat& f : ExportFormats()) {
        names.push_back(f.name);
        formats += "; " + f.name + ": " + f.summary;
    }
    cmd->add_option("--format", cli->format, "Format (default: from the extension of --out)" + formats)
        ->check(CLI::IsMember(names));
    cmd->add_option("--out", cli->out,
                    "Output path, - for standard output (one frame); for OBJ and PLY the frame number goes before the "
                    "extension, with decimals when frames are fractional (f_0001.5.obj); missing folders are made")
        ->required();
    cmd->add_flag("--force", cli->force, "Replace existing files");
    cmd->add_flag("--velocities", cli->velocities,
                  "Per-vertex velocity in units per second: PLY vx vy vz, or a point cache OUT_velocity beside OUT");
    cmd->add_flag("--json", cli->json, "Print the files written as JSON on stdout");
    cmd->callback([&run, cli] { run = [cli] { return RunExport(*cli); }; });
}

} // namespace tscache
