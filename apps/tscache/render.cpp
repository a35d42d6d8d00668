// tscache render FILE|--scene SCENE.tss (--frame F | --frames A-B [--step S] | --sheet CxR
// [--frames A-B]) --out PNG [--size WxH] [--view persp|front|top|side] [--wire] [--level
// elements|gizmo] [--select LIST] [--icon] [--markers] [--json] [playback options]: pictures
// of what the cache object's Display draws, through the offscreen OpenGL window.

#include "apps/tscache/commands.h"
#include "apps/tscache/mesh_export.h"
#include "apps/tscache/playback_cli.h"
#include "apps/tscache/progress_bar.h"
#include "apps/tscache/render_image.h"
#include "apps/tscache/render_view.h"
#include "cachefile/long_operation.h"
#include "host/gl/gl_window.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tscache {

using namespace TesselTools;

namespace {

// The options as CLI11 fills them in. Texts such as size, sheet and frames stay unparsed here;
// PlanOf and FramesOf turn them into numbers and throw UsageError when they do not fit.
struct RenderCli {
    PlaybackCli playback;
    RenderShow show;
    // Optional rather than a number with a default, because frame 0 and negative frames are valid
    // requests. Whether it is set also decides later that the single picture takes the --out name
    // without a number.
    std::optional<double> frame;
    std::string frames, sheet, out, size = "1280x720", view = "persp";
    double step = 1.0;
    bool json = false;
};

// Limits each side of a single picture and of a whole sheet in pixels. At 8192 x 8192 x 3 bytes
// the largest picture still fits an int.
constexpr int kMaxSide = 8192;
// Contact sheets stay a picture one can open.
constexpr int kMaxSheetTiles = 400;
const Point3 kBackground{0.16f, 0.17f, 0.19f};

// The fourth conversion exists only to catch trailing text: "640x480" converts three items and
// passes, while "640x480p" converts four and is refused. The option name is a parameter because
// --sheet uses the same form for its columns and rows.
std::pair<int, int> ParseSize(const std::string& text, const char* option) {
    int w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
        w > kMaxSide || h > kMaxSide)
        throw UsageError(std::string(option) + " expects WxH from 1x1 to " + std::to_string(kMaxSide) + "x" +
                         std::to_string(kMaxSide) + ", got '" + text + "'");
    return {w, h};
}

// Any other text gives the perspective view. The IsMember check on --view keeps misspelled names
// from getting this far.
ViewKind ParseView(const std::string& v) {
    return v == "front" ? ViewKind::Front : v == "top" ? ViewKind::Top : v == "side" ? ViewKind::Side : ViewKind::Persp;
}

// A frame within 1e-6 of a whole number prints without decimals, so 12 gives "12" and 12.5 gives
// "12.50". The result uses only characters for which DrawLabel has glyphs.
std::string FrameLabel(double frame) {
    char text[32];
    std::snprintf(text, sizeof text, std::abs(frame - std::round(frame)) < 1e-6 ? "%.0f" : "%.2f", frame);
    return text;
}

// The frames to draw: one, a sequence, or a sheet's evenly spaced ones.
std::vector<double> FramesOf(const RenderCli& cli, int tiles, double cacheFirst, double cacheLast) {
    if (cli.frame) return {*cli.frame};
    // An empty --frames can only belong to a sheet here, since PlanOf refuses a command without
    // --frame, --frames and --sheet. The sheet then covers the whole cache.
    auto [first, last] = cli.frames.empty() ? std::pair{cacheFirst, cacheLast} : ParseFrameRange(cli.frames);
    std::vector<double> out;
    if (tiles > 0) {
        // Both ends of the range are included: five tiles over frames 0 to 100 show 0, 25, 50, 75
        // and 100. A single tile takes the first frame, which also avoids dividing by zero. --step
        // plays no part in a sheet.
        for (int i = 0; i < tiles; ++i) out.push_back(tiles > 1 ? first + (last - first) * i / (tiles - 1) : first);
        return out;
    }
    // The small addition keeps the last frame when the division lands just below a whole number:
    // 0.3 / 0.1 is slightly under 3 in doubles and would otherwise floor to 2.
    const double steps = std::floor((last - first) / cli.step + 1e-9);
    // Tested while the count is still a double, before the cast to long and before the list grows.
    if (steps >= kFrameLimit) throw UsageError("--frames " + cli.frames + " gives too many frames");
    // Each frame is computed from the start instead of adding step repeatedly, so rounding errors
    // do not build up over a long sequence.
    for (long k = 0; k <= long(steps); ++k) out.push_back(first + double(k) * cli.step);
    return out;
}

// Ends the progress bar before the message goes to stderr, and returns the exit status so that a
// caller can leave with a single return statement.
int Fail(ProgressBar& bar, const std::string& message) {
    bar.finish();
    std::cerr << "tscache: " << message << '\n';
    return kExitCacheError;
}

// The pictures asked for: their size, the sheet's grid (0 x 0 for none).
struct RenderPlan {
    int width = 0, height = 0, cols = 0, rows = 0;
};

// Checks the option combinations and sizes before RunRender opens a cache or a window, so a wrong
// command line is answered without that work.
RenderPlan PlanOf(const RenderCli& cli) {
    if (cli.out.empty()) throw UsageError("--out must name a PNG file");
    if (cli.frame && (!cli.frames.empty() || !cli.sheet.empty()))
        throw UsageError("--frame goes alone; --frames and --sheet choose several frames");
    if (!cli.frame && cli.frames.empty() && cli.sheet.empty()) throw UsageError("give --frame, --frames or --sheet");
    RenderPlan plan;
    std::tie(plan.width, plan.height) = ParseSize(cli.size, "--size");
    if (!cli.sheet.empty()) {
        std::tie(plan.cols, plan.rows) = ParseSize(cli.sheet, "--sheet");
        // ParseSize has already held both factors to 8192, so this product cannot overflow an int.
        if (plan.cols * plan.rows > kMaxSheetTiles)
            throw UsageError("--sheet has at most " + std::to_string(kMaxSheetTiles) + " frames");
        // The limit applies to the finished sheet: 10x8 tiles at 1280x720 would be 12800 pixels
        // wide and are refused, while 6x11 tiles make 7680 x 7920 and pass.
        if (int64_t(plan.cols) * plan.width > kMaxSide || int64_t(plan.rows) * plan.height > kMaxSide)
            throw UsageError("--sheet " + cli.sheet + " at --size " + cli.size + " is wider or taller than " +
                             std::to_string(kMaxSide) + " pixels; give a smaller --size");
    }
    return plan;
}

// Draws frames through the object's Display, as a viewport of the host would.
struct Renderer {
    // The references point at objects that RunRender owns, so a Renderer must not outlive that
    // call.
    PlaybackSession& session;
    INode& node;
    GLGraphicsWindow& gw;
    ViewExp& vpt;
    // The same limits go to DisplayBounds, so the camera is fitted to what is drawn in this mode.
    DWORD limits;

    // One frame into image; false when the cache could not be played or the picture read.
    bool Frame(TimeValue t, Image& image) {
        // All drawing happens inside the callback given to Build, between clearing the window and
        // endFrame, so each picture starts from the plain background and not from the frame before
        // it.
        const bool built = session.Build(t, [&] {
            gw.clearScreen(kBackground);
            gw.setRndLimits(limits);
            session.object->Display(t, &node, &vpt, 0);
            gw.endFrame();
        });
        image.width = gw.getWinSizeX(), image.height = gw.getWinSizeY();
        // The pixels are read only after a successful build. A false result does not say which of
        // the two failed; WritePictures asks the reader for its error code to tell them apart.
        return built && gw.ReadPixels(image.rgb);
    }
};

// Both fovY and orthoHeight are written whatever the perspective flag says, so the JSON has the
// same keys for every --view.
nlohmann::ordered_json CameraJson(const ViewCamera& c) {
    return {{"perspective", c.perspective}, {"fovY", JsonFloat(c.fovY)},   {"orthoHeight", JsonFloat(c.orthoHeight)},
            {"nearClip", JsonFloat(c.nearClip)}, {"farClip", JsonFloat(c.farClip)}, {"worldToView", ToJson(c.worldToView)}};
}

// Draws every frame and writes the pictures, all or none.
int WritePictures(const RenderCli& cli, const RenderPlan& plan, Renderer& renderer, const std::vector<double>& frames,
                  const std::vector<TimeValue>& times, tsCacheReader& reader, std::vector<std::string>& written) {
    ProgressBar bar("Rendering " + std::to_string(frames.size()) + " frames");
    LongOperationGuard guard;
    guard.begin();
    // Collects the staged pictures until the commit at the end. Every early return below leaves
    // before that commit, which is what the "Nothing written" message relies on.
    FileReplacement files;
    std::string error;
    const int cols = plan.cols;
    Image sheet;
    if (cols > 0)
        sheet = {cols * plan.width, plan.rows * plan.height,
                 std::vector<uint8_t>(size_t(cols * plan.width) * size_t(plan.rows * plan.height) * 3)};
    // Labels grow with the tile: a height of 720 gives scale 6, so a digit is 18 x 30 pixels.
    // Tiles lower than 120 pixels would give 0 and are raised to 1.
    const int labelScale = std::max(1, plan.height / 120);
    for (size_t k = 0; k < frames.size(); ++k) {
        Image image;
        if (!renderer.Frame(times[k], image)) {
            // An error held by the reader explains the failure better than the general OpenGL
            // message, so it is tested first. The comma operator ends the bar before the error is
            // reported.
            if (reader.errorCode() != 0) return bar.finish(), ReportCacheError(reader, false);
            return Fail(bar, "OpenGL could not read the picture back");
        }
        if (cols > 0) {
            // Tiles fill the sheet row by row. With 4 columns of 1280x720 tiles, k = 5 lands in
            // the second column of the second row, at x = 1280 and y = 720.
            const int x = int(k % size_t(cols)) * plan.width, y = int(k / size_t(cols)) * plan.height;
            Blit(sheet, image, x, y);
            DrawLabel(sheet, FrameLabel(frames[k]), x + labelScale * 2, y + labelScale * 2, labelScale);
        } else {
            // A sequence is numbered by its frame, not by its position in the list: frames 10, 12
            // and 14 pass 10, 12 and 14 to NumberedPath.
            const std::filesystem::path target = cli.frame ? std::filesystem::path(cli.out)
                                                           : NumberedPath(cli.out, int(std::lround(frames[k])));
            StagedFile* file = files.stage(target);
            if (!file) return Fail(bar, files.errorText());
            // WritePng fills error when it fails itself. If error is still empty, complete() was
            // the step that failed and the text comes from files.
            if (!WritePng(image, *file, error) || !file->complete()) return Fail(bar, error.empty() ? files.errorText() : error);
            written.push_back(target.string());
        }
        bar.update(uint64_t(k + 1), uint64_t(frames.size()));
        // Cancellation is noticed once a frame, after the picture is finished.
        if (!guard.poll()) return Fail(bar, "Operation cancelled. Nothing written");
    }
    // The sheet is encoded only once all its tiles are in place, so it needs just one staged file.
    if (cols > 0) {
        StagedFile* file = files.stage(cli.out);
        if (!file) return Fail(bar, files.errorText());
        if (!WritePng(sheet, *file, error) || !file->complete()) return Fail(bar, error.empty() ? files.errorText() : error);
        written.push_back(cli.out);
    }
    bar.finish();
    // The guard is polled during the commit as well, so cancelling still works at this stage;
    // cancelled() then separates that case from a file error.
    if (!files.commit([&guard] { return guard.poll(); }))
        return Fail(bar, files.cancelled() ? "Operation cancelled. Nothing written" : files.errorText());
    return kExitOk;
}

int RunRender(const RenderCli& cli) {
    const RenderPlan plan = PlanOf(cli);
    PlaybackSession session(cli.playback);
    tsCacheReader* reader = session.OpenReader(cli.json);
    if (!reader) return kExitCacheError;
    // A double, so that a cache starting or ending between two frames keeps its fraction when
    // ticks are divided into frames.
    const double tpf = double(session.scene.GetTicksPerFrame());
    const std::vector<double> frames =
        FramesOf(cli, plan.cols * plan.rows, reader->cacheStart() / tpf, reader->cacheEnd() / tpf);
    std::vector<TimeValue> times;
    for (double f : frames) times.push_back(session.FrameToTicks(f, cli.frame ? "--frame" : "--frames"));
    INode& node = PrepareDisplay(session, *reader, cli.show);

    std::string error;
    // The window has the size of one picture, also for a sheet, whose tiles are drawn one after
    // another and copied together in memory.
    std::unique_ptr<GLGraphicsWindow> gw = GLGraphicsWindow::CreateOffscreen(plan.width, plan.height, error);
    if (!gw) {
        std::cerr << "tscache: cannot render: " << error << '\n';
        return kExitCacheError;
    }
    const DWORD limits = RenderLimits(cli.show);
    // The iterators are dereferenced below, so times must hold at least one entry.
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    Box3 bounds;
    if (!DisplayBounds(session, node, FramingTimes(*session.object, *reader, *first, *last), limits, cli.show, bounds))
        return ReportCacheError(*reader, cli.json);
    // The camera is set once, from a box covering all the framing times, so it stays still through
    // a sequence or sheet. The aspect ratio is that of one tile.
    gw->setCamera(FrameBox(bounds, ParseView(cli.view), float(plan.width) / float(plan.height)));
    ViewExp vpt(plan.width, plan.height);
    vpt.setGW(gw.get());
    Renderer renderer{session, node, *gw, vpt, limits};
    std::vector<std::string> written;
    if (const int status = WritePictures(cli, plan, renderer, frames, times, *reader, written); status != kExitOk)
        return status;
    // This goes to stderr so that stdout carries nothing but the JSON. Reading written.front()
    // relies on WritePictures having recorded a file whenever it returns kExitOk.
    std::cerr << "wrote " << written.front() << (written.size() > 1 ? " to " + written.back() : "") << '\n';
    if (cli.json)
        PrintJson({{"files", written}, {"frames", frames}, {"width", plan.width}, {"height", plan.height},
                   {"camera", CameraJson(gw->getCamera())}});
    return kExitOk;
}

} // namespace

// CLI11 writes into the fields while parsing, and the command runs later through run. The shared
// pointer captured by both lambdas keeps the options alive until then.
void AddRenderCommand(CLI::App& app, Runner& run) {
    auto* cmd = app.add_subcommand("render", "Draw the object's display of the played cache offscreen into PNG pictures");
    auto cli = std::make_shared<RenderCli>();
    AddPlaybackOptions(*cmd, cli->playback, true);
    cmd->add_option("--frame", cli->frame, "The frame to draw")->check(FiniteRange(-kFrameLimit, kFrameLimit));
    cmd->add_option("--frames", cli->frames, "Frame range A-B: a numbered sequence, or the sheet's range");
    // The lower bound keeps FramesOf from dividing by zero or stepping backwards.
    cmd->add_option("--step", cli->step, "Frames between pictures of a sequence")->check(FiniteRange(0.001, kFrameLimit));
    cmd->add_option("--sheet", cli->sheet, "COLSxROWS: one contact sheet of evenly spaced frames");
    cmd->add_option("--out", cli->out, "Output PNG; a sequence numbers it before the extension")->required();
    cmd->add_option("--size", cli->size, "Picture size WxH (each frame of a sheet)");
    cmd->add_option("--view", cli->view, "persp, front, top or side")->check(CLI::IsMember({"persp", "front", "top", "side"}));
    cmd->add_flag("--wire", cli->show.wire, "Draw the edges only");
    cmd->add_option("--level", cli->show.level, "Sub-object level: elements (their boxes) or gizmo")
        ->check(CLI::IsMember({"elements", "gizmo"}));
    cmd->add_option("--select", cli->show.select, "Elements shown selected at --level elements (0-based, comma separated)");
    cmd->add_flag("--icon", cli->show.icon, "Draw the object's icon too (sized to the cache when its size is 0)");
    cmd->add_flag("--markers", cli->show.markers, "Show hidden elements as crosses instead of deleting them");
    cmd->add_flag("--json", cli->json, "Print the files written and the camera as JSON on stdout");
    cmd->callback([&run, cli] { run = [cli] { return RunRender(*cli); }; });
}

} // namespace tscache
