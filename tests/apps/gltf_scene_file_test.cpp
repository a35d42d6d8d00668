// An imported glTF scene saved to a scene file and loaded back, and damaged files of one.

#include "apps/gltf/gltf_animation.h"
#include "apps/gltf/gltf_classes.h"
#include "apps/gltf/gltf_scene.h"
#include "host/interface.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/text.h"
#include "tests/apps/gltf_builder.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using tstest::GltfBuilder;
using Bytes = std::vector<uint8_t>;

namespace {

// Imports a small animated glTF scene, saves it to bytes in memory, and checks that those bytes
// load back to the same transforms and that damaged ones are refused. SetUp does the import and
// the save anew for each test, leaving the source scene in imported and the saved file in bytes.
// The tests then load into a separate interface, which needs the glTF classes registered
// beforehand. The damage test finds one track by its key times and changes bytes at fixed
// distances from them, so it depends on how a track is laid out in the file.
constexpr float kS45 = 0.70710678f;
// Key times of the mover's translation, found again in the saved bytes.
const std::vector<float> kMoverTimes = {0.25f, 0.75f, 1.5f};

// Every kind of imported transform: a matrix, static TRS, and LINEAR, STEP and CUBICSPLINE
// tracks of all three parts, in a hierarchy.
GltfBuilder AnimatedScene() {
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int mesh = b.Mesh({{"primitives", {{{"attributes", {{"POSITION", pos}}}}}}});
    const int root = b.Node({{"name", "Root"}, {"matrix", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}});
    const int mover = b.Node({{"name", "Mover"}, {"mesh", mesh}, {"rotation", {0, 0, kS45, kS45}}}, root);
    b.Channel(mover, "translation", kMoverTimes, {0, 0, 0, 4, 0, 0, 4, 8, 0});
    b.Channel(mover, "scale", {0, 1}, {1, 1, 1, 2, 3, 1}, "STEP");
    const int spinner = b.Node({{"name", "Spinner"}, {"mesh", mesh}, {"translation", {1, 2, 3}}, {"scale", {2, 2, 2}}}, mover);
    // The first key's out-tangent is not zero, so the tangents must survive the save for the turn
    // between the keys to match.
    b.Channel(spinner, "rotation", {0, 2},
              {0, 0, 0, 0, /**/ 0, 0, 0, 1, /**/ 0, 0, 0.5f, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, kS45, kS45, /**/ 0, 0, 0, 0},
              "CUBICSPLINE");
    b.Node({{"name", "Still"}, {"translation", {-1, 0, 0}}});
    return b;
}

class GltfSceneFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered on the saving side too, before any node is created from the import.
        tsgltf::RegisterGltfClasses(imported.GetClassDirectory());
        const auto path = dir / "scene.gltf";
        AnimatedScene().WriteGltf(path);
        const tsgltf::LoadResult r = tsgltf::LoadGltfScene(path, imported.GetScene());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.nodesCreated, 4);
        const SceneFileResult saved = SaveSceneToBytes(imported, bytes);
        ASSERT_TRUE(saved.ok) << saved.message;
    }

    // An interface that knows the glTF classes and holds one node, to see a failed load
    // leave its scene alone.
    struct Target {
        Interface ip;
        Target() {
            tsgltf::RegisterGltfClasses(ip.GetClassDirectory());
            ip.GetScene().CreateNode(nullptr, L"Keep");
        }
        // Checks the name as well as the count, so a load that replaced the node with another
        // would also be noticed.
        bool Untouched() const { return ip.GetScene().NumNodes() == 1 && ip.GetScene().GetNode(0)->GetName() == L"Keep"; }
    };

    // Where the mover's translation track lies in bytes: its key count and first time.
    size_t MoverTimesAt(const Bytes& b) const {
        // The three times are exact in binary and are stored as plain floats, so their twelve
        // bytes can be searched for directly.
        Bytes pattern(kMoverTimes.size() * 4);
        std::memcpy(pattern.data(), kMoverTimes.data(), pattern.size());
        const auto at = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
        EXPECT_NE(at, b.end());
        return size_t(at - b.begin());
    }

    tsfixture::TempDir dir;
    Interface imported;
    Bytes bytes;
};

// Writes the lowest byte first, the order of the numbers in the file. The four bytes must already
// exist.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutFloat(Bytes& b, size_t at, float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    Put32(b, at, u);
}

TEST_F(GltfSceneFileTest, ImportedSceneLoadsBackWithTheSameTransformsAndBytes) {
    Target t;
    const SceneFileResult r = LoadSceneFromBytes(t.ip, bytes);
    ASSERT_TRUE(r.ok) << r.message;
    const Scene& before = imported.GetScene();
    const Scene& after = t.ip.GetScene();
    ASSERT_EQ(after.NumNodes(), before.NumNodes());
    // At, between and around keys of every track, and before and after them all.
    const TimeValue times[] = {-4800, 0, 1200, 2400, 3000, 4799, 4800, 6000, 7200, 9600, 12000};
    for (int i = 0; i < before.NumNodes(); ++i) {
        INode* a = before.GetNode(i);
        INode* b = after.GetNode(i);
        const std::string name = ToUTF8(a->GetName());
        EXPECT_EQ(b->GetName(), a->GetName());
        // The nodes belong to different scenes, so parents are compared by name, with an empty
        // name for a node at the top.
        EXPECT_EQ(b->GetParentNode() ? b->GetParentNode()->GetName() : L"", a->GetParentNode() ? a->GetParentNode()->GetName() : L"")
            << name;
        EXPECT_EQ(b->GetTMController()->IsAnimated(), a->GetTMController()->IsAnimated()) << name;
        for (TimeValue tick : times) {
            const Matrix3 ma = a->GetNodeTM(tick), mb = b->GetNodeTM(tick);
            // Exact equality, without a tolerance: the same stored numbers run through the same
            // evaluation must give the same result to the last bit.
            for (int row = 0; row < 4; ++row) EXPECT_EQ(mb.GetRow(row), ma.GetRow(row)) << name << " at " << tick;
        }
    }
    Bytes again;
    ASSERT_TRUE(SaveSceneToBytes(t.ip, again).ok);
    // Saving again must give identical bytes, which also covers stored data that the sampled
    // transforms would not show.
    EXPECT_EQ(again, bytes);
}

TEST_F(GltfSceneFileTest, DamagedTracksFailTheLoadAndLeaveTheScene) {
    struct Case {
        const char* name;
        std::function<void(Bytes&, size_t)> damage; // at: the first key time
        const char* reason;
    };
    // Counted from the first time, the interpolation byte is at -5, the key count at -4, and the
    // second and third times at +4 and +8. The times end at +12, so +12 + 16 falls among the
    // values. The time 0.1 goes back because the first key is at 0.25.
    const Case cases[] = {
        {"absurd key count", [](Bytes& b, size_t at) { Put32(b, at - 4, 0xFFFFFFFF); }, "does not fit"},
        {"one key more than the values", [](Bytes& b, size_t at) { Put32(b, at - 4, 4); }, "does not fit"},
        {"one key fewer than the values", [](Bytes& b, size_t at) { Put32(b, at - 4, 2); }, "more values"},
        {"unknown interpolation", [](Bytes& b, size_t at) { b[at - 5] = 9; }, "interpolation 9"},
        {"times going back", [](Bytes& b, size_t at) { PutFloat(b, at + 4, 0.1f); }, "go back"},
        {"time not a number", [](Bytes& b, size_t at) { Put32(b, at + 8, 0x7FC00000); }, "not finite"},
        {"infinite value", [](Bytes& b, size_t at) { Put32(b, at + 12 + 16, 0x7F800000); }, "not finite"},
    };
    const size_t at = MoverTimesAt(bytes);
    for (const Case& c : cases) {
        // Each case damages a new copy, and loads it into a new target, so no case sees the
        // effects of another.
        Bytes bad = bytes;
        c.damage(bad, at);
        Target t;
        const SceneFileResult r = LoadSceneFromBytes(t.ip, bad);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.name << ": " << r.message;
        EXPECT_TRUE(t.Untouched()) << c.name;
    }
}

TEST_F(GltfSceneFileTest, LoadingWithoutTheGltfClassesNamesTheClass) {
    // Its class directory never gets the glTF classes, so the loader cannot create the saved
    // controllers and must say which class it lacks.
    Interface plain;
    const SceneFileResult r = LoadSceneFromBytes(plain, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("glTF Transform"), std::string::npos) << r.message;
}

} // namespace
