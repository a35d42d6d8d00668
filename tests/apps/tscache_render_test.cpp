// tscache render drawn for real through Mesa's offscreen OpenGL. Pictures are measured
// (lit pixels against the projected element boxes, the selection colour along the selected
// boxes' edges), never compared with stored images, which a driver update would break.

#include "host/gl/gl_window.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "host/storage/scene_file.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"
#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <memory>

using nlohmann::json;
using tstest::RunTscache;
using namespace TesselTools;

namespace {

const std::string kDebris = std::string(TS_EXAMPLES_DIR) + "/debris.tsc";
constexpr double kTpf = 160.0; // debris.tsc plays at its own 30 fps

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Picture ReadPng(const std::filesystem::path& path) {
    Picture p;
    int channels = 0;
    uint8_t* data = stbi_load(path.string().c_str(), &p.width, &p.height, &channels, 3);
    if (!data) return ADD_FAILURE() << "cannot read " << path, p;
    p.rgb.assign(data, data + size_t(p.width) * size_t(p.height) * 3);
    stbi_image_free(data);
    return p;
}

// The camera tscache render reports with --json, with its picture size.
ScreenMapping MappingOf(const json& j) {
    ViewCamera c;
    const json& cam = j.at("camera");
    c.perspective = cam.at("perspective").get<bool>();
    c.fovY = cam.at("fovY").get<float>();
    c.orthoHeight = cam.at("orthoHeight").get<float>();
    c.nearClip = cam.at("nearClip").get<float>();
    c.farClip = cam.at("farClip").get<float>();
    const std::vector<float> m = cam.at("worldToView").get<std::vector<float>>();
    for (int r = 0; r < 4; ++r) c.worldToView.SetRow(r, {m[size_t(r * 3)], m[size_t(r * 3 + 1)], m[size_t(r * 3 + 2)]});
    return ScreenMapping(c, j.at("width").get<int>(), j.at("height").get<int>());
}

// An element's box in world space (its corners and its visible edges, as corner index
// pairs), and whether the played mesh shows it.
struct WorldBox {
    std::vector<Point3> corners;
    std::vector<std::pair<size_t, size_t>> edges;
    bool shown = false;
};

// debris.tsc's element boxes at a frame, played in process the way tscache plays a FILE,
// under the node transform tm.
std::vector<WorldBox> ElementBoxes(double frame, const Matrix3& tm = Matrix3()) {
    Interface ip;
    SetCOREInterface(&ip);
    std::vector<WorldBox> out;
    {
        auto obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, std::filesystem::path(kDebris).wstring());
        const TimeValue t = TimeValue(std::lround(frame * kTpf));
        obj->UpdateMesh(t);
        tsCacheReader* reader = obj->reader();
        EXPECT_TRUE(reader && obj->meshValid());
        for (int i = 0; reader && i < reader->cacheNumNodes(); ++i) {
            Mesh box;
            EXPECT_TRUE(reader->elementBoxMesh(box, i, obj->playbackState()));
            WorldBox w;
            for (const Point3& p : box.verts) w.corners.push_back(p * tm);
            for (const Mesh::Edge& e : box.edges())
                if (e.visible) w.edges.push_back({e.v[0], e.v[1]});
            const MeshAssembly& a = obj->meshAssembly();
            w.shown = !a.hidden[i] && !a.removed[i];
            out.push_back(w);
        }
    }
    SetCOREInterface(nullptr);
    return out;
}

using Polygon = std::vector<std::pair<float, float>>;

// The convex hull of the box's corners on screen, counter-clockwise (y down), by the
// monotone chain.
Polygon ScreenHull(const ScreenMapping& map, const WorldBox& box) {
    Polygon pts;
    for (const Point3& c : box.corners) {
        Point3 s;
        EXPECT_TRUE(map.WorldToScreen(c, s));
        pts.push_back({s.x, s.y});
    }
    std::sort(pts.begin(), pts.end());
    auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    Polygon hull(16);
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    hull.resize(k - 1);
    return hull;
}

// The signed distance of (x, y) inside the hull: positive inside, negative outside (to the
// nearest edge line; exact enough for a margin of a pixel).
float Inside(const Polygon& hull, float x, float y) {
    float d = INFINITY;
    for (size_t i = 0; i < hull.size(); ++i) {
        const auto [ax, ay] = hull[i];
        const auto [bx, by] = hull[(i + 1) % hull.size()];
        const float len = std::hypot(bx - ax, by - ay);
        if (len > 0) d = std::min(d, ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / len);
    }
    return d;
}

// The distance from (x, y) to the segment from a to b on screen.
float ToSegment(const Point3& a, const Point3& b, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

// The distance from (x, y) to the nearest of the box's edges on screen.
float ToBoxEdges(const ScreenMapping& map, const WorldBox& box, float x, float y) {
    std::vector<Point3> s(box.corners.size());
    for (size_t k = 0; k < s.size(); ++k) map.WorldToScreen(box.corners[k], s[k]);
    float d = INFINITY;
    for (const auto& [a, b] : box.edges) d = std::min(d, ToSegment(s[a], s[b], x, y));
    return d;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!GLGraphicsWindow::CreateOffscreen(8, 8, why)) GTEST_SKIP() << "no OpenGL display can be made here: " << why;
    }
    // Renders and answers the --json report (null on failure, which the test sees).
    json Render(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        args.push_back("--json");
        const tstest::CliResult r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? json::parse(r.out) : json();
    }
    tsfixture::TempDir dir;
};

// A pixel the background does not show.
bool Lit(const Picture& p, int x, int y) {
    const uint8_t *c = p.at(x, y), *bg = p.at(0, 0);
    return std::abs(c[0] - bg[0]) > 2 || std::abs(c[1] - bg[1]) > 2 || std::abs(c[2] - bg[2]) > 2;
}

} // namespace

TEST_F(RenderTest, LitPixelsCoverTheShownElementsAndNothingElse) {
    // At frame 22 the landed bottom row is hidden in the cache, so its boxes must stay dark.
    // The scene case moves and turns the node, whose transform the picture must follow.
    Matrix3 moved = RotateZMatrix(0.6f);
    moved.SetTrans({30, -12, 5});
    struct Case {
        const char* what;
        std::string view;
        bool scene;
    };
    const Case cases[] = {{"persp", "persp", false}, {"top", "top", false}, {"front", "front", false},
                          {"scene node moved", "persp", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> input = {kDebris};
        if (c.scene) {
            Interface ip;
            ip.GetClassDirectory().Register(&GetCacheObjDesc());
            SetCOREInterface(&ip);
            auto obj = std::make_shared<tsCache_obj>();
            obj->params().SetValue(pb_fileName, 0, std::filesystem::path(kDebris).wstring());
            ip.GetScene().CreateNode(obj, L"Debris")->SetNodeTM(0, moved);
            ASSERT_TRUE(SaveScene(ip, (dir / "moved.tss").string()).ok);
            ip.GetScene().DeleteAllNodes();
            SetCOREInterface(nullptr);
            input = {"--scene", (dir / "moved.tss").string()};
        }
        const std::filesystem::path out = dir / "frame.png";
        std::vector<std::string> args = input;
        args.insert(args.end(), {"--frame", "22", "--size", "480x270", "--view", c.view, "--out", out.string()});
        const json report = Render(args);
        ASSERT_FALSE(report.is_null());
        const ScreenMapping map = MappingOf(report);
        const Picture pic = ReadPng(out);
        ASSERT_EQ(pic.width, 480);
        ASSERT_EQ(pic.height, 270);

        std::vector<Polygon> shown;
        int hidden = 0;
        for (const WorldBox& b : ElementBoxes(22, c.scene ? moved : Matrix3())) {
            if (b.shown) shown.push_back(ScreenHull(map, b));
            else ++hidden;
        }
        ASSERT_GT(hidden, 0);
        ASSERT_FALSE(shown.empty());
        // A pixel a pixel's width inside a shown box must be lit; one as far outside every
        // shown box must show the background.
        int inside = 0, insideLit = 0, outside = 0, outsideLit = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                float d = -INFINITY;
                for (const Polygon& h : shown) d = std::max(d, Inside(h, float(x) + 0.5f, float(y) + 0.5f));
                if (d > 1.0f) ++inside, insideLit += Lit(pic, x, y);
                if (d < -1.0f) ++outside, outsideLit += Lit(pic, x, y);
            }
        EXPECT_GT(inside, pic.width * pic.height / 100) << "the framing leaves the elements too small to measure";
        EXPECT_GE(insideLit, inside * 99 / 100) << insideLit << " of " << inside;
        EXPECT_LE(outsideLit, outside / 1000) << outsideLit << " of " << outside;
    }
}

TEST_F(RenderTest, SelectedElementBoxesShowInTheSelectionColour) {
    const Point3 selection = GetUIColor(COLOR_SELECTION);
    auto isSelectionColour = [&](const uint8_t* c) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(c[k]) - int(std::lround(selection[k] * 255.0f))) > 1) return false;
        return true;
    };
    // The wall before it breaks, and the landed row (hidden in the cache by then, its boxes
    // still drawn) among the bricks.
    const std::pair<const char*, int> cases[] = {{"persp", 0}, {"front", 0}, {"persp", 24}};
    for (const auto& [view, frame] : cases) {
        SCOPED_TRACE(view);
        const std::filesystem::path out = dir / "selected.png";
        const json report = Render({kDebris, "--frame", std::to_string(frame), "--view", view, "--size", "960x540",
                                    "--level", "elements", "--select", "2,5", "--out", out.string()});
        ASSERT_FALSE(report.is_null());
        const ScreenMapping map = MappingOf(report);
        const Picture pic = ReadPng(out);
        const std::vector<WorldBox> boxes = ElementBoxes(frame);
        // Every pixel in the selection colour lies on an edge of box 2 or 5, and each of the
        // two shows along a good length of its edges.
        int near2 = 0, near5 = 0, stray = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                if (!isSelectionColour(pic.at(x, y))) continue;
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                const bool on2 = ToBoxEdges(map, boxes[2], cx, cy) < 1.5f;
                const bool on5 = ToBoxEdges(map, boxes[5], cx, cy) < 1.5f;
                near2 += on2, near5 += on5, stray += !on2 && !on5;
            }
        EXPECT_GT(near2, 20);
        EXPECT_GT(near5, 20);
        EXPECT_EQ(stray, 0);
    }
}

TEST_F(RenderTest, EveryFrameOfTheRangeHasTheSameCamera) {
    // The camera frames the whole played range, whichever frames are drawn.
    json cameras[3];
    int k = 0;
    for (const std::vector<std::string>& frames :
         {std::vector<std::string>{"--frame", "0"}, {"--frame", "24"}, {"--frames", "0-24", "--step", "12"}}) {
        std::vector<std::string> args = {kDebris, "--size", "64x36", "--out", (dir / "f.png").string()};
        args.insert(args.end(), frames.begin(), frames.end());
        cameras[k++] = Render(args)["camera"];
    }
    EXPECT_EQ(cameras[0], cameras[1]);
    EXPECT_EQ(cameras[0], cameras[2]);
}

TEST(RenderErrors, MissingDriverAndBadSelectionsAreClear) {
    tsfixture::TempDir dir;
    const std::string out = (dir / "x.png").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"select away from the elements level", {"--select", "2"}, 2, "--select shows only with --level elements"},
        {"select past the elements", {"--level", "elements", "--select", "2,48"}, 2, "the cache has 48 elements"},
        {"select not a list", {"--level", "elements", "--select", "2;5"}, 2, "expects element indices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", kDebris, "--frame", "3", "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tstest::CliResult r = RunTscache(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // No EGL driver: the loader is pointed at a vendor list that does not exist.
    tstest::CliConditions noDriver;
    noDriver.runUnder = {"env", "__EGL_VENDOR_LIBRARY_FILENAMES=" + (dir / "none.json").string()};
    const tstest::CliResult r = RunTscache({"render", kDebris, "--frame", "3", "--out", out}, noDriver);
    if (r.status == 0) GTEST_SKIP() << "this EGL loader does not take its driver list from the environment";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot render"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GLAvailable() ? kGLDriverPackages : kGLPackages), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}
