// tscache explode FILE [--start A] [--end B] [--step S] [--kind objects|boxes|points]
//   [--selected 0,3,7] [--no-reduce] [--reduce-step S] [--thresh X] [--visibility extension|scale]
//   [playback options] --out SCENE.glb|.gltf:
// explodes a fresh playback object into one scene node per element, keyed over the frame
// range, and writes the nodes as an animated glTF 2.0 scene. Reduced tracks keep their last
// key, so that they end where the range (or the element) does.

#include "apps/gltf/gltf_export.h"
#include "apps/tscache/commands.h"
#include "apps/tscache/output_folder.h"
#include "apps/tscache/overwrite_policy.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/progress_bar.h"
#include "cachefile/long_operation.h"
#include "explode/explode.h"
#include "host/platform.h"
#include "host/scene/scene.h"
#include "host/text.h"

#include <cmath>
#include <iostream>
#include <map>

namespace tscache {

using namespace TesselTools;

namespace {

const std::map<std::string, int> kKindNames = {
    {"objects", kExplodeOriginalObjects}, {"boxes", kExplodeBoundingBoxes}, {"points", kExplodePointHelpers}};

struct ExplodeCli {
    PlaybackCli playback;
    int start = 0;
    std::optional<int> end;
    float step = 1.0f, reduceStep = 1.0f, thresh = 0.02f;
    std::string kind = "objects", selected, out, visibility = "extension";
    bool noReduce = false, force = false, json = false;
};

// One progress bar per phase of the explode: a new bar whenever the object's progress text
// changes ("Creating Objects", "Creating Animation", "Reducing Keys", ...).
class PhaseProgress {
public:
    explicit PhaseProgress(ProgressState& progress) : progress_(progress) {
        progress_.SetRepaintHook([this] { repaint(); });
    }
    ~PhaseProgress() { progress_.SetRepaintHook(nullptr); }
    PhaseProgress(const PhaseProgress&) = delete;
    PhaseProgress& operator=(const PhaseProgress&) = delete;

private:
    void repaint() {
        if (!progress_.running()) return;
        // The label is the format text up to its percentage: "Creating Objects (%i %%) ...".
        std::string label = ToUTF8(progress_.progressFormat());
        if (const size_t cut = label.find(" ("); cut != std::string::npos) label.resize(cut);
        if (!bar_ || label != label_) {
            bar_.reset(); // ends the previous phase's line
            bar_ = std::make_unique<ProgressBar>(label);
            label_ = label;
        }
        bar_->update(uint64_t(progress_.done()), uint64_t(progress_.total()));
    }

    ProgressState& progress_;
    std::unique_ptr<ProgressBar> bar_;
    std::string label_;
};

// The playback object's own scene node: explode takes its transform (the identity), its
// material (the cache's material library, assigned on the first build) and its properties
// from it. It goes again before the object does.
class SourceNode {
public:
    SourceNode(Scene& scene, tsCache_obj& object) : scene_(scene) {
        // The session owns the object; the node only points at it.
        node_ = scene.CreateNode(std::shared_ptr<Object>(&object, [](Object*) {}), L"TesselCache", true);
    }
    ~SourceNode() { scene_.DeleteNode(node_); }
    SourceNode(const SourceNode&) = delete;
    SourceNode& operator=(const SourceNode&) = delete;
    INode* get() const { return node_; }

private:
    Scene& scene_;
    INode* node_;
};

// Stands between the object's long-operation guard and the console, remembering whether
// the cancel key (Ctrl-C) was seen: explode answers false for a cancel and for a failure
// alike, and only one of them is the user's doing. The object must be made after it.
class CancelWatch : public WindowingPlatform {
public:
    CancelWatch() : inner_(GetWindowingPlatform()) { SetWindowingPlatform(this); }
    ~CancelWatch() { SetWindowingPlatform(&inner_ == &GetConsolePlatform() ? nullptr : &inner_); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    bool CancelKeyPressed() override {
        const bool pressed = inner_.CancelKeyPressed();
        seen_ = seen_ || pressed;
        return pressed;
    }
    int64_t NowSeconds() override { return inner_.NowSeconds(); }
    CursorHandle ShowWaitCursor() override { return inner_.ShowWaitCursor(); }
    void RestoreCursor(CursorHandle previous) override { inner_.RestoreCursor(previous); }
    void PumpTimerMessages() override { inner_.PumpTimerMessages(); }
    void OperationBegan() override { inner_.OperationBegan(); }
    void OperationEnded() override { inner_.OperationEnded(); }

    bool seen() const { return seen_; }

private:
    WindowingPlatform& inner_;
    bool seen_ = false;
};

// Explode keys each element's own transform and visibility, blended between samples, at the
// cache's size: the display options and the unit scale have nothing to act on. Taking them
// silently would promise a result the file does not have.
void RefuseDisplayOptions(const PlaybackCli& o) {
    const char* why = ": explode keys every element's blended transform at the cache's own size, so it has no effect";
    if (o.box) throw UsageError(std::string("--box") + why);
    if (o.noInterpolate) throw UsageError(std::string("--no-interpolate") + why);
    for (const auto& [name, value] : {std::pair{"--scale-from", &o.scaleFrom}, {"--scale-to", &o.scaleTo},
                                      {"--cache-units", &o.cacheUnits}, {"--scene-units", &o.sceneUnits}})
        if (!value->empty()) throw UsageError(std::string(name) + why);
}

// Explode carries transforms, not deformation: say so when an exploded element deforms (the
// deforming elements come first in a cache).
void WarnOfDeformation(tsCacheReader& reader, const ElementSet* selected) {
    const DeformIndex* deform = reader.deformIndex();
    if (!deform) return;
    int count = 0;
    for (int i = 0; i < deform->deformElementCount; ++i) count += !selected || selected->contains(i) ? 1 : 0;
    if (count == 0) return;
    std::cerr << "tscache: warning: " << count << (count == 1 ? " exploded element deforms" : " exploded elements deform")
              << "; explode keys transforms only, so the nodes keep their recorded shape (export --format pc2 or mdd"
                 " carries the deformation)\n";
}

int RunExplode(const ExplodeCli& cli) {
    RefuseDisplayOptions(cli.playback);
    std::string ext = std::filesystem::path(cli.out).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".glb" && ext != ".gltf") throw UsageError("--out " + cli.out + ": the scene must be a .glb or .gltf file");
    if (cli.start < 0) throw UsageError("--start must not be negative: glTF animation time begins at 0");
    RefuseToReplace(cli.out, cli.force);
    if (ext == ".gltf") RefuseToReplace(std::filesystem::path(cli.out).replace_extension(".bin"), cli.force);
    if (const std::string error = CreateOutputFolder(cli.out); !error.empty()) {
        std::cerr << "tscache: " << error << '\n';
        return kExitCacheError;
    }

    CancelWatch cancel;
    PlaybackSession session(cli.playback);
    tsCache_obj& obj = *session.object;
    tsCacheReader* reader = session.OpenReader(false);
    if (!reader) return kExitCacheError;
    const TimeValue tpf = session.scene.GetTicksPerFrame();
    // By default the range runs to where the last sample plays at speed 1.
    const double lengthFrames = std::ceil((double(reader->cacheEnd()) - double(reader->cacheStart())) / double(tpf));
    const double end = cli.end ? double(*cli.end)
                               : std::max(double(cli.start), double(cli.playback.playStart.value_or(0)) + lengthFrames);
    if (end < cli.start) throw UsageError("--end comes before --start");
    // The parameters clamp what they cannot hold, and the keys would then not cover the range.
    session.FrameToTicks(cli.start, "--start");
    session.FrameToTicks(end, cli.end ? "--end" : "the cache's last frame (pass --end)");

    ExplodeRequest req;
    req.start = cli.start * tpf;
    req.end = int(end) * tpf;
    req.step = ExplodeFramesToTicks(cli.step, tpf);
    req.kind = kKindNames.at(cli.kind);
    req.reduceKeys = !cli.noReduce;
    // Without reduction the reduce settings are those of the Explode button.
    req.reduceStep = cli.noReduce ? tpf : ExplodeFramesToTicks(cli.reduceStep, tpf);
    req.reduceThreshold = cli.noReduce ? 0.02f : cli.thresh;
    req.keepLastKeys = true;
    req.selectedOnly = !cli.selected.empty();
    req.quiet = true;
    if (req.selectedOnly) obj.elementSelection() = ElementSet(ParseElementList(cli.selected, reader->cacheNumNodes(), "--selected"));
    WarnOfDeformation(*reader, req.selectedOnly ? &obj.elementSelection() : nullptr);

    SourceNode source(session.scene.GetScene(), obj);
    req.sourceNode = source.get();
    // The object gives a node of its own the cache's library material when it first reads
    // the file; the reader was acquired above, before the node existed, so it is done here.
    if (std::shared_ptr<Mtl> mtl = reader->firstMaterial()) source.get()->SetMtl(std::move(mtl));
    if (!session.Build(req.start)) return ReportCacheError(*reader, false);

    std::vector<INode*> nodes;
    bool ok = false;
    {
        PhaseProgress bars(obj.progress());
        ok = ExplodeToObjects(obj, req, nodes);
    }
    if (!ok) {
        if (cancel.seen()) {
            std::cerr << "tscache: Operation cancelled. Nothing written\n";
            return kExitCacheError;
        }
        tsCacheReader failed(obj.cachePath());
        if (failed.hasFailed()) return ReportCacheError(failed, false);
        std::cerr << "tscache: " << cli.playback.file << ": no element to explode in that range\n";
        return kExitCacheError;
    }

    TimeValue movedEnd = req.end;
    const std::vector<TimeValue> times = ExplodeTimes(req.start, req.end, req.step, &movedEnd);
    tsgltf::ExportOptions options;
    options.sampleStep = std::max<TimeValue>(1, tpf / 4);
    options.staticTime = req.start;
    options.range = {req.start, movedEnd};
    options.animationName = "Explode";
    options.generator = "Tessel Cache tscache explode";
    options.visibilityAsScale = cli.visibility == "scale";
    // Ctrl-C while the scene is written cancels it like the explode itself: the old files stay.
    LongOperationGuard writing;
    writing.begin();
    options.beforeReplace = [&writing] { return writing.poll(); };
    const tsgltf::ExportResult written = tsgltf::SaveGltfScene(nodes, cli.out, options);
    writing.end();
    for (const std::string& w : written.warnings) std::cerr << "tscache: warning: " << w << '\n';
    if (written.cancelled) {
        std::cerr << "tscache: Operation cancelled. Nothing written\n";
        return kExitCacheError;
    }
    if (!written.ok) {
        std::cerr << "tscache: " << written.error << '\n';
        return kExitCacheError;
    }
    std::cerr << "exploded " << written.nodes << " elements over " << times.size() << " steps to " << cli.out << ": "
              << written.meshes << " meshes, ";
    if (written.materials > 0) std::cerr << written.materials << " materials, ";
    std::cerr << written.exactChannels << " exact and " << written.sampledChannels << " sampled transform tracks, "
              << written.visibilityChannels << " visibility tracks\n";
    if (cli.json)
        PrintJson({{"file", cli.out},
                   {"elements", written.nodes},
                   {"steps", times.size()},
                   {"meshes", written.meshes},
                   {"materials", written.materials},
                   {"exactTracks", written.exactChannels},
                   {"sampledTracks", written.sampledChannels},
                   {"visibilityTracks", written.visibilityChannels}});
    return kExitOk;
}

} // namespace

void AddExplodeCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("explode", "Explode a cache into one animated node per element, written as glTF 2.0");
    auto cli = std::make_shared<ExplodeCli>();
    AddPlaybackOptions(*cmd, cli->playback);
    cmd->add_option("--start", cli->start, "First scene frame keyed (default 0)")
        ->check(CLI::Range(-kFrameLimit, kFrameLimit));
    cmd->add_option("--end", cli->end, "Last scene frame keyed (default: where the last sample plays)")
        ->check(CLI::Range(-kFrameLimit, kFrameLimit));
    cmd->add_option("--step", cli->step, "Frames between keys")->check(FiniteRange(0.001, 999999));
    cmd->add_option("--kind", cli->kind, "objects (element meshes), boxes (bounding boxes) or points (no mesh)")
        ->check(CLI::IsMember({"objects", "boxes", "points"}));
    cmd->add_option("--selected", cli->selected, "Explode only these elements (0-based, comma separated)");
    cmd->add_flag("--no-reduce", cli->noReduce, "Keep a key at every step");
    cmd->add_option("--reduce-step", cli->reduceStep, "Frames between the times key reduction tests")
        ->check(FiniteRange(0.001, 999999));
    cmd->add_option("--thresh", cli->thresh, "Largest change key reduction may make (scene units, radians)")
        ->check(FiniteRange(0.001, 999999));
    cmd->add_option("--visibility", cli->visibility,
                    "extension (KHR_node_visibility) or scale (also scaled to 0 while hidden, on step keys, for "
                    "importers that ignore the extension)")
        ->check(CLI::IsMember({"extension", "scale"}));
    cmd->add_option("--out", cli->out, "Scene to write: .glb, or .gltf with a .bin beside it; missing folders are made")
        ->required();
    cmd->add_flag("--force", cli->force, "Replace existing files");
    cmd->add_flag("--json", cli->json, "Print what was written as JSON on stdout");
    cmd->callback([&run, cli] { run = [cli] { return RunExplode(*cli); }; });
}

} // namespace tscache
