// glTF scenes into a host scene: animation samplers, hierarchy, morph targets, skins,
// primitives and materials, malformed files, and hostile ones.

#include "apps/gltf/gltf_deform.h"
#include "apps/gltf/gltf_input.h"
#include "apps/gltf/gltf_scene.h"
#include "host/text.h"
#include "tests/apps/gltf_builder.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cwchar>
#include <fstream>
#include <functional>

using nlohmann::json;
using tstest::GltfBuilder;

namespace {

// Builds small glTF scenes with GltfBuilder, writes them to a temporary folder, imports them
// through LoadGltfScene and checks the nodes, meshes, materials and messages that result. The
// fixture owns the scene and the folder, so each test built on it starts empty, but a test that
// loads successfully more than once has to delete the nodes in between. Times in the host scene
// are ticks, 4800 to the second, so tick 2400 is half way through a one-second animation. The
// early tests compare evaluated transforms and vertices with values worked out by hand. The later
// ones feed in broken or oversized files and expect an error text and a scene without nodes.
constexpr float kS45 = 0.70710678f;

// The tolerance is absolute and applies to each component, enough for the float rounding of kS45
// and of the matrix products. The checks do not stop the test, so one bad point reports all its
// wrong components.
void ExpectNear(const Point3& got, const Point3& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// A triangle in the z = 0 plane: (0,0,0), (1,0,0), (0,1,0).
int Triangle(GltfBuilder& b) {
    // With neither indices nor a mode, glTF's default applies: the three positions form one
    // triangle in the order they are listed.
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    return b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}}}}});
}

class GltfImportTest : public ::testing::Test {
protected:
    // Writes the builder's scene in the chosen container and imports it into the fixture's scene.
    // Nodes from an earlier load stay where they are, and the file of an earlier load in the same
    // container is overwritten.
    tsgltf::LoadResult Load(const GltfBuilder& b, bool glb = false) {
        const auto path = dir / (glb ? "scene.glb" : "scene.gltf");
        glb ? b.WriteGlb(path) : b.WriteGltf(path);
        return tsgltf::LoadGltfScene(path, scene);
    }
    // Records a failure for an unknown name but still returns null, since ASSERT_ macros cannot be
    // used in a function that returns a value. A caller that must not go on with null needs its
    // own ASSERT_NE.
    INode* Node(const wchar_t* name) {
        INode* n = scene.GetINodeByName(name);
        EXPECT_NE(n, nullptr) << "no node named " << std::string(name, name + std::wcslen(name));
        return n;
    }
    // The node's mesh at t, in world space.
    std::vector<Point3> WorldVerts(const wchar_t* name, TimeValue t) {
        INode* n = Node(name);
        if (!n) return {};
        auto* geom = dynamic_cast<GeomObject*>(n->EvalWorldState(t).obj);
        EXPECT_NE(geom, nullptr);
        if (!geom) return {};
        // The mesh is owned here and freed on return, so the points are copied out. It must be
        // asked for at the same t as the object state and the matrix, or an animated node would
        // mix two poses.
        const std::unique_ptr<Mesh> mesh = geom->GetRenderMesh(t, n, NullView{});
        std::vector<Point3> out;
        // The mesh is in the object's own space. Points are row vectors, so the matrix stands on
        // the right of the product.
        const Matrix3 tm = n->GetObjTMAfterWSM(t);
        for (const Point3& p : mesh->verts) out.push_back(p * tm);
        return out;
    }
    Scene scene;
    tsfixture::TempDir dir;
};

TEST_F(GltfImportTest, TranslationSamplersAtKeysAndBetweenKeys) {
    GltfBuilder b;
    const int mesh = Triangle(b);
    // The first segment moves along x and the second along y, so a sampler that picks the wrong
    // segment gives a visibly wrong point. The keys fall on ticks 0, 4800 and 9600.
    const std::vector<float> times = {0, 1, 2}, values = {0, 0, 0, 10, 0, 0, 10, 20, 0};
    b.Channel(b.Node({{"name", "Linear"}, {"mesh", mesh}}), "translation", times, values, "LINEAR");
    b.Channel(b.Node({{"name", "Step"}, {"mesh", mesh}}), "translation", times, values, "STEP");
    // x from 0 to 4 over 2 s, leaving with slope 3 and arriving with slope -1 (per second).
    b.Channel(b.Node({{"name", "Cubic"}, {"mesh", mesh}}), "translation", {0, 2},
              {0, 0, 0, /**/ 0, 0, 0, /**/ 3, 0, 0, /**/ -1, 0, 0, /**/ 4, 0, 0, /**/ 0, 0, 0}, "CUBICSPLINE");
    // Keys at 1/30 s steps, which are not exact in binary: tick 160 must find the key.
    b.Channel(b.Node({{"name", "Step30"}, {"mesh", mesh}}), "translation", {0.0f, 1.0f / 30, 2.0f / 30},
              {0, 0, 0, 1, 0, 0, 2, 0, 0}, "STEP");
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.animated);
    EXPECT_DOUBLE_EQ(r.animationStart, 0.0);
    // The range runs to the last key of all the channels, 2 s here, although the Step30 track ends
    // much earlier.
    EXPECT_DOUBLE_EQ(r.animationEnd, 2.0);

    struct Case {
        const wchar_t* node;
        TimeValue tick;
        Point3 expected;
    };
    // Ticks -480 and 12000 lie outside the keys and must hold the first and last values. Tick 7200
    // is 1.5 s, half way through the second segment, hence (10, 10, 0). STEP keeps the old value
    // up to tick 4799 and changes exactly at 4800. For Step30 the second key is at 4800 / 30 =
    // tick 160, so 159 must still give the first value.
    const Case cases[] = {
        {L"Linear", -480, {0, 0, 0}},   {L"Linear", 2400, {5, 0, 0}},   {L"Linear", 4800, {10, 0, 0}},
        {L"Linear", 7200, {10, 10, 0}}, {L"Linear", 12000, {10, 20, 0}}, {L"Step", 2400, {0, 0, 0}},
        {L"Step", 4799, {0, 0, 0}},     {L"Step", 4800, {10, 0, 0}},    {L"Step", 7200, {10, 0, 0}},
        {L"Step", 9600, {10, 20, 0}},   {L"Cubic", 0, {0, 0, 0}},
        // s = 1/4: h10 * 2 * 3 + h01 * 4 + h11 * 2 * (-1) = 0.84375 + 0.625 + 0.09375
        {L"Cubic", 2400, {1.5625f, 0, 0}},
        // s = 1/2: 0.75 + 2 + 0.25 (tangents taken per second, so scaled by the 2 s interval)
        {L"Cubic", 4800, {3, 0, 0}},    {L"Cubic", 9600, {4, 0, 0}},    {L"Step30", 159, {0, 0, 0}},
        {L"Step30", 160, {1, 0, 0}},    {L"Step30", 320, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        INode* n = Node(c.node);
        ASSERT_NE(n, nullptr);
        ExpectNear(n->GetNodeTM(c.tick).GetTrans(), c.expected,
                   std::string(c.node, c.node + std::wcslen(c.node)) + " at " + std::to_string(c.tick));
    }
}

TEST_F(GltfImportTest, RotationScaleAndStaticTransforms) {
    GltfBuilder b;
    const int mesh = Triangle(b);
    // The end key is the 90 degree turn about z with its sign flipped: the short way is still +90.
    b.Channel(b.Node({{"name", "Spin"}, {"mesh", mesh}}), "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, -kS45, -kS45});
    // Each cubic key is three quaternions: in-tangent, value, out-tangent. With zero tangents the
    // middle is the plain average of the two values, about (0, 0, 0.354, 0.854) with length 0.924.
    // Only after division by that length is it the 45 degree turn (0, 0, 0.383, 0.924).
    b.Channel(b.Node({{"name", "SpinCubic"}, {"mesh", mesh}}), "rotation", {0, 1},
              {0, 0, 0, 0, /**/ 0, 0, 0, 1, /**/ 0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, kS45, kS45, /**/ 0, 0, 0, 0},
              "CUBICSPLINE");
    // Only x grows, from 1 to 3, so half way the unit x vector must come out with length 2.
    b.Channel(b.Node({{"name", "Grow"}, {"mesh", mesh}}), "scale", {0, 1}, {1, 1, 1, 3, 1, 1});
    b.Node({{"name", "TRS"},
            {"mesh", mesh},
            {"translation", {1, 0, 0}},
            {"rotation", {0, 0, kS45, kS45}},
            {"scale", {2, 2, 2}}});
    // Column-major, column vectors: 90 degrees about z, then a move to (5, 6, 7).
    b.Node({{"name", "Matrix"}, {"mesh", mesh}, {"matrix", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}});
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;

    // Sending the unit x vector through each node's matrix tests rotation, scale and translation
    // at once. For TRS it goes from (1,0,0) to (2,0,0) by the scale, to (0,2,0) by the turn and to
    // (1,2,0) by the move; another order gives another point.
    const Point3 x(1, 0, 0);
    // The two keys have a negative dot product, so one must be negated before blending. Without
    // that, the turn would go 270 degrees the other way and stand at -135 degrees here, giving
    // (-kS45, -kS45, 0).
    ExpectNear(x * Node(L"Spin")->GetNodeTM(2400), {kS45, kS45, 0}, "slerp half way");
    ExpectNear(x * Node(L"Spin")->GetNodeTM(4800), {0, 1, 0}, "slerp end");
    // Half way between the two values with flat tangents, normalised: a unit 45 degree turn.
    ExpectNear(x * Node(L"SpinCubic")->GetNodeTM(2400), {kS45, kS45, 0}, "cubic rotation");
    ExpectNear(x * Node(L"Grow")->GetNodeTM(2400), {2, 0, 0}, "scale");
    // Scale, then rotate, then translate.
    ExpectNear(x * Node(L"TRS")->GetNodeTM(0), {1, 2, 0}, "TRS order");
    // The first column (0,1,0) is where x goes, and the last column adds (5,6,7), which makes
    // (5,7,7). Reading the sixteen numbers as rows of column vectors would turn x to (0,-1,0)
    // instead.
    ExpectNear(x * Node(L"Matrix")->GetNodeTM(0), {5, 7, 7}, "matrix columns");
    // A node that no channel targets must not report itself as animated, even though other nodes
    // in the same file are.
    EXPECT_FALSE(Node(L"TRS")->GetTMController()->IsAnimated());
}

TEST_F(GltfImportTest, ChildFollowsItsAnimatedParent) {
    GltfBuilder b;
    // The rotation is static while a channel drives the translation. The parts a channel does not
    // drive must keep the node's own values, or the child below would not be turned.
    const int arm = b.Node({{"name", "Arm"}, {"rotation", {0, 0, kS45, kS45}}});
    b.Channel(arm, "translation", {0, 1}, {0, 0, 0, 10, 0, 0});
    b.Node({{"name", "Hand"}, {"mesh", Triangle(b)}, {"translation", {1, 0, 0}}}, arm);
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.nodesCreated, 2);
    // Arm has no mesh, so it counts as a created node but not as a mesh node, and its object
    // reference stays null.
    EXPECT_EQ(r.meshNodes, 1);
    INode* hand = Node(L"Hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->GetParentNode(), Node(L"Arm"));
    EXPECT_EQ(Node(L"Arm")->GetObjectRef(), nullptr);
    // The child's offset turns with the parent: (1,0,0) becomes (0,1,0), plus the parent's move.
    ExpectNear(hand->GetNodeTM(2400).GetTrans(), {5, 1, 0}, "child half way");
    ExpectNear(hand->GetNodeTM(4800).GetTrans(), {10, 1, 0}, "child at the end");
}

TEST_F(GltfImportTest, MorphWeightsMoveTheVertices) {
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // A morph target holds offsets to be scaled by the weight and added to the base, not finished
    // positions. At weight 0.5 the third vertex rises by 4 * 0.5 = 2, at weight 0.25 by 1.
    const int lift = b.Floats({0, 0, 2, 0, 0, 2, 0, 0, 4}, "VEC3");
    const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"targets", {{{"POSITION", lift}}}}}}}});
    b.Channel(b.Node({{"name", "Animated"}, {"mesh", mesh}}), "weights", {0, 1}, {0, 1});
    // Shares the mesh with the animated node but has its own constant weight. The two nodes must
    // not influence each other through the common mesh.
    b.Node({{"name", "Fixed"}, {"mesh", mesh}, {"weights", {0.25}}});
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;
    // Only the node whose weights are animated needs to be deformed at each time; the fixed one
    // does not count.
    EXPECT_EQ(r.deformingNodes, 1);
    EXPECT_NE(dynamic_cast<tsgltf::DeformObject*>(Node(L"Animated")->GetObjectRef()), nullptr);

    const auto half = WorldVerts(L"Animated", 2400);
    ASSERT_EQ(half.size(), 3u);
    ExpectNear(half[0], {0, 0, 1}, "v0 half way");
    ExpectNear(half[2], {0, 1, 2}, "v2 half way");
    ExpectNear(WorldVerts(L"Animated", 4800)[1], {1, 0, 2}, "v1 at full weight");
    ExpectNear(WorldVerts(L"Animated", 0)[1], {1, 0, 0}, "v1 at rest");
    // Static weights are applied once, into a plain triangle mesh.
    EXPECT_NE(dynamic_cast<TriObject*>(Node(L"Fixed")->GetObjectRef()), nullptr);
    ExpectNear(WorldVerts(L"Fixed", 0)[2], {0, 1, 1}, "fixed weight");
}

TEST_F(GltfImportTest, TwoJointSkinDeformsInTheSkinnedNodesSpace) {
    GltfBuilder b;
    // All three vertices lie on the x axis: v0 follows the root, v1 follows the tip, and v2, half
    // a unit past the tip, follows both equally.
    const int pos = b.Floats({0.5f, 0, 0, 2, 0, 0, 1.5f, 0, 0}, "VEC3");
    // Four joint slots per vertex, as indices into the skin's joints list and not into the scene's
    // nodes. Slots with weight 0 have no effect, whichever joint they name.
    const int joints = b.UBytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, "VEC4");
    const int weights = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0}, "VEC4");
    const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}}}}});
    const int root = b.Node({{"name", "Root"}});
    const int tip = b.Node({{"name", "Tip"}, {"translation", {1, 0, 0}}}, root);
    b.Channel(tip, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, kS45, kS45});
    // Two column-major matrices, each with its translation in the last four numbers. The tip's
    // moves by -1 in x and so cancels the tip's rest position at (1,0,0). That is why the rest
    // pose below gives back the original vertices.
    const int ibm = b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}, "MAT4");
    b.json["skins"] = {{{"joints", {root, tip}}, {"inverseBindMatrices", ibm}}};
    // The skinned node has a transform of its own; the world result must not depend on it.
    b.Node({{"name", "Skinned"}, {"mesh", mesh}, {"skin", 0}, {"translation", {0, 0, 5}}});
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.deformingNodes, 1);

    const auto rest = WorldVerts(L"Skinned", 0);
    ASSERT_EQ(rest.size(), 3u);
    ExpectNear(rest[0], {0.5f, 0, 0}, "rest v0");
    ExpectNear(rest[1], {2, 0, 0}, "rest v1");
    ExpectNear(rest[2], {1.5f, 0, 0}, "rest v2");
    const auto half = WorldVerts(L"Skinned", 2400);
    // v1 lies one unit beyond the tip, so a 45 degree turn about (1,0,0) puts it at (1 + kS45,
    // kS45, 0).
    ExpectNear(half[1], {1 + kS45, kS45, 0}, "v1 at 45 degrees");
    const auto end = WorldVerts(L"Skinned", 4800);
    ExpectNear(end[0], {0.5f, 0, 0}, "v0 follows the still root");
    ExpectNear(end[1], {1, 1, 0}, "v1 turned about the tip");
    // The root leaves v2 at (1.5, 0, 0), while the tip turns its half unit upwards to (1, 0.5, 0).
    // Equal weights give the mean, (1.25, 0.25, 0).
    ExpectNear(end[2], {1.25f, 0.25f, 0}, "v2 blends both joints");
}

TEST_F(GltfImportTest, PrimitivesBecomeMaterialIDsAndMaterials) {
    GltfBuilder b;
    const int red = b.Material("Red", {1, 0, 0, 1});
    const int blue = b.Material("Blue", {0, 0, 1, 1});
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = b.Floats({0, 0, 1, 0, 0, 0.25f}, "VEC2");
    // Listed as 0, 2, 1 so that a loader that ignored the indices would be caught by the check on
    // the face's second vertex.
    const int idx = b.UShorts({0, 2, 1});
    const int pos2 = b.Floats({0, 0, 1, 1, 0, 1, 0, 1, 1}, "VEC3");
    json prims = json::array();
    prims.push_back({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"indices", idx}, {"material", red}});
    prims.push_back({{"attributes", {{"POSITION", pos}}}, {"mode", 0}, {"material", blue}}); // points: skipped
    prims.push_back({{"attributes", {{"POSITION", pos2}}}, {"material", blue}});            // not indexed
    const int parts = b.Mesh({{"name", "Parts"}, {"primitives", prims}});
    b.Node({{"name", "Parts"}, {"mesh", parts}});
    // A mesh with one primitive gets its material directly on the node, with no multi-material
    // around it.
    b.Node({{"name", "Single"}, {"mesh", b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"material", blue}}}}})}});

    // The same builder is written in both containers and must import with the same result from
    // each.
    for (const bool glb : {false, true}) {
        SCOPED_TRACE(glb ? "glb" : "gltf");
        // Both rounds use the same node names, so nodes left from the first would make the lookups
        // by name ambiguous.
        scene.DeleteAllNodes();
        const auto r = Load(b, glb);
        ASSERT_TRUE(r.ok) << r.error;
        bool warned = false;
        for (const std::string& w : r.warnings) warned = warned || w.find("mode 0 skipped") != std::string::npos;
        EXPECT_TRUE(warned);

        const auto* tri = dynamic_cast<TriObject*>(Node(L"Parts")->GetObjectRef());
        ASSERT_NE(tri, nullptr);
        const Mesh& m = tri->GetMesh();
        // One face each from primitives 0 and 2. Their vertices are joined into one list, 3 + 3 =
        // 6, and the skipped points add none.
        ASSERT_EQ(m.getNumFaces(), 2);
        EXPECT_EQ(m.getNumVerts(), 6);
        EXPECT_EQ(m.faces[0].getMatID(), 0);
        EXPECT_EQ(m.faces[1].getMatID(), 2); // primitive 2, even though primitive 1 was skipped
        EXPECT_EQ(m.faces[0].v[1], 2u);
        // The second triangle's vertices follow the three of the first, so its own 0, 1, 2 become
        // 3, 4, 5.
        EXPECT_EQ(m.faces[1].v[0], 3u);
        EXPECT_EQ(m.faces[1].v[2], 5u);
        // TEXCOORD_0 in channel 1, v flipped; the primitive without coordinates gets zeros.
        ASSERT_TRUE(m.mapSupport(1));
        // The file's v of 0.25 becomes 1 - 0.25 = 0.75, and a v of 0 becomes 1.
        EXPECT_EQ(m.Map(1).tv[2], Point3(0.0f, 0.75f, 0.0f));
        EXPECT_EQ(m.Map(1).tv[0], Point3(0.0f, 1.0f, 0.0f));
        // Map coordinates are joined like the vertices: the zeros that stand in for primitive 2
        // start at index 3, so each face still has valid indices in the channel.
        EXPECT_EQ(m.Map(1).tf[1].t[0], 3u);

        const std::shared_ptr<Mtl>& multi = Node(L"Parts")->GetMtl();
        ASSERT_TRUE(multi);
        // There is one slot per primitive, the skipped one included, so that a face's material ID
        // can stay equal to its primitive's number.
        ASSERT_EQ(multi->NumSubMtls(), 3);
        EXPECT_EQ(multi->GetSubMtl(0)->GetName(), L"Red");
        EXPECT_EQ(multi->GetSubMtl(0)->diffuse, Point3(1, 0, 0));
        EXPECT_EQ(multi->GetSubMtl(2)->GetName(), L"Blue");
        // Compares the pointers, not the contents: both slots must hold the very same material
        // object.
        EXPECT_EQ(multi->GetSubMtl(1), multi->GetSubMtl(2)); // one material, shared
        const std::shared_ptr<Mtl>& single = Node(L"Single")->GetMtl();
        ASSERT_TRUE(single);
        EXPECT_EQ(single->NumSubMtls(), 0);
        EXPECT_EQ(single->GetName(), L"Blue");
        EXPECT_EQ(single->diffuse, Point3(0, 0, 1));
    }
}

// A valid scene with a skinned, animated, indexed mesh that each case breaks in one place.
struct Broken {
    const char* what;
    // Gets a builder made new for its case, so changes do not add up from one case to the next.
    std::function<void(GltfBuilder&)> edit;
};

// The order of creation matters, because the cases address parts by number: accessor 0 holds the
// positions, nodes 0, 1 and 2 are Root, Tip and Skinned, and there is one mesh, one skin and one
// animation. Adding something earlier in the list would make the cases break a different part.
GltfBuilder SkinnedScene() {
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int idx = b.UShorts({0, 1, 2});
    const int joints = b.UBytes({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}, {"indices", idx}}}}});
    const int root = b.Node({{"name", "Root"}});
    const int tip = b.Node({{"name", "Tip"}}, root);
    b.Channel(tip, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
    // Without inverseBindMatrices glTF takes the identity for each joint, so the skin is still
    // valid.
    b.json["skins"] = {{{"joints", {root, tip}}}};
    b.Node({{"name", "Skinned"}, {"mesh", mesh}, {"skin", 0}});
    return b;
}

TEST_F(GltfImportTest, MalformedFilesFailWithoutTouchingTheScene) {
    {
        const auto r = Load(SkinnedScene());
        ASSERT_TRUE(r.ok) << r.error; // the base of every case is valid
        scene.DeleteAllNodes();
    }
    // Each edit breaks one rule. Three VEC3 floats take 36 bytes, so a count of 4 would need 48,
    // and a stride of 4 is less than the 12 bytes of one element. Cutting the skin to a single
    // joint leaves vertices that name joint 1. Giving Tip the child Root closes a loop, since Root
    // already has Tip. The output case has one value for two keys.
    const Broken cases[] = {
        {"index past the vertices", [](GltfBuilder& b) { b.json["meshes"][0]["primitives"][0]["indices"] = b.UShorts({0, 1, 3}); }},
        {"accessor past its view", [](GltfBuilder& b) { b.json["accessors"][0]["count"] = 4; }},
        {"accessor offset past its view", [](GltfBuilder& b) { b.json["accessors"][0]["byteOffset"] = 4; }},
        {"view past its buffer", [](GltfBuilder& b) { b.json["bufferViews"][0]["byteLength"] = 100000; }},
        {"missing accessor", [](GltfBuilder& b) { b.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 40; }},
        {"missing child", [](GltfBuilder& b) { b.json["nodes"][0]["children"].push_back(9); }},
        {"hierarchy loop", [](GltfBuilder& b) { b.json["nodes"][1]["children"] = {0}; }},
        {"missing mesh", [](GltfBuilder& b) { b.json["nodes"][2]["mesh"] = 5; }},
        {"missing skin", [](GltfBuilder& b) { b.json["nodes"][2]["skin"] = 3; }},
        {"joint past the skin", [](GltfBuilder& b) { b.json["skins"][0]["joints"] = {0}; }},
        {"missing joint node", [](GltfBuilder& b) { b.json["skins"][0]["joints"] = {0, 17}; }},
        {"output count", [](GltfBuilder& b) { b.json["animations"][0]["samplers"][0]["output"] = b.Floats({0, 0, 0}, "VEC3"); }},
        {"times go back", [](GltfBuilder& b) { b.json["animations"][0]["samplers"][0]["input"] = b.Floats({1, 0}, "SCALAR"); }},
        {"missing sampler", [](GltfBuilder& b) { b.json["animations"][0]["channels"][0]["sampler"] = 4; }},
        {"missing target node", [](GltfBuilder& b) { b.json["animations"][0]["channels"][0]["target"]["node"] = 12; }},
        {"bad stride", [](GltfBuilder& b) { b.json["bufferViews"][0]["byteStride"] = 4; }},
        {"matrix of 5 numbers", [](GltfBuilder& b) { b.json["nodes"][0]["matrix"] = {1, 0, 0, 0, 1}; }},
        {"missing scene", [](GltfBuilder& b) { b.json["scene"] = 3; }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b = SkinnedScene();
        c.edit(b);
        const auto r = Load(b);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        // Nothing is deleted between the cases, so a node left behind by one failed load would
        // also fail the cases after it.
        EXPECT_EQ(scene.NumNodes(), 0);
    }

    // Not JSON, a cut-off .glb, and no file at all.
    const auto text = dir / "text.gltf";
    // The temporary stream is closed at the end of the statement, so the text is on disk before it
    // is loaded.
    std::ofstream(text) << "{ \"asset\": ";
    const auto glb = dir / "cut.glb";
    SkinnedScene().WriteGlb(glb);
    // Half the file is gone while the .glb header still states the full length.
    std::filesystem::resize_file(glb, std::filesystem::file_size(glb) / 2);
    for (const auto& path : {text, glb, dir / "absent.gltf"}) {
        SCOPED_TRACE(path.filename().string());
        // Calls the loader directly, because Load would write a good scene over the damaged file.
        const auto r = tsgltf::LoadGltfScene(path, scene);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(scene.NumNodes(), 0);
    }
}

} // namespace

// What a hostile file may not make the import do: overflow the parser's stack, read files
// outside its folder (or block on one), or fill gigabytes from a few bytes of JSON.
namespace {

// A scene of one triangle whose asset object carries `levels` nested arrays as extras: the
// JSON nests levels + 2 deep (the root and asset objects).
std::string NestedScene(size_t levels) {
    GltfBuilder b;
    b.Node({{"name", "T"}, {"mesh", Triangle(b)}});
    std::string text = b.GltfText();
    // The search needs the builder's text to have no spaces here. If the spelling changed, the
    // check on the position below would report it.
    const std::string asset = R"("asset":{)";
    const size_t at = text.find(asset);
    EXPECT_NE(at, std::string::npos);
    // The extras go in front of the members the asset object already has, hence the comma at the
    // end.
    text.insert(at + asset.size(), R"("extras":)" + std::string(levels, '[') + std::string(levels, ']') + ",");
    return text;
}

TEST(JsonDepthTest, CountsBracketsOutsideStringsOnly) {
    struct Case {
        const char* text;
        size_t depth;
    };
    // The result is the greatest depth reached, not the depth at the end. In the third case the
    // brackets { [ { [ are open together, which makes 4, and the later {} does not raise it.
    const Case cases[] = {
        {"", 0},
        {"[]", 1},
        {R"({"a":[{"b":[]}],"c":{}})", 4},
        {R"(["[[[{{{"])", 1},
        {R"(["\"[[[", ["\\"], "x\\\"]]"])", 2}, // escaped quotes and backslashes stay in their strings
        {"]]]][[", 2},                           // closing more than was opened does not go below zero
        {R"(["never closed [[[)", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(tsgltf::JsonDepth(c.text), c.depth) << c.text;
    // With a limit of 10 the scan may stop at the eleventh open bracket. The result is then 11,
    // not 1000, which is enough to tell that the limit was passed.
    EXPECT_EQ(tsgltf::JsonDepth(std::string(1000, '['), 10), 11u); // stops past the limit
}

TEST_F(GltfImportTest, JsonNestedDeeperThanTheLimitIsRefusedBeforeParsing) {
    struct Case {
        size_t levels;
        bool ok;
    };
    // The scene adds two levels of its own, so kMaxJsonDepth - 2 lands exactly on the limit and
    // must load, and one more must fail. With the limit of 512 named in the message, that is 510
    // against 511.
    const Case cases[] = {{tsgltf::kMaxJsonDepth - 2, true}, {tsgltf::kMaxJsonDepth - 1, false}, {20000, false}};
    for (const Case& c : cases) {
        for (const bool glb : {false, true}) {
            SCOPED_TRACE(std::to_string(c.levels) + (glb ? " levels, glb" : " levels, gltf"));
            scene.DeleteAllNodes();
            const auto path = dir / (glb ? "deep.glb" : "deep.gltf");
            const std::string text = NestedScene(c.levels);
            // The edited text is written as it is; Load would write the builder's own JSON without
            // the nesting.
            if (glb) GltfBuilder::WriteGlb(path, text, {});
            else std::ofstream(path, std::ios::binary) << text;
            const auto r = tsgltf::LoadGltfScene(path, scene);
            EXPECT_EQ(r.ok, c.ok) << r.error;
            EXPECT_EQ(scene.NumNodes(), c.ok ? 1 : 0);
            if (!c.ok) {
                // The message must name the depth limit, which shows that the file was refused for
                // its nesting and not for some other error.
                EXPECT_NE(r.error.find("deeper than 512"), std::string::npos) << r.error;
            }
        }
    }
    // Brackets inside a name count for nothing.
    GltfBuilder b;
    // In the JSON text the quote becomes \" and the last backslash \\. A scan that took the
    // escaped quote for the end of the string would count 2000 open brackets, and one that misread
    // the backslash would miss the real end.
    const std::string name = "\"" + std::string(2000, '[') + "\\";
    b.Node({{"name", name}, {"mesh", Triangle(b)}});
    scene.DeleteAllNodes();
    const auto r = Load(b);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(scene.GetINodeByName(FromUTF8(name)), nullptr);
}

TEST_F(GltfImportTest, ExternalBuffersMustBeRegularFilesOfTheirLengthInsideTheFolder) {
    // The scene lives in scene/; outside/ beside it holds a buffer file of the right length.
    GltfBuilder b;
    b.Node({{"name", "T"}, {"mesh", Triangle(b)}});
    const auto folder = dir / "scene", outside = dir / "outside";
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_directories(outside);
    // The file outside has the right content and length, so its place is the only reason to refuse
    // it.
    b.WriteBin(outside / "data.bin");
    // The space in the name has to be written as %20 in the uri, which tests that uris are decoded
    // before the file is looked up.
    b.WriteBin(folder / "sub" / "my data.bin");
    std::filesystem::create_symlink(outside / "data.bin", folder / "out.bin");
    std::filesystem::create_symlink(folder / "sub" / "my data.bin", folder / "in.bin");
    // Opening a pipe for reading normally waits until someone writes to it. The loader has to find
    // out what kind of file it is before such an open, or this test would hang.
    ASSERT_EQ(mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
    std::ofstream(folder / "short.bin") << "abc";

    struct Case {
        std::string uri;
        const char* says; // nullptr: loads
    };
    // Paths are judged by where they end up: %2E%2E is .. once decoded, sub/../.. climbs out after
    // going in, and out.bin is a link whose target lies outside. The link in.bin points back into
    // the folder and is accepted. Both "." and "sub" are directories.
    const Case cases[] = {
        {"sub/my%20data.bin", nullptr},
        {"in.bin", nullptr}, // a link that stays inside
        {(outside / "data.bin").string(), "not a file name relative"},
        {"file://" + (outside / "data.bin").string(), "not a file name relative"},
        {"../outside/data.bin", "outside the glTF file's folder"},
        {"sub/../../outside/data.bin", "outside the glTF file's folder"},
        {"%2E%2E/outside/data.bin", "outside the glTF file's folder"},
        {"out.bin", "outside the glTF file's folder"},
        {"pipe.bin", "not a regular file"},
        {".", "not a regular file"},
        {"sub", "not a regular file"},
        {"short.bin", "holds 3 bytes"},
        {"missing.bin", "names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        scene.DeleteAllNodes();
        // Writes the same scene each time with only the buffer's uri changed, so the uri alone
        // decides the result.
        b.WriteGltf(folder / "scene.gltf", c.uri);
        const auto r = tsgltf::LoadGltfScene(folder / "scene.gltf", scene);
        EXPECT_EQ(r.ok, c.says == nullptr) << r.error;
        EXPECT_EQ(scene.NumNodes(), c.says ? 0 : 1);
        if (!c.says) continue;
        // The message quotes the uri as it stands in the file, with its percent signs not yet
        // decoded.
        EXPECT_NE(r.error.find("buffer 0: uri '" + c.uri + "'"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }

    // Images are not imported: one that may not be read is left out with a warning, and
    // one in the folder is read within its bound.
    std::ofstream(folder / "tex.png") << "png";
    std::ofstream(folder / "huge.png").close();
    // One byte more than the limit, the smallest size that must be refused.
    std::filesystem::resize_file(folder / "huge.png", tsgltf::kMaxImageBytes + 1); // sparse: costs no disk
    b.json["images"] = {{{"uri", "tex.png"}}, {{"uri", "../outside/data.bin"}}, {{"uri", "huge.png"}}, {{"uri", "pipe.bin"}}};
    scene.DeleteAllNodes();
    // The buffer is a good one, so what the load has to say can only concern the images.
    b.WriteGltf(folder / "scene.gltf", "sub/my%20data.bin");
    const auto r = tsgltf::LoadGltfScene(folder / "scene.gltf", scene);
    ASSERT_TRUE(r.ok) << r.error;
    std::string warnings;
    for (const std::string& w : r.warnings) warnings += w + '\n';
    // The first image is readable and small, so no warning may mention it. The other three are
    // named by their place in the images list.
    EXPECT_EQ(warnings.find("tex.png"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("image 1: uri '../outside/data.bin' lies outside"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("image 2: uri 'huge.png' holds"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("image 3: uri 'pipe.bin' is not a regular file"), std::string::npos) << warnings;
}

TEST_F(GltfImportTest, AccessorsWithoutDataAreBoundedBeforeTheyAreFilled) {
    // An accessor without a buffer view is all zeros, of whatever count it names: each
    // case is a few hundred bytes of JSON asking for far more than a cache could record.
    auto zeros = [](GltfBuilder& b, size_t count, const char* type) {
        b.json["accessors"].push_back({{"componentType", 5126}, {"count", count}, {"type", type}});
        return int(b.json["accessors"].size()) - 1;
    };
    // This gives 2796202 vertices, or 8388606 numbers, two fewer than 1 << 23. One such accessor
    // is therefore still allowed, and the cases below have to be refused for what they add up to.
    const size_t big = (size_t(1) << 23) / 3; // the most vertices one zero-filled accessor holds
    const Broken cases[] = {
        {"100 morph targets of 2.8 million vertices",
         [&](GltfBuilder& b) {
             const int pos = zeros(b, big, "VEC3");
             json targets = json::array();
             // All the targets share one accessor, so the sum has to count each use and not each
             // accessor.
             for (int i = 0; i < 100; ++i) targets.push_back({{"POSITION", pos}});
             b.Node({{"mesh", b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"targets", targets}}}}})}});
         }},
        {"four meshes of 2.8 million vertices",
         [&](GltfBuilder& b) {
             // Four is just enough: three such meshes hold 8388606 vertices, below the 8388608 in
             // the message, and four hold 11184808.
             for (int i = 0; i < 4; ++i)
                 b.Node({{"mesh", b.Mesh({{"primitives", {{{"attributes", {{"POSITION", zeros(b, big, "VEC3")}}}}}}})}});
         }},
        {"one mesh of four primitives of 2.8 million vertices",
         [&](GltfBuilder& b) {
             // The same primitive is listed four times, so the total within a single mesh has to
             // be bounded as well.
             const json prim = {{"attributes", {{"POSITION", zeros(b, big, "VEC3")}}}};
             b.Node({{"mesh", b.Mesh({{"primitives", {prim, prim, prim, prim}}})}});
         }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        c.edit(b);
        const auto r = Load(b);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("more than 8388608"), std::string::npos) << r.error;
        EXPECT_EQ(scene.NumNodes(), 0);
    }
}

} // namespace
