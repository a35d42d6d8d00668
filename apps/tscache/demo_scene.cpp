/*
 * Builds an animated scene in code and supplies the two kinds of motion in it. BuildDemoScene lays
 * out the bricks, draws each one's throw from Random and hands it to a BrickController, which
 * answers transform queries from a closed formula with no state carried between frames. The cloth
 * is given a single transform and instead has BuildMesh recompute its vertices for the time asked.
 * Times can therefore be evaluated in any order, until SetValue pins a brick.
 */
#include "apps/tscache/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tscache {

namespace {

constexpr float kGravity = 40.0f; // units per second squared: the wall is down within the demo's two seconds
constexpr float kBrickX = 2.0f, kBrickY = 1.0f, kBrickZ = 1.0f;

float Seconds(TimeValue t) { return float(double(t) / double(TIME_TICKSPERSEC)); }

// A fixed integer hash mapped to [0, 1): the same numbers on every platform and library.
float Random(uint32_t brick, uint32_t which) {
    uint32_t x = brick * 0x9E3779B1u + which * 0x85EBCA77u + 0x165667B1u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1; converting
    // all 32 bits could round up to 1.
    return float(x >> 8) / float(1u << 24);
}

Mesh BoxMesh(float sx, float sy, float sz) {
    Mesh m;
    m.setNumVerts(8);
    // Bits 0, 1 and 2 of the index choose the +x, +y and +z side, so vertex 5 is at +x, -y, +z.
    // The corner numbers in kSides rely on this.
    for (int i = 0; i < 8; ++i)
        m.verts[size_t(i)] = Point3((i & 1 ? 0.5f : -0.5f) * sx, (i & 2 ? 0.5f : -0.5f) * sy, (i & 4 ? 0.5f : -0.5f) * sz);
    // Two triangles per side, wound outwards; the diagonal of each side is a hidden edge
    // and every side has a smoothing group of its own so the box shades flat.
    static constexpr DWORD kSides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                           {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    m.setNumFaces(12);
    for (int s = 0; s < 6; ++s) {
        const DWORD* q = kSides[s];
        Face& a = m.faces[size_t(2 * s)];
        Face& b = m.faces[size_t(2 * s + 1)];
        a.setVerts(q[0], q[1], q[2]);
        b.setVerts(q[2], q[3], q[0]);
        for (Face* f : {&a, &b}) {
            f->setEdgeVisFlags(EDGE_A | EDGE_B);
            f->setSmGroup(1u << s);
            f->setMatID(0);
        }
    }
    return m;
}

std::shared_ptr<Mtl> Material(const wchar_t* name, const Point3& colour) {
    auto m = std::make_shared<Mtl>();
    m->SetName(name);
    m->diffuse = colour;
    return m;
}

} // namespace

BrickController::BrickController(const Point3& start, const Point3& velocity, const Point3& axis, float spin,
                                 float restHeight)
    : start_(start), velocity_(velocity), axis_(Normalize(axis)), spin_(spin), rest_(restHeight) {
    // z(t) = z0 + vz t - g t^2 / 2 reaches the rest height at the later root.
    const float drop = std::max(start.z - restHeight, 0.0f);
    // With no vertical speed and a drop of 20 this is sqrt(1600) / 40 = 1 second. A brick that
    // starts at its rest height with no upward speed gets 0 and never moves.
    landing_ = (velocity.z + std::sqrt(velocity.z * velocity.z + 2.0f * kGravity * drop)) / kGravity;
}

Matrix3 BrickController::GetValue(TimeValue t, Interval* valid) const {
    // valid is left as it was, since a pinned value no longer depends on time.
    if (pinned_) return pinnedValue_;
    // Clamping the time stops fall, drift and tumble together at the landing, and holds the brick
    // at its start for times before 0.
    const float s = std::clamp(Seconds(t), 0.0f, landing_);
    if (valid) *valid &= Interval(t, t);
    Point3 pos = start_ + velocity_ * s;
    pos.z -= 0.5f * kGravity * s * s;
    // Rounding in landing_ could otherwise leave the brick slightly below its rest height.
    pos.z = std::max(pos.z, rest_);
    // The rotation comes before the translation, so the brick tumbles about its own centre and not
    // about the world origin.
    return QFromAngAxis(spin_ * s, axis_).ToMatrix() * TransMatrix(pos);
}

void BrickController::SetValue(TimeValue, const Matrix3& value) {
    pinned_ = true;
    pinnedValue_ = value;
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

ClothObject::ClothObject(int segments, float size) : segments_(std::max(segments, 1)), size_(size) {}

void ClothObject::BuildMesh(TimeValue t) {
    const int n = segments_ + 1;
    const float time = Seconds(t);
    const float omega = 2.0f * std::numbers::pi_v<float> * 0.75f;
    // Faces and texture coordinates depend only on the segment count, so they are built once;
    // later calls just move the vertices.
    if (mesh.getNumVerts() != n * n) {
        mesh.FreeAll();
        mesh.setNumVerts(n * n);
        mesh.setNumFaces(2 * segments_ * segments_);
        mesh.setMapSupport(1, true);
        mesh.setNumMapVerts(1, n * n);
        TVFace* tf = mesh.mapFaces(1);
        for (int j = 0; j < segments_; ++j)
            for (int i = 0; i < segments_; ++i) {
                // The corners run round the cell: with 24 segments n is 25, and the cell at i = 1,
                // j = 0 has a = 1, b = 2, c = 27, d = 26 and fills faces 2 and 3.
                const DWORD a = DWORD(j * n + i), b = a + 1, c = a + DWORD(n) + 1, d = a + DWORD(n);
                const size_t f = size_t(2 * (j * segments_ + i));
                mesh.faces[f].setVerts(a, b, c);
                mesh.faces[f + 1].setVerts(c, d, a);
                tf[f].setTVerts(a, b, c);
                tf[f + 1].setTVerts(c, d, a);
                for (size_t k : {f, f + 1}) {
                    mesh.faces[k].setEdgeVisFlags(EDGE_A | EDGE_B);
                    mesh.faces[k].setSmGroup(1);
                }
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                mesh.mapVerts(1)[j * n + i] = Point3(float(i) / float(segments_), float(j) / float(segments_), 0.0f);
    }
    // Hanging from its top row (j = n - 1); the wave grows towards the free bottom edge.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float u = float(i) / float(segments_), v = float(j) / float(segments_);
            // This is 0 in the top row, which cancels both wave and sway there and so holds that
            // edge still.
            const float free = 1.0f - v;
            const float wave = std::sin(2.0f * std::numbers::pi_v<float> * 1.5f * u - omega * time);
            const float sway = std::sin(omega * 0.5f * time + 3.0f * u);
            mesh.verts[size_t(j * n + i)] =
                Point3((u - 0.5f) * size_, 3.0f * free * wave, v * size_ + 0.5f * free * free * sway);
        }
    // The vertices were overwritten in place, so geometry cached from the old ones must go. The
    // interval is this one tick, as the shape differs at the next.
    mesh.InvalidateGeomCache();
    ivalid = Interval(t, t);
}

DemoScene BuildDemoScene(Scene& scene, const DemoSceneOptions& o) {
    DemoScene demo;
    demo.startFrame = 0;
    demo.endFrame = o.frames;
    demo.fps = o.fps;

    const std::shared_ptr<Mtl> materials[3] = {Material(L"Brick Red", Point3(0.62f, 0.21f, 0.15f)),
                                               Material(L"Brick Dark", Point3(0.38f, 0.16f, 0.12f)),
                                               Material(L"Brick Sand", Point3(0.78f, 0.64f, 0.45f))};
    const Mesh brick = BoxMesh(kBrickX, kBrickY, kBrickZ);
    const float width = float(o.columns) * kBrickX;
    // The blast goes off just behind the wall's lower middle and throws the bricks forwards (-y).
    const Point3 blast(0.0f, 4.0f, float(o.rows) * kBrickZ * 0.3f);
    for (int r = 0; r < o.rows; ++r)
        for (int c = 0; c < o.columns; ++c) {
            const uint32_t id = uint32_t(r * o.columns + c);
            // Running bond: every other row is shifted by half a brick.
            const float x = -0.5f * width + kBrickX * (float(c) + (r % 2 ? 1.0f : 0.5f));
            const Point3 start(x, 0.0f, kBrickZ * (float(r) + 0.5f));
            Point3 away = start - blast;
            const float dist = away.Length();
            away = Normalize(away);
            // The push fades with distance: close to 60 beside the blast, 30 at 20 units away.
            const float push = 60.0f / (1.0f + dist * dist / 400.0f);
            const Point3 jitter(Random(id, 0) - 0.5f, Random(id, 1) - 0.5f, Random(id, 2) - 0.5f);
            const Point3 velocity = away * push + jitter * 8.0f + Point3(0.0f, -4.0f, 6.0f);
            // The small z offset keeps the axis from being a zero vector, which has no direction
            // to normalise, when all three draws are 0.5.
            const Point3 axis(Random(id, 3) - 0.5f, Random(id, 4) - 0.5f, Random(id, 5) - 0.5f + 1e-3f);
            const float spin = 2.0f + 10.0f * Random(id, 6);
            auto controller = std::make_shared<BrickController>(start, velocity, axis, spin, 0.5f * kBrickZ);
            INode* node = scene.CreateNode(std::make_shared<TriObject>(brick),
                                           L"Brick" + std::to_wstring(r) + L"_" + std::to_wstring(c));
            node->SetTMController(controller);
            node->SetMtl(materials[size_t(Random(id, 7) * 3.0f) % 3]);
            demo.bricks.push_back(node);
        }

    const float clothSize = 30.0f;
    demo.cloth = scene.CreateNode(std::make_shared<ClothObject>(o.clothSegments, clothSize), L"Cloth");
    // With 40 columns the cloth is centred on x = 62.5 and spans 47.5 to 77.5, clear of the
    // shifted rows, which end at 41. The height of 2 keeps its swaying lower edge off the ground.
    demo.cloth->SetTMController(std::make_shared<KeyframeMatrix3Controller>(
        TransMatrix(Point3(0.5f * width + 0.75f * clothSize, -10.0f, 2.0f))));
    demo.cloth->SetMtl(Material(L"Cloth", Point3(0.2f, 0.35f, 0.7f)));
    return demo;
}

} // namespace tscache
