// Explode to glTF: the glTF writer on hand-made key tracks, and tscache explode as a user
// runs it. Every scene written is checked with the Khronos glTF validator and read back
// with tinygltf; its animation is evaluated the way glTF defines it (code of this test,
// not the writer's) and compared with the controllers, or with what tscache eval plays.

#include "apps/gltf/gltf_export.h"
#include "apps/gltf/tiny_gltf_include.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/material.h"
#include "host/scene/helper.h"
#include "host/scene/scene.h"
#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using tstest::RunTscache;

namespace {

// Validation --------------------------------------------------------------------------------

// Runs a program found on PATH and captures its stdout; status 127 when it cannot start.
tstest::CliResult RunProgram(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]), close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    tstest::CliResult r;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Why the validator cannot run here, or empty when it can.
std::string ValidatorMissing() {
    if (RunProgram({"node", "--version"}).status != 0) return "node is not installed";
    if (!std::filesystem::exists(std::filesystem::path(TS_GLTF_VALIDATOR_DIR) / "package.json"))
        return "gltf-validator is not installed (scripts/install-deps.sh installs it)";
    return {};
}

// Skips the test where the validator is missing; in CI, where the set-up script has run,
// a missing validator fails instead.
#define REQUIRE_VALIDATOR()                                                                            \
    do {                                                                                               \
        const std::string missing = ValidatorMissing();                                                \
        if (!missing.empty()) {                                                                        \
            if (std::getenv("CI")) FAIL() << missing;                                                  \
            GTEST_SKIP() << missing;                                                                   \
        }                                                                                              \
    } while (0)

// Expects a file the validator finds no error or warning in.
void ExpectValid(const std::filesystem::path& file) {
    const auto r = RunProgram({"node", TS_VALIDATE_SCRIPT, TS_GLTF_VALIDATOR_DIR, file.string()});
    ASSERT_EQ(r.status, 0) << "the validator did not run on " << file;
    const json report = json::parse(r.out);
    EXPECT_EQ(report["errors"], 0) << report["messages"].dump(1);
    EXPECT_EQ(report["warnings"], 0) << report["messages"].dump(1);
}

// Reading a glTF back ---------------------------------------------------------------------------

// A sampler as glTF defines its value over time.
struct Track {
    std::string interpolation;
    std::vector<float> times, values;
    int width = 0;
    bool rotation = false;

    std::vector<double> at(double t) const {
        const size_t w = size_t(width), n = times.size();
        const bool cubic = interpolation == "CUBICSPLINE";
        auto value = [&](size_t k, size_t c) { return double(values[(cubic ? 3 * k + 1 : k) * w + c]); };
        std::vector<double> out(w);
        size_t k = 0;
        if (t <= times.front() || t >= times.back()) {
            k = t <= times.front() ? 0 : n - 1;
            for (size_t c = 0; c < w; ++c) out[c] = value(k, c);
            return out;
        }
        while (times[k + 1] <= t) ++k;
        const double td = double(times[k + 1]) - double(times[k]), s = (t - times[k]) / td;
        if (interpolation == "STEP") {
            for (size_t c = 0; c < w; ++c) out[c] = value(k, c);
        } else if (cubic) {
            const double s2 = s * s, s3 = s2 * s;
            for (size_t c = 0; c < w; ++c) {
                const double b = values[(3 * k + 2) * w + c], a = values[(3 * (k + 1)) * w + c];
                out[c] = (2 * s3 - 3 * s2 + 1) * value(k, c) + td * (s3 - 2 * s2 + s) * b +
                         (-2 * s3 + 3 * s2) * value(k + 1, c) + td * (s3 - s2) * a;
            }
        } else if (rotation) {
            double dot = 0, sign = 1;
            for (size_t c = 0; c < 4; ++c) dot += value(k, c) * value(k + 1, c);
            if (dot < 0) dot = -dot, sign = -1;
            double wa = 1 - s, wb = s;
            if (dot < 1 - 1e-12) {
                const double angle = std::acos(std::min(dot, 1.0));
                wa = std::sin((1 - s) * angle) / std::sin(angle), wb = std::sin(s * angle) / std::sin(angle);
            }
            for (size_t c = 0; c < 4; ++c) out[c] = wa * value(k, c) + wb * sign * value(k + 1, c);
        } else {
            for (size_t c = 0; c < w; ++c) out[c] = value(k, c) + (value(k + 1, c) - value(k, c)) * s;
        }
        return out;
    }
};

struct Trs {
    std::array<double, 3> t{0, 0, 0};
    std::array<double, 4> q{0, 0, 0, 1};
    std::array<double, 3> s{1, 1, 1};
};

double Seconds(TimeValue t) { return double(float(double(t) / 4800.0)); }

class GltfScene {
public:
    explicit GltfScene(const std::filesystem::path& path) {
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        // tinygltf drops the pointer channels (it wants a node on every channel) but keeps
        // their samplers; those channels are read from the JSON itself.
        const bool glb = path.extension() == ".glb";
        loaded = glb ? loader.LoadBinaryFromFile(&model, &err, &warn, path.string())
                     : loader.LoadASCIIFromFile(&model, &err, &warn, path.string());
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (glb) {
            uint32_t length = 0;
            std::memcpy(&length, bytes.data() + 12, 4);
            bytes = bytes.substr(20, length);
        }
        raw = json::parse(bytes);
    }

    int node(const std::string& name) const {
        for (size_t i = 0; i < model.nodes.size(); ++i)
            if (model.nodes[i].name == name) return int(i);
        return -1;
    }

    std::vector<float> floats(int accessor) const {
        const tinygltf::Accessor& a = model.accessors[size_t(accessor)];
        const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
        const unsigned char* p = model.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
        const size_t n = a.count * size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
        std::vector<float> out(n);
        for (size_t i = 0; i < n; ++i) {
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) std::memcpy(&out[i], p + 4 * i, 4);
            else out[i] = float(p[i]); // unsigned byte
        }
        return out;
    }

    Track track(int sampler) const {
        const tinygltf::AnimationSampler& s = model.animations.at(0).samplers.at(size_t(sampler));
        Track t{s.interpolation.empty() ? "LINEAR" : s.interpolation, floats(s.input), floats(s.output),
                tinygltf::GetNumComponentsInType(uint32_t(model.accessors[size_t(s.output)].type))};
        return t;
    }

    // The sampler animating a node's path ("translation", "rotation", "scale"), or -1.
    int sampler(int nodeIndex, const std::string& path) const {
        if (model.animations.empty()) return -1;
        for (const auto& c : model.animations[0].channels)
            if (c.target_node == nodeIndex && c.target_path == path) return c.sampler;
        return -1;
    }
    // The sampler of the pointer channel animating a node's visibility, or -1.
    int visibilitySampler(int nodeIndex) const {
        const std::string pointer = "/nodes/" + std::to_string(nodeIndex) + "/extensions/KHR_node_visibility/visible";
        for (const auto& c : raw["animations"][0]["channels"])
            if (c["target"]["path"] == "pointer" && c["target"]["extensions"]["KHR_animation_pointer"]["pointer"] == pointer)
                return c["sampler"].get<int>();
        return -1;
    }

    Trs trs(int nodeIndex, TimeValue t) const {
        const tinygltf::Node& n = model.nodes[size_t(nodeIndex)];
        Trs r;
        if (!n.translation.empty()) std::copy(n.translation.begin(), n.translation.end(), r.t.begin());
        if (!n.rotation.empty()) std::copy(n.rotation.begin(), n.rotation.end(), r.q.begin());
        if (!n.scale.empty()) std::copy(n.scale.begin(), n.scale.end(), r.s.begin());
        auto animate = [&](const char* path, auto& part, bool rotation) {
            const int s = sampler(nodeIndex, path);
            if (s < 0) return;
            Track tr = track(s);
            tr.rotation = rotation;
            const auto v = tr.at(Seconds(t));
            std::copy(v.begin(), v.end(), part.begin());
        };
        animate("translation", r.t, false);
        animate("rotation", r.q, true);
        animate("scale", r.s, false);
        return r;
    }

    bool visible(int nodeIndex, TimeValue t) const {
        const int s = visibilitySampler(nodeIndex);
        if (s >= 0) return track(s).at(Seconds(t))[0] != 0.0;
        const auto& ext = raw["nodes"][size_t(nodeIndex)]["extensions"];
        return !ext.contains("KHR_node_visibility") || ext["KHR_node_visibility"]["visible"].get<bool>();
    }

    bool loaded = false;
    tinygltf::Model model;
    json raw;
};

// The row-vector matrix (rows x, y, z axes, then the translation) of glTF's T * R * S,
// from the standard column-vector rotation of the quaternion.
std::array<double, 12> RowMatrix(const Trs& p) {
    double len = 0;
    for (double c : p.q) len += c * c;
    len = std::sqrt(len);
    const double x = p.q[0] / len, y = p.q[1] / len, z = p.q[2] / len, w = p.q[3] / len;
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::array<double, 12> m{};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) m[size_t(row * 3 + k)] = p.s[size_t(row)] * R[k][row]; // column row of R
    for (int k = 0; k < 3; ++k) m[size_t(9 + k)] = p.t[size_t(k)];
    return m;
}

// How far two row-vector transforms are apart: translation distance, the angle between
// their rotations (radians) and the largest difference of their axis lengths. Neither
// may shear or mirror.
struct Apart {
    double translation = 0, angle = 0, scale = 0;
};
Apart Distance(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    Apart d;
    d.translation = std::hypot(a[9] - b[9], a[10] - b[10], a[11] - b[11]);
    double trace = 0;
    for (int row = 0; row < 3; ++row) {
        const double la = std::hypot(a[size_t(3 * row)], a[size_t(3 * row + 1)], a[size_t(3 * row + 2)]);
        const double lb = std::hypot(b[size_t(3 * row)], b[size_t(3 * row + 1)], b[size_t(3 * row + 2)]);
        d.scale = std::max(d.scale, std::fabs(la - lb));
        for (int k = 0; k < 3; ++k) trace += a[size_t(3 * row + k)] / la * b[size_t(3 * row + k)] / lb;
    }
    d.angle = std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
    return d;
}

// The angle of the turn from a to b, in double precision: 2 atan2(|v|, |w|) of the
// relative rotation stays accurate for tiny angles, where acos of a dot product does not.
double Angle(const Quat& a, const std::array<double, 4>& b) {
    const double ax = -a.x, ay = -a.y, az = -a.z, aw = a.w; // conjugate of a
    const double x = aw * b[0] + ax * b[3] + ay * b[2] - az * b[1];
    const double y = aw * b[1] - ax * b[2] + ay * b[3] + az * b[0];
    const double z = aw * b[2] + ax * b[1] - ay * b[0] + az * b[3];
    const double w = aw * b[3] - ax * b[0] - ay * b[1] - az * b[2];
    return 2 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w));
}
double Distance(const Point3& a, const std::array<double, 3>& b) { return std::hypot(a.x - b[0], a.y - b[1], a.z - b[2]); }

} // namespace

// The writer on its own ---------------------------------------------------------------------------

// Hand-made nodes whose tracks have uneven key spacing, tension, continuity and bias, eases,
// turns that are and are not plain slerps, and visibility keys on either side of tick 0.
class GltfWriterTest : public ::testing::Test {
protected:
    static constexpr float kTolerance = 1e-4f;

    void SetUp() override {
        // A cube with material IDs 0..5 by side; the multi-material has two slots.
        auto mtl = std::make_shared<MultiMtl>();
        mtl->SetName(L"Debris");
        mtl->SetNumSubMtls(2);
        for (int i = 0; i < 2; ++i) {
            auto sub = std::make_shared<Mtl>();
            sub->SetName(i == 0 ? L"Stone" : L"Moss");
            sub->diffuse = i == 0 ? Point3(0.5f, 0.5f, 0.5f) : Point3(0.1f, 0.6f, 0.2f);
            mtl->SetSubMtl(i, sub);
        }
        auto cube = std::make_shared<TriObject>(CubeMesh());

        spline = scene.CreateNode(cube, L"Spline");
        spline->SetMtl(mtl);
        auto prs = CreatePRSControl();
        pos = std::make_shared<TCBPositionController>();
        rot = std::make_shared<TCBRotationController>();
        scl = std::make_shared<TCBScaleController>();
        const TimeValue times[] = {0, 160, 400, 880, 960, 1600};
        pos->SetNumKeys(6), rot->SetNumKeys(6), scl->SetNumKeys(6);
        for (int i = 0; i < 6; ++i) {
            ITCBPoint3Key p;
            p.time = times[i];
            p.val = Point3(std::sin(float(i)) * 5.0f, float(i * i) * 0.5f, -2.0f * float(i));
            p.tens = 0.3f * float(i % 3) - 0.3f, p.cont = 0.25f * float(i % 2), p.bias = -0.4f + 0.2f * float(i);
            pos->SetKey(i, p);
            ITCBRotKey r;
            r.time = times[i];
            r.val = AngAxis(Normalize(Point3(1.0f, float(i), 2.0f)), 0.5f + 0.2f * float(i)); // turning axis
            r.cont = 0.2f;
            rot->SetKey(i, r);
            ITCBScaleKey s;
            s.time = times[i];
            s.val = ScaleValue(Point3(1.0f + 0.3f * float(i), 2.0f - 0.1f * float(i * i % 5), 0.5f + 0.05f * float(i)));
            s.bias = 0.5f;
            scl->SetKey(i, s);
        }
        prs->SetPositionController(pos);
        prs->SetRotationController(rot);
        prs->SetScaleController(scl);
        spline->SetTMController(prs);
        auto vis = std::make_shared<KeyframeFloatController>(1.0f);
        vis->SetKey({-160, 0.0f, KeyInterp::Step});
        vis->SetKey({320, 1.0f, KeyInterp::Step});
        vis->SetKey({800, 0.0f, KeyInterp::Step});
        spline->SetVisController(vis);

        // A point helper with eased position keys and a steady turn about one axis.
        marker = scene.CreateNode(std::make_shared<PointHelpObject>(), L"Marker");
        auto prs2 = CreatePRSControl();
        eased = std::make_shared<TCBPositionController>();
        steady = std::make_shared<TCBRotationController>();
        for (int i = 0; i < 4; ++i) {
            ITCBPoint3Key p;
            p.time = 320 * i;
            p.val = Point3(float(i), float(i % 2) * 3.0f, 0.0f);
            p.easeIn = 0.5f, p.easeOut = 0.25f;
            eased->SetNumKeys(i + 1);
            eased->SetKey(i, p);
            ITCBRotKey r;
            r.time = 320 * i;
            r.val = AngAxis(Point3(0, 0, 1), i == 0 ? 0.0f : 0.6f); // 0.6 rad per key, every key
            steady->SetNumKeys(i + 1);
            steady->SetKey(i, r);
        }
        prs2->SetPositionController(eased);
        prs2->SetRotationController(steady);
        marker->SetTMController(prs2);

        // A second node of the same cube and material: the mesh is shared.
        twin = scene.CreateNode(cube, L"Twin");
        twin->SetMtl(mtl);
    }

    static Mesh CubeMesh() {
        Mesh m;
        m.setNumVerts(8);
        for (int i = 0; i < 8; ++i) m.verts[size_t(i)] = Point3(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
        m.setNumFaces(12);
        for (int s = 0; s < 6; ++s) {
            m.faces[size_t(2 * s)].setVerts(DWORD(sides[s][0]), DWORD(sides[s][1]), DWORD(sides[s][2]));
            m.faces[size_t(2 * s + 1)].setVerts(DWORD(sides[s][0]), DWORD(sides[s][2]), DWORD(sides[s][3]));
            for (int k = 0; k < 2; ++k) {
                m.faces[size_t(2 * s + k)].setMatID(MtlID(s));
                m.faces[size_t(2 * s + k)].setSmGroup(1u << s);
            }
        }
        return m;
    }

    tsgltf::ExportResult Save(const std::filesystem::path& path) {
        tsgltf::ExportOptions o;
        o.sampleStep = 40;
        o.sampleTolerance = kTolerance;
        o.range = {0, 1600};
        return tsgltf::SaveGltfScene({spline, marker, twin}, path, o);
    }

    tsfixture::TempDir dir;
    Scene scene;
    INode *spline = nullptr, *marker = nullptr, *twin = nullptr;
    std::shared_ptr<TCBPositionController> pos, eased;
    std::shared_ptr<TCBRotationController> rot, steady;
    std::shared_ptr<TCBScaleController> scl;
};

TEST_F(GltfWriterTest, TracksReadBackAsTheControllersPlay) {
    REQUIRE_VALIDATOR();
    const auto file = dir / "scene.glb";
    const tsgltf::ExportResult r = Save(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    ExpectValid(file);
    const GltfScene g(file);
    ASSERT_TRUE(g.loaded);
    const int s = g.node("Spline"), m = g.node("Marker");
    ASSERT_GE(s, 0);
    ASSERT_GE(m, 0);

    // TCB position and scale without eases: CUBICSPLINE, one key per key, exact anywhere.
    const int ps = g.sampler(s, "translation"), ss = g.sampler(s, "scale");
    ASSERT_GE(ps, 0);
    ASSERT_GE(ss, 0);
    EXPECT_EQ(g.track(ps).interpolation, "CUBICSPLINE");
    EXPECT_EQ(g.track(ps).times.size(), 6u);
    EXPECT_EQ(g.track(ss).interpolation, "CUBICSPLINE");
    // A turn about a changing axis with continuity: slerp samples every 40 ticks at least.
    const Track rs = g.track(g.sampler(s, "rotation"));
    EXPECT_EQ(rs.interpolation, "LINEAR");
    for (TimeValue t = 0; t <= 1600; t += 40)
        EXPECT_NE(std::find(rs.times.begin(), rs.times.end(), float(Seconds(t))), rs.times.end()) << t;
    // Eased keys cannot be cubic: sampled. A steady turn about one axis is a slerp between
    // its keys, so the keys alone are exact.
    EXPECT_EQ(g.track(g.sampler(m, "translation")).interpolation, "LINEAR");
    const Track steadyTrack = g.track(g.sampler(m, "rotation"));
    EXPECT_EQ(steadyTrack.times.size(), 4u);
    EXPECT_EQ(g.sampler(m, "scale"), -1); // no scale keys: the static value

    double worstSpline = 0, worstEased = 0, worstSampledRotation = 0, worstSteady = 0;
    for (TimeValue t = -50; t <= 1700; t += 7) {
        const Trs a = g.trs(s, t), b = g.trs(m, t);
        EXPECT_LT(Distance(pos->GetValue(t), a.t), 2e-4) << t;
        EXPECT_LT(Distance(scl->GetValue(t).s, a.s), 2e-4) << t;
        worstSpline = std::max(worstSpline, Distance(pos->GetValue(t), a.t));
        worstSampledRotation = std::max(worstSampledRotation, Angle(rot->GetValue(t), a.q));
        worstEased = std::max(worstEased, Distance(eased->GetValue(t), b.t));
        worstSteady = std::max(worstSteady, Angle(steady->GetValue(t), b.q));
    }
    // Sampled tracks pass through every sample exactly and stay close between them.
    for (TimeValue t = 0; t <= 1600; t += 40) {
        EXPECT_LT(Angle(rot->GetValue(t), g.trs(s, t).q), 1e-5) << t;
        EXPECT_LT(Distance(eased->GetValue(t), g.trs(m, t).t), 1e-5) << t;
    }
    // Between samples within the tolerance: where the grid is too coarse (this track turns
    // up to 1.3 rad in 80 ticks) it was refined.
    EXPECT_LT(worstSampledRotation, 2 * kTolerance);
    EXPECT_LT(worstEased, 2 * kTolerance);
    EXPECT_LT(worstSteady, 1e-5);
    EXPECT_GT(worstEased, 0.0); // really sampled: a straight line between samples is not the curve

    // Visibility: keys before 0 start the track at 0 with the state they give there.
    EXPECT_GE(g.visibilitySampler(s), 0);
    EXPECT_EQ(g.visibilitySampler(m), -1);
    for (TimeValue t : {0, 100, 319}) EXPECT_FALSE(g.visible(s, t)) << t;
    for (TimeValue t : {320, 500, 799}) EXPECT_TRUE(g.visible(s, t)) << t;
    for (TimeValue t : {800, 1500}) EXPECT_FALSE(g.visible(s, t)) << t;
    EXPECT_EQ(g.raw["nodes"][size_t(s)]["extensions"]["KHR_node_visibility"]["visible"], false);
    const auto& used = g.raw["extensionsUsed"];
    EXPECT_NE(std::find(used.begin(), used.end(), "KHR_node_visibility"), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), "KHR_animation_pointer"), used.end());
    EXPECT_FALSE(g.raw.contains("extensionsRequired"));
}

TEST_F(GltfWriterTest, MeshesCarryMaterialIdsAsPrimitivesWithTheirMaterials) {
    REQUIRE_VALIDATOR();
    const auto file = dir / "scene.gltf";
    const tsgltf::ExportResult r = Save(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(std::filesystem::exists(dir / "scene.bin"));
    ExpectValid(file);
    const GltfScene g(file);
    ASSERT_TRUE(g.loaded);
    const tinygltf::Node &s = g.model.nodes[size_t(g.node("Spline"))], &m = g.model.nodes[size_t(g.node("Marker"))],
                         &t = g.model.nodes[size_t(g.node("Twin"))];
    EXPECT_EQ(m.mesh, -1); // a point helper has no mesh
    EXPECT_EQ(s.mesh, t.mesh);
    ASSERT_EQ(g.model.meshes.size(), 1u);
    const tinygltf::Mesh& mesh = g.model.meshes[0];
    ASSERT_EQ(mesh.primitives.size(), 6u); // material IDs 0..5
    ASSERT_EQ(g.model.materials.size(), 2u);
    for (size_t i = 0; i < 6; ++i) {
        const tinygltf::Primitive& p = mesh.primitives[i];
        EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
        ASSERT_GE(p.material, 0) << i;
        EXPECT_EQ(g.model.materials[size_t(p.material)].name, i % 2 ? "Moss" : "Stone") << i; // ID mod 2
        EXPECT_EQ(g.model.accessors[size_t(p.indices)].count, 6u) << i;
    }
    const auto& moss = g.model.materials[size_t(mesh.primitives[1].material)].pbrMetallicRoughness.baseColorFactor;
    EXPECT_NEAR(moss[1], 0.6, 1e-6);
    // Sides smoothed apart: 4 corners of their own per side, every normal along its side's axis.
    const auto& attributes = mesh.primitives[0].attributes;
    EXPECT_EQ(g.model.accessors[size_t(attributes.at("POSITION"))].count, 24u);
    const std::vector<float> normals = g.floats(attributes.at("NORMAL"));
    for (size_t v = 0; v < 24; ++v) {
        int axis = 0;
        for (size_t c = 0; c < 3; ++c) axis += std::fabs(normals[3 * v + c]) == 1.0f;
        EXPECT_EQ(axis, 1) << v;
    }
}

// tscache explode -----------------------------------------------------------------------------------

namespace {

// Three elements over 13 samples, one frame apart:
//   0 "Spinner" moves on a curve and turns about a turning axis;
//   1 "Grower"  stretches along its own axes while it slides (no rotation);
//   2 "Blinker" tumbles about x, hidden in the cache at samples 4 to 6.
Matrix3 ElementTransform(int n, int s) {
    const float f = float(s);
    switch (n) {
    case 0: return RotateXMatrix(0.2f * f) * RotateZMatrix(0.35f * f) * TransMatrix({0.5f * f, 2.0f * std::sin(0.4f * f), 0.0f});
    case 1: return ScaleMatrix({1.0f + 0.1f * f, 1.0f, 1.0f - 0.03f * f}) * TransMatrix({3.0f, 0.25f * f, 0.0f});
    default: return RotateXMatrix(0.25f * f) * TransMatrix({-2.0f, 0.0f, 0.1f * f * f});
    }
}
bool HiddenInCache(int n, int s) { return n == 2 && s >= 4 && s <= 6; }
const char* const kNames[] = {"Spinner", "Grower", "Blinker"};

class ExplodeCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f;
        for (int n = 0; n < 3; ++n) f.elements.push_back(tsfixture::CubeElement(kNames[n], Point3(-0.5f, -0.5f, -0.5f)));
        for (int s = 0; s < 13; ++s) {
            std::vector<tsfixture::Record> block(3);
            for (int n = 0; n < 3; ++n) {
                const Matrix3 m = ElementTransform(n, s);
                for (int row = 0; row < 4; ++row)
                    for (int k = 0; k < 3; ++k) block[size_t(n)].m[size_t(row * 3 + k)] = m[row][k];
                block[size_t(n)].visible = HiddenInCache(n, s) ? 0 : 1;
            }
            f.samples.push_back(block);
        }
        f.writeTo(cache);
        // The material library beside the cache: explode's nodes take it over.
        MtlBaseLib lib;
        auto multi = std::make_shared<MultiMtl>();
        multi->SetName(L"Rubble");
        multi->SetNumSubMtls(2);
        for (int i = 0; i < 2; ++i) {
            auto sub = std::make_shared<Mtl>();
            sub->SetName(i == 0 ? L"Stone" : L"Moss");
            multi->SetSubMtl(i, sub);
        }
        lib.AddMtl(multi);
        ASSERT_TRUE(SaveMaterialLib(tsCacheMaterialPath(), lib));
        // Element 1 is deleted by a group once it is 9 cache frames old.
        std::ofstream(groups) << R"([{"name": "Gone", "mode": "delete", "deleteByAge": true, "deleteAge": 9, "elements": [1]}])";
    }
    std::filesystem::path tsCacheMaterialPath() const { return dir / "c.mat"; }

    // The element transforms and states tscache eval reports at a frame.
    json Eval(int frame, const std::vector<std::string>& playback) {
        std::vector<std::string> args{"eval", cache, "--frame", std::to_string(frame), "--json"};
        args.insert(args.end(), playback.begin(), playback.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }

    // Explodes frames 0..end with the playback options and checks, at every frame, that each
    // node's glTF transform is the element's played transform (within tolerance) and that
    // it is shown exactly when the element is.
    // What the elements went through over the range, so a test can tell it covered each rule.
    struct Seen {
        int notStarted = 0, deleted = 0, outOfRange = 0, hiddenInCache = 0, shown = 0;
    };
    Seen ExpectExplodeReproducesPlayback(const std::vector<std::string>& playback, const std::vector<std::string>& extra,
                                         int end, double tolerance) {
        Seen seen;
        const auto out = dir / "scene.glb";
        std::vector<std::string> args{"explode", cache, "--end", std::to_string(end), "--out", out.string(), "--force"};
        args.insert(args.end(), playback.begin(), playback.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (r.status != 0) return seen;
        ExpectValid(out);
        const GltfScene g(out);
        EXPECT_TRUE(g.loaded);
        EXPECT_EQ(g.model.nodes.size(), 3u);
        if (g.model.nodes.size() != 3u) return seen;
        const int start = [&] {
            for (size_t i = 0; i + 1 < playback.size(); ++i)
                if (playback[i] == "--play-start") return std::stoi(playback[i + 1]);
            return 0;
        }();
        for (int frame = 0; frame <= end; ++frame) {
            const json e = Eval(frame, playback);
            const TimeValue t = e["tick"].get<TimeValue>();
            for (int n = 0; n < 3; ++n) {
                const json& el = e["elements"][size_t(n)];
                const int node = g.node(kNames[n]);
                EXPECT_GE(node, 0) << kNames[n];
                if (node < 0) return seen;
                const std::string reason = el["reason"].get<std::string>();
                const bool notStarted = reason == "notStarted", deleted = reason == "group";
                // Out of its play range or removed by a group; hidden in the cache is apart.
                const bool gone = notStarted || deleted || reason == "outOfRange";
                const bool inCache = HiddenInCache(n, frame - start);
                const bool expectHidden = gone || inCache;
                EXPECT_EQ(g.visible(node, t), !expectHidden) << kNames[n] << " at frame " << frame;
                seen.notStarted += notStarted, seen.deleted += deleted, seen.hiddenInCache += inCache && !gone;
                seen.outOfRange += gone && !notStarted && !deleted, seen.shown += !expectHidden;
                // Once gone after its start an element gets no further keys; before and
                // while shown (or only hidden in the cache) its keys follow playback.
                if (gone && !notStarted) continue;
                std::array<double, 12> played{};
                for (size_t k = 0; k < 12; ++k) played[k] = el["transform"][k].get<double>();
                const Apart d = Distance(RowMatrix(g.trs(node, t)), played);
                EXPECT_LE(d.translation, tolerance + 1e-4) << kNames[n] << " at frame " << frame;
                EXPECT_LE(d.angle, tolerance + 1e-3) << kNames[n] << " at frame " << frame;
                EXPECT_LE(d.scale, tolerance + 1e-4) << kNames[n] << " at frame " << frame;
            }
        }
        return seen;
    }

    tsfixture::TempDir dir;
    std::string cache = (dir / "c.tsc").string();
    std::string groups = (dir / "groups.json").string();
};

} // namespace

TEST_F(ExplodeCliTest, KeysReproducePlaybackAtEveryStep) {
    REQUIRE_VALIDATOR();
    // Hidden before the play start and after the range, one element deleted by a group,
    // one hidden in the cache for three samples.
    const std::vector<std::string> playback{"--play-start", "2", "--in-ort", "hide", "--out-ort", "hide", "--groups", groups};
    const Seen seen = ExpectExplodeReproducesPlayback(playback, {"--no-reduce"}, 16, 0.0);
    EXPECT_GT(seen.notStarted, 0);
    EXPECT_GT(seen.deleted, 0);
    EXPECT_GT(seen.outOfRange, 0);
    EXPECT_GT(seen.hiddenInCache, 0);
    EXPECT_GT(seen.shown, 0);
}

TEST_F(ExplodeCliTest, ReducedKeysStayWithinTheThreshold) {
    REQUIRE_VALIDATOR();
    const std::vector<std::string> playback{"--out-ort", "hold"};
    EXPECT_GT(ExpectExplodeReproducesPlayback(playback, {"--thresh", "0.05"}, 14, 0.05).shown, 0);
    // Reduction really thinned the tracks: Grower slides in a straight line.
    const GltfScene g(dir / "scene.glb");
    const int s = g.sampler(g.node("Grower"), "translation");
    ASSERT_GE(s, 0);
    EXPECT_LT(g.track(s).times.size(), 15u);
}

TEST_F(ExplodeCliTest, KindsSelectionAndMaterials) {
    REQUIRE_VALIDATOR();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> names;
        int positions; // vertices of each node's mesh; 0 for no mesh
    };
    const Case cases[] = {
        {{"--kind", "objects"}, {"Spinner", "Grower", "Blinker"}, 24},
        {{"--kind", "boxes", "--selected", "0,2"}, {"Spinner", "Blinker"}, 24},
        {{"--kind", "points", "--selected", "1"}, {"Grower"}, 0},
    };
    for (const Case& c : cases) {
        const auto out = dir / "kinds.gltf";
        std::vector<std::string> args{"explode", cache, "--end", "6", "--out", out.string(), "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunTscache(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectValid(out);
        const GltfScene g(out);
        ASSERT_EQ(g.model.nodes.size(), c.names.size()) << c.args[1];
        for (size_t i = 0; i < c.names.size(); ++i) {
            const tinygltf::Node& n = g.model.nodes[i];
            EXPECT_EQ(n.name, c.names[i]);
            if (c.positions == 0) {
                EXPECT_EQ(n.mesh, -1);
                continue;
            }
            ASSERT_GE(n.mesh, 0);
            const tinygltf::Mesh& mesh = g.model.meshes[size_t(n.mesh)];
            const tinygltf::Accessor& p = g.model.accessors[size_t(mesh.primitives[0].attributes.at("POSITION"))];
            EXPECT_EQ(p.count, size_t(c.positions));
            // Element meshes and boxes alike span the cube around the element's origin.
            EXPECT_EQ(p.minValues, (std::vector<double>{-0.5, -0.5, -0.5}));
            EXPECT_EQ(p.maxValues, (std::vector<double>{0.5, 0.5, 0.5}));
            if (c.args[1] == "objects") {
                // The cache's material library: each side's ID picks Stone or Moss.
                ASSERT_EQ(mesh.primitives.size(), 6u);
                for (size_t k = 0; k < 6; ++k) {
                    const int material = mesh.primitives[k].material;
                    ASSERT_GE(material, 0) << k;
                    EXPECT_EQ(g.model.materials[size_t(material)].name, k % 2 ? "Moss" : "Stone");
                }
            }
        }
    }
}

TEST_F(ExplodeCliTest, ErrorsAndUsage) {
    const std::string out = (dir / "x.glb").string();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"explode", (dir / "none.tsc").string(), "--out", out}, 1},
        {{"explode", cache, "--out", (dir / "x.obj").string()}, 2},
        {{"explode", cache}, 2},
        {{"explode", cache, "--kind", "custom", "--out", out}, 2},
        {{"explode", cache, "--selected", "0,7", "--out", out}, 2},
        {{"explode", cache, "--selected", "a", "--out", out}, 2},
        {{"explode", cache, "--start", "-1", "--out", out}, 2},
        {{"explode", cache, "--start", "5", "--end", "2", "--out", out}, 2},
        {{"explode", cache, "--visibility", "hide", "--out", out}, 2},
    };
    for (const Case& c : cases) {
        const auto r = RunTscache(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << r.err;
    }
}

// Key reduction keeps every track's last key: a track that holds still at the end of the
// range would otherwise end early, and glTF holds the last key's value only from there, so
// the animation would be shorter than the range.
TEST_F(ExplodeCliTest, ReducedTracksEndAtTheRangeEnd) {
    const auto out = dir / "scene.glb";
    // The cache ends at frame 12; the elements hold still until frame 18.
    const auto r = RunTscache({"explode", cache, "--end", "18", "--thresh", "0.05", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const GltfScene g(out);
    ASSERT_TRUE(g.loaded);
    const float end = float(Seconds(18 * 160));
    for (const char* name : {"Spinner", "Grower"})
        for (const char* path : {"translation", "rotation", "scale"}) {
            const int s = g.sampler(g.node(name), path);
            if (s < 0) continue; // a track that never changes is static
            EXPECT_EQ(g.track(s).times.back(), end) << name << " " << path;
        }
}

// --visibility scale: a node is scaled to 0 exactly while it is hidden, and keeps its played
// scale while shown; the visibility extension stays for the importers that read it.
TEST_F(ExplodeCliTest, VisibilityAsScaleZeroesHiddenNodes) {
    REQUIRE_VALIDATOR();
    const auto out = dir / "scene.glb";
    const auto r = RunTscache({"explode", cache, "--end", "12", "--no-reduce", "--visibility", "scale", "--out",
                               out.string(), "--groups", groups});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectValid(out);
    const GltfScene g(out);
    ASSERT_TRUE(g.loaded);
    int hidden = 0, shown = 0;
    for (int frame = 0; frame <= 12; ++frame) {
        const json e = Eval(frame, {"--groups", groups});
        const TimeValue t = e["tick"].get<TimeValue>();
        for (int n = 0; n < 3; ++n) {
            const int node = g.node(kNames[n]);
            ASSERT_GE(node, 0);
            ASSERT_GE(g.visibilitySampler(node), 0) << kNames[n];
            const Trs trs = g.trs(node, t);
            if (!g.visible(node, t)) {
                ++hidden;
                EXPECT_EQ(trs.s, (std::array<double, 3>{0, 0, 0})) << kNames[n] << " at frame " << frame;
                continue;
            }
            ++shown;
            // The played transform's rows are the scaled axes.
            for (size_t axis = 0; axis < 3; ++axis) {
                double length = 0;
                for (size_t k = 0; k < 3; ++k) length += std::pow(e["elements"][size_t(n)]["transform"][3 * axis + k].get<double>(), 2);
                EXPECT_NEAR(trs.s[axis], std::sqrt(length), 1e-4) << kNames[n] << " at frame " << frame;
            }
        }
    }
    EXPECT_GT(hidden, 3) << "Blinker hidden in the cache, Grower deleted by its group";
    EXPECT_GT(shown, 20);
}

TEST_F(ExplodeCliTest, WarnsThatDeformationIsNotCarried) {
    const auto plain = RunTscache({"explode", cache, "--out", (dir / "a.glb").string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
    const auto deforming = RunTscache({"explode", TS_EXAMPLES_DIR "/debris.tsc", "--out", (dir / "b.glb").string()});
    ASSERT_EQ(deforming.status, 0) << deforming.err;
    EXPECT_NE(deforming.err.find("warning: 1 exploded element deforms"), std::string::npos) << deforming.err;
    // Element 0 deforms; bricks 8 to 10 do not.
    for (const auto& [selected, warns] : {std::pair{"8,9,10", false}, std::pair{"9,0", true}}) {
        const auto r = RunTscache(
            {"explode", TS_EXAMPLES_DIR "/debris.tsc", "--selected", selected, "--force", "--out", (dir / "c.glb").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("warning: 1 exploded element deforms") != std::string::npos, warns) << selected << ": " << r.err;
    }
}
