// tscache record SCENE.gltf|SCENE.glb --out FILE.tsc [--start A] [--end B] [--step S]
// [--fps N] [--scene I] [--animation I] [--deform] [--topology] [--no-material]
// [--nodes PATTERN] [--force]:
// records a glTF scene's mesh nodes into a cache, as the Record button does in the host.
// --force replaces an existing cache and lets a run past the documented limits (a cache
// above 1 GB, more memory than the machine has); the format's own limits always hold.

#include "apps/gltf/gltf_scene.h"
#include "apps/tscache/commands.h"
#include "apps/tscache/progress_bar.h"
#include "cachefile/cache_names.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "plugin/cache_object.h"
#include "recording/deform_probe.h"
#include "recording/record_cache.h"
#include "ui/size_text.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace tscache {

using namespace TesselTools;

namespace {

std::wstring WidePath(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return FromUTF8Path(std::string(u8.begin(), u8.end()));
}

// The command line's message boxes: their texts are kept for the error report, and the
// replace question is answered by --force.
class ConsoleMessages : public MessageBoxes {
public:
    explicit ConsoleMessages(bool replace) : replace_(replace) {}
    void warning(const std::wstring& text, const std::wstring&) override { texts.push_back(text); }
    void error(const std::wstring& text, const std::wstring&) override { texts.push_back(text); }
    bool askYesNo(const std::wstring&, const std::wstring&) override {
        asked = true;
        return replace_;
    }

    std::vector<std::wstring> texts;
    bool asked = false;

private:
    bool replace_;
};

// The save prompt's dialog, filled in from --out. Shown again (after No to the replace
// question) it is cancelled, which ends the run.
class OutFileDialog : public CacheFileDialogs {
public:
    explicit OutFileDialog(std::filesystem::path out) : out_(std::move(out)) {}
    FileDialogAnswer showOpenDialog(const FileDialogRequest&) override { return {}; }
    FileDialogAnswer showSaveDialog(const FileDialogRequest&) override {
        if (shown_++) return {};
        FileDialogAnswer a;
        a.button = FileDialogAnswer::Button::Ok;
        a.folder = out_.parent_path();
        a.fileName = WidePath(out_.filename());
        return a;
    }

private:
    std::filesystem::path out_;
    int shown_ = 0;
};

// The file the save prompt settles on for out, as the script function names it: ".tsc" is
// added to a name that does not end in it ("shot.v2" records "shot.v2.tsc").
std::filesystem::path CacheFileFor(const std::filesystem::path& out) {
    return CacheFileForName(std::filesystem::absolute(out).lexically_normal());
}

// One bar per phase (analysis, writing), labelled after the phase's progress text.
class PhaseBars {
public:
    void update(const ProgressState& progress) {
        if (!progress.running()) return;
        std::string label = Utf8(progress.progressFormat());
        if (const size_t cut = label.find(" ("); cut != std::string::npos) label.resize(cut);
        if (!bar_ || label != label_) {
            bar_.reset();
            bar_ = std::make_unique<ProgressBar>(label);
            label_ = label;
        }
        bar_->update(uint64_t(progress.done()), uint64_t(progress.total()));
    }
    void finish() {
        if (bar_) bar_->finish();
        bar_.reset();
    }

private:
    std::unique_ptr<ProgressBar> bar_;
    std::string label_;
};

struct RecordCli {
    std::string scene, out, nodes = "*";
    std::optional<int> start, end;
    float step = 1.0f;
    int fps = 30;
    tsgltf::LoadOptions gltf;
    std::string deform; // off, on or auto; empty until the command line is read
    bool topology = false, noMaterial = false, force = false, json = false;
};

// The warning for a rigid recording of elements that change shape: their names and how
// far a vertex of each strays from the rigid shape, the worst first.
void WarnRigid(std::vector<std::pair<std::string, float>> found) {
    if (found.empty()) return;
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::cerr << "tscache: warning: " << found.size() << (found.size() == 1 ? " element changes" : " elements change")
              << " shape but is recorded rigid (pass --deform auto to store deformation where there is any):";
    const size_t shown = std::min<size_t>(found.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        std::cerr << (i ? ", " : " ") << found[i].first << " (off by up to " << JsonFloat(found[i].second).dump()
                  << " units)";
    if (found.size() > shown) std::cerr << " and " << found.size() - shown << " more";
    std::cerr << '\n';
}

nlohmann::ordered_json RecordJson(const RecordCli& cli, const RecordRequest& request, const RecordedCache& written) {
    nlohmann::ordered_json rigid = nlohmann::ordered_json::array();
    for (const auto& [name, deviation] : written.rigidDeforming)
        rigid.push_back({{"name", name}, {"deviation", JsonFloat(deviation)}});
    return {{"scene", cli.scene},     {"file", written.file.string()},  {"elements", written.elements},
            {"samples", written.samples}, {"start", request.start},     {"end", request.end},
            {"step", JsonFloat(request.step)}, {"fps", cli.fps},        {"deforming", written.deforming},
            {"fileSize", written.fileSize}, {"rigidDeforming", std::move(rigid)}};
}

int RunRecord(const RecordCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a file");
    const std::filesystem::path target = CacheFileFor(cli.out);
    if (std::filesystem::exists(target) && !cli.force)
        throw UsageError(target.string() + " already exists; pass --force to replace it");

    Interface ip;
    ip.SetFrameRate(cli.fps);
    SetCOREInterface(&ip);
    struct Restore {
        ~Restore() { SetCOREInterface(nullptr); }
    } restore;

    const tsgltf::LoadResult loaded = tsgltf::LoadGltfScene(cli.scene, ip.GetScene(), cli.gltf);
    for (const std::string& w : loaded.warnings)
        std::cerr << "tscache: " << cli.scene << ": warning: " << w << '\n';
    if (!loaded.ok) {
        // An index the file does not have is the user's to fix, like --nodes matching nothing.
        if (loaded.badOption) throw UsageError(cli.scene + ": " + loaded.error);
        std::cerr << "tscache: " << cli.scene << ": " << loaded.error << '\n';
        return kExitCacheError;
    }

    RecordRequest request;
    const std::wstring pattern = FromUTF8(cli.nodes);
    for (INode* node : ip.GetScene().Nodes())
        if (node->GetObjectRef() && MatchPattern(node->GetName(), pattern)) request.nodes.push_back(node);
    if (request.nodes.empty()) throw UsageError(cli.scene + " has no mesh node matching '" + cli.nodes + "'");

    // The scene's animation range in whole frames, widened to cover it.
    const double fps = double(cli.fps);
    const double start = cli.start ? *cli.start : std::floor(loaded.animationStart * fps + 1e-6);
    const double end = cli.end ? *cli.end : std::ceil(loaded.animationEnd * fps - 1e-6);
    // The parameters clamp what they cannot hold: the cache would cover another range than
    // the one reported.
    const TimeValue tpf = ip.GetTicksPerFrame();
    FrameTicks(start, tpf, cli.start ? "--start" : "the scene's first frame (pass --start)");
    FrameTicks(end, tpf, cli.end ? "--end" : "the scene's last frame (pass --end)");
    request.start = int(start);
    request.end = int(end);
    if (request.end < request.start)
        throw UsageError("the range ends (frame " + std::to_string(request.end) +
                         ") before it starts (frame " + std::to_string(request.start) + ")");
    request.step = cli.step;
    request.deform = cli.deform == "on";
    request.deformAuto = cli.deform == "auto";
    request.topology = cli.topology;
    request.material = !cli.noMaterial;
    request.out = target;
    request.force = cli.force;
    request.pastLimits = cli.force;

    RecordedCache written;
    const int status = RecordNodes(request, written);
    if (status != kExitOk) return status;

    if (!request.deformAuto) WarnRigid(written.rigidDeforming);
    if (cli.json) PrintJson(RecordJson(cli, request, written));
    std::cerr << "recorded " << cli.scene << " into " << written.file.string() << '\n'
              << "  elements   " << written.elements << '\n'
              << "  samples    " << written.samples << " (frames " << request.start << " to "
              << request.end << " every " << request.step << " at " << cli.fps << " fps)\n"
              << "  deforming  " << written.deforming << (written.deforming == 1 ? " element\n" : " elements\n")
              << "  file size  " << SizeTextUtf8(uint64_t(written.fileSize)) << '\n';
    return kExitOk;
}

} // namespace

namespace {

// The elements a rigid recording of request would flatten, with their deviation.
std::vector<std::pair<std::string, float>> ProbeDeformation(tsCache_obj& object, const RecordRequest& request,
                                                            const RecordRange& range) {
    const TimeValue tpf = GetCOREInterface()->GetTicksPerFrame();
    const std::vector<RecordElement> table =
        BuildElementTable(CollectRecordCandidates(object, request.nodes), range, request.topology, tpf);
    std::vector<std::pair<std::string, float>> found;
    const RecordTimeline timeline = MakeRecordTimeline(range, tpf);
    // A run the limits refuse is refused before it samples anything; so is its measurement.
    RecordLimits limits;
    limits.force = request.pastLimits;
    if (CheckRecordLimits(EstimateRecording(table, timeline, request.deformAuto), limits).limit != RecordLimit::None)
        return found;
    for (const ElementDeformation& d : MeasureDeformation(table, timeline))
        found.emplace_back(Utf8(table[d.row].node->GetName()), d.deviation);
    return found;
}

} // namespace

int RecordNodes(const RecordRequest& request, RecordedCache& written) {
    auto object = std::make_unique<tsCache_obj>();
    RecordSettings settings;
    settings.nodes = request.nodes;
    settings.range = {request.start, request.end, request.step};
    // Without deformation the run is measured first: auto stores it only where something
    // deforms, and a rigid run names what it flattens.
    std::vector<std::pair<std::string, float>> deforming;
    if (!request.deform) deforming = ProbeDeformation(*object, request, settings.range);
    settings.writeDeform = request.deform || (request.deformAuto && !deforming.empty());
    settings.writeTopology = request.topology;
    settings.saveMaterial = request.material;
    settings.clearNodeList = false;
    // The terminal stands in for the rollout, so write errors reach the messages below and
    // the run reports them in the program's words.
    object->setRolloutWindow(true);

    ConsoleMessages messages(request.force);
    OutFileDialog dialog(request.out);
    FolderHistory history;
    const CacheFilePrompts prompts{dialog, messages, history, request.out.parent_path()};

    PhaseBars bars;
    ProgressState& progress = object->progress();
    progress.SetRepaintHook([&] { bars.update(progress); });
    LimitRefusal refusal;
    RecordFrontEnd frontEnd{&messages, &prompts, RecordLimits{}, &refusal};
    frontEnd.limits.force = request.pastLimits;
    const bool ok = RecordCache(*object, settings, std::nullopt, false, frontEnd);
    progress.SetRepaintHook(nullptr);
    bars.finish();

    if (!ok && refusal.limit != RecordLimit::None) {
        std::cerr << "tscache: " << request.out.string() << ": " << Utf8(refusal.text)
                  << (refusal.forcible ? "; pass --force to record it anyway" : "") << '\n';
        return kExitCacheError;
    }
    if (!ok) {
        if (messages.asked && !request.force) {
            std::cerr << "tscache: " << request.out.string()
                      << " already exists; pass --force to replace it\n";
            return kExitUsage;
        }
        // A cancelled write is the one failure that shows no message.
        const std::wstring text =
            messages.texts.empty() ? CacheErrorText(kErrCancelled) : messages.texts.back();
        std::cerr << "tscache: " << request.out.string() << ": " << Utf8(text) << '\n';
        return kExitCacheError;
    }
    // The reader the object now plays: the finished cache is not parsed a second time.
    tsCacheReader* reader = object->reader();
    if (!reader || !reader->isLoaded()) {
        if (reader) return ReportCacheError(*reader, false);
        std::cerr << "tscache: " << request.out.string() << ": the cache did not open\n";
        return kExitCacheError;
    }
    const DeformIndex* deformation = reader->deformIndex();
    written.file = object->cachePath();
    written.elements = reader->cacheNumNodes();
    written.samples = reader->cacheNumSamples();
    written.deforming = deformation ? deformation->deformElementCount : 0;
    written.fileSize = reader->fileSize();
    if (!settings.writeDeform) written.rigidDeforming = std::move(deforming);
    return kExitOk;
}

void AddRecordCommand(CLI::App& app, Runner& run) {
    auto* cmd =
        app.add_subcommand("record", "Record the mesh nodes of a glTF scene (.gltf, .glb) into a cache");
    auto cli = std::make_shared<RecordCli>();
    cmd->add_option("SCENE", cli->scene, "glTF 2.0 scene (.gltf or .glb)")
        ->required()
        ->check(ExistingRegularFile);
    cmd->add_option("--out,-o", cli->out, "Cache file to write (.tsc)")->required();
    cmd->add_option("--start", cli->start, "First frame (default: the start of the scene's animation)")
        ->check(CLI::Range(-kFrameLimit, kFrameLimit));
    cmd->add_option("--end", cli->end, "Last frame (default: the end of the scene's animation)")
        ->check(CLI::Range(-kFrameLimit, kFrameLimit));
    cmd->add_option("--step", cli->step, "Frames between samples")->check(FiniteRange(0.001, 100000));
    cmd->add_option("--fps", cli->fps, "Scene frame rate (ticks per frame 4800/N)")
        ->check(CLI::Range(1, 4800));
    cmd->add_option("--scene", cli->gltf.scene,
                    "glTF scene to record, from 0")
        ->check(CLI::NonNegativeNumber)
        ->default_str("the file's default");
    cmd->add_option("--animation", cli->gltf.animation,
                    "glTF animation to play, from 0")
        ->check(CLI::NonNegativeNumber)
        ->default_str("all together");
    auto* deform = cmd->add_option("--deform", cli->deform,
                                   "Record the vertex positions of deforming meshes: --deform (or on), off, or auto "
                                   "(only when some element is found to deform); a word other than these after "
                                   "--deform is not its value")
                       ->expected(0, 1)
                       ->check(CLI::IsMember({"", "on", "off", "auto"}))
                       ->default_str("off");
    cmd->add_flag("--json", cli->json, "Print what was recorded as JSON on stdout");
    cmd->add_flag("--topology", cli->topology, "Start a new element where a mesh's faces change");
    cmd->add_flag("--no-material", cli->noMaterial, "Do not write the material library");
    cmd->add_option("--nodes", cli->nodes, "Record only nodes whose name matches (wildcards * and ?)");
    cmd->add_flag("--force", cli->force,
                  "Replace an existing cache file, and record past the size and memory limits");
    cmd->callback([&run, cli, deform] {
        // A bare --deform turns it on.
        if (cli->deform.empty()) cli->deform = deform->count() > 0 ? "on" : "off";
        run = [cli] { return RunRecord(*cli); };
    });
}

} // namespace tscache
