// tscache render FILE|--scene SCENE.tss (--frame F | --frames A-B [--step S] | --sheet CxR
// [--frames A-B]) --out PNG [--size WxH] [--view persp|front|top|side] [--wire] [playback
// options]: pictures of the played cache through the offscreen OpenGL window.

#include "apps/tscache/commands.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/progress_bar.h"
#include "apps/tscache/render_image.h"
#include "cachefile/long_operation.h"
#include "host/gl/gl_window.h"

#include <cmath>
#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

struct RenderCli {
    PlaybackCli playback;
    std::optional<double> frame;
    std::string frames, sheet, out, size = "1280x720", view = "persp";
    double step = 1.0;
    bool wire = false;
};

constexpr int kMaxSide = 8192;
// Framing builds the mesh at the cache's samples; past this many it takes evenly spaced ones.
constexpr int kFramingSamples = 256;
// Contact sheets stay a picture one can open.
constexpr int kMaxSheetTiles = 400;
const Point3 kBackground{0.16f, 0.17f, 0.19f};

std::pair<int, int> ParseSize(const std::string& text, const char* option) {
    int w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
        w > kMaxSide || h > kMaxSide)
        throw UsageError(std::string(option) + " expects WxH from 1x1 to " + std::to_string(kMaxSide) + "x" +
                         std::to_string(kMaxSide) + ", got '" + text + "'");
    return {w, h};
}

ViewKind ParseView(const std::string& v) {
    return v == "front" ? ViewKind::Front : v == "top" ? ViewKind::Top : v == "side" ? ViewKind::Side : ViewKind::Persp;
}

// Materials by ID: the cache's library where it has one, else a palette that tells IDs apart.
std::vector<Material> CacheMaterials(const tsCacheReader& reader) {
    const std::shared_ptr<Mtl> lib = reader.firstMaterial();
    std::vector<Material> m = DisplayMaterials(lib.get(), {0.7f, 0.7f, 0.7f});
    if (!m.empty()) return m;
    const Point3 palette[] = {{0.80f, 0.62f, 0.35f}, {0.40f, 0.62f, 0.85f}, {0.55f, 0.78f, 0.45f},
                              {0.85f, 0.45f, 0.45f}, {0.70f, 0.55f, 0.85f}, {0.85f, 0.80f, 0.40f},
                              {0.40f, 0.80f, 0.78f}, {0.75f, 0.75f, 0.75f}};
    for (const Point3& c : palette) m.push_back(SolidMaterial(c));
    return m;
}

// The box of the played mesh over the cache's samples, so that every frame of a sequence
// has the same camera and motion shows.
bool CacheBounds(PlaybackSession& session, const tsCacheReader& reader, Box3& box) {
    const int n = std::max(reader.cacheNumSamples(), 1);
    const int takes = std::min(n, kFramingSamples);
    for (int i = 0; i < takes; ++i) {
        const int k = takes > 1 ? int(int64_t(i) * (n - 1) / (takes - 1)) : 0;
        const int64_t t = int64_t(reader.cacheStart()) + int64_t(k) * reader.cacheStepSize();
        if (!session.Build(TimeValue(std::clamp<int64_t>(t, INT32_MIN / 2, INT32_MAX / 2)))) return false;
        if (session.object->mesh.getNumVerts() > 0) box += session.object->mesh.getBoundingBox();
    }
    return true;
}

struct Renderer {
    PlaybackSession& session;
    GLGraphicsWindow& gw;
    std::vector<Material> materials;
    bool wire;

    // One frame into image; false when the cache could not be played.
    bool Frame(TimeValue t, Image& image) {
        if (!session.Build(t)) return false;
        gw.clearScreen(kBackground);
        gw.setTransform(Matrix3());
        gw.setRndLimits(GW_Z_BUFFER | GW_ILLUM | (wire ? GW_WIREFRAME : 0));
        gw.setColor(LINE_COLOR, {0.85f, 0.85f, 0.85f});
        gw.renderMesh(session.object->mesh, materials.data(), int(materials.size()));
        gw.endFrame();
        image.width = gw.getWinSizeX(), image.height = gw.getWinSizeY();
        return gw.ReadPixels(image.rgb);
    }
};

std::string FrameLabel(double frame) {
    char text[32];
    std::snprintf(text, sizeof text, std::abs(frame - std::round(frame)) < 1e-6 ? "%.0f" : "%.2f", frame);
    return text;
}

// The frames to draw: one, a sequence, or a sheet's evenly spaced ones.
std::vector<double> FramesOf(const RenderCli& cli, int tiles, double cacheFirst, double cacheLast) {
    if (cli.frame) return {*cli.frame};
    auto [first, last] = cli.frames.empty() ? std::pair{cacheFirst, cacheLast} : ParseFrameRange(cli.frames);
    std::vector<double> out;
    if (tiles > 0) {
        for (int i = 0; i < tiles; ++i) out.push_back(tiles > 1 ? first + (last - first) * i / (tiles - 1) : first);
        return out;
    }
    const double steps = std::floor((last - first) / cli.step + 1e-9);
    if (steps >= kFrameLimit) throw UsageError("--frames " + cli.frames + " gives too many frames");
    for (long k = 0; k <= long(steps); ++k) out.push_back(first + double(k) * cli.step);
    return out;
}

int Fail(ProgressBar& bar, const std::string& message) {
    bar.finish();
    std::cerr << "tscache: " << message << '\n';
    return kExitCacheError;
}

int RunRender(const RenderCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a PNG file");
    if (cli.frame && (!cli.frames.empty() || !cli.sheet.empty()))
        throw UsageError("--frame goes alone; --frames and --sheet choose several frames");
    if (!cli.frame && cli.frames.empty() && cli.sheet.empty()) throw UsageError("give --frame, --frames or --sheet");
    const auto [width, height] = ParseSize(cli.size, "--size");
    int cols = 0, rows = 0;
    if (!cli.sheet.empty()) {
        std::tie(cols, rows) = ParseSize(cli.sheet, "--sheet");
        if (cols * rows > kMaxSheetTiles) throw UsageError("--sheet has at most " + std::to_string(kMaxSheetTiles) + " frames");
        if (int64_t(cols) * width > kMaxSide || int64_t(rows) * height > kMaxSide)
            throw UsageError("--sheet " + cli.sheet + " at --size " + cli.size + " is wider or taller than " +
                             std::to_string(kMaxSide) + " pixels; give a smaller --size");
    }
    PlaybackSession session(cli.playback);
    tsCacheReader* reader = session.OpenReader(false);
    if (!reader) return kExitCacheError;
    const double tpf = double(session.scene.GetTicksPerFrame());
    const std::vector<double> frames =
        FramesOf(cli, cols * rows, reader->cacheStart() / tpf, reader->cacheEnd() / tpf);
    std::vector<TimeValue> times;
    for (double f : frames) times.push_back(session.FrameToTicks(f, cli.frame ? "--frame" : "--frames"));

    std::string error;
    std::unique_ptr<GLGraphicsWindow> gw = GLGraphicsWindow::CreateOffscreen(width, height, error);
    if (!gw) {
        std::cerr << "tscache: cannot render: " << error << '\n';
        return kExitCacheError;
    }
    Box3 bounds;
    if (!CacheBounds(session, *reader, bounds)) return ReportCacheError(*reader, false);
    gw->setCamera(FrameBox(bounds, ParseView(cli.view), float(width) / float(height)));
    Renderer renderer{session, *gw, CacheMaterials(*reader), cli.wire};

    ProgressBar bar("Rendering " + std::to_string(frames.size()) + " frames");
    LongOperationGuard guard;
    guard.begin();
    FileReplacement files;
    Image sheet;
    if (cols > 0) sheet = {cols * width, rows * height, std::vector<uint8_t>(size_t(cols * width) * size_t(rows * height) * 3)};
    const int labelScale = std::max(1, height / 120);
    for (size_t k = 0; k < frames.size(); ++k) {
        Image image;
        if (!renderer.Frame(times[k], image)) {
            if (reader->errorCode() != 0) return bar.finish(), ReportCacheError(*reader, false);
            return Fail(bar, "OpenGL could not read the picture back");
        }
        if (cols > 0) {
            const int x = int(k % size_t(cols)) * width, y = int(k / size_t(cols)) * height;
            Blit(sheet, image, x, y);
            DrawLabel(sheet, FrameLabel(frames[k]), x + labelScale * 2, y + labelScale * 2, labelScale);
        } else {
            const std::filesystem::path target = cli.frame ? std::filesystem::path(cli.out)
                                                           : NumberedPath(cli.out, int(std::lround(frames[k])));
            StagedFile* file = files.stage(target);
            if (!file) return Fail(bar, files.errorText());
            if (!WritePng(image, *file, error) || !file->complete()) return Fail(bar, error.empty() ? files.errorText() : error);
        }
        bar.update(uint64_t(k + 1), uint64_t(frames.size()));
        if (!guard.poll()) return Fail(bar, "Operation cancelled. Nothing written");
    }
    if (cols > 0) {
        StagedFile* file = files.stage(cli.out);
        if (!file) return Fail(bar, files.errorText());
        if (!WritePng(sheet, *file, error) || !file->complete()) return Fail(bar, error.empty() ? files.errorText() : error);
    }
    bar.finish();
    if (!files.commit([&guard] { return guard.poll(); }))
        return Fail(bar, files.cancelled() ? "Operation cancelled. Nothing written" : files.errorText());
    std::cerr << "wrote " << (cols > 0 || cli.frame ? cli.out : NumberedPath(cli.out, int(std::lround(frames[0]))).string())
              << (cols == 0 && frames.size() > 1 ? " ..." : "") << '\n';
    return kExitOk;
}

} // namespace

void AddRenderCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("render", "Draw the played cache offscreen into PNG pictures");
    auto cli = std::make_shared<RenderCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    cmd->add_option("--frame", cli->frame, "The frame to draw")->check(FiniteRange(-kFrameLimit, kFrameLimit));
    cmd->add_option("--frames", cli->frames, "Frame range A-B: a numbered sequence, or the sheet's range");
    cmd->add_option("--step", cli->step, "Frames between pictures of a sequence")->check(FiniteRange(0.001, kFrameLimit));
    cmd->add_option("--sheet", cli->sheet, "COLSxROWS: one contact sheet of evenly spaced frames");
    cmd->add_option("--out", cli->out, "Output PNG; a sequence numbers it before the extension")->required();
    cmd->add_option("--size", cli->size, "Picture size WxH (each frame of a sheet)");
    cmd->add_option("--view", cli->view, "persp, front, top or side")->check(CLI::IsMember({"persp", "front", "top", "side"}));
    cmd->add_flag("--wire", cli->wire, "Draw the edges only");
    cmd->callback([&run, cli] { run = [cli] { return RunRender(*cli); }; });
}

} // namespace tscache
