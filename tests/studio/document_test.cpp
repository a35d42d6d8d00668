// The studio's document: opening by extension, the edited object, scenes saved and loaded,
// and the time it plays.

#include "apps/studio/document.h"

#include "host/scene/scene.h"
#include "host/undo.h"
#include "plugin/group_operations.h"

#include <gtest/gtest.h>

#include <fstream>

namespace studio {
namespace {

using namespace TesselTools;

// The checks below rely on this example cache holding 48 nodes.
const std::filesystem::path kDebris = std::filesystem::path(TS_EXAMPLES_DIR) / "debris.tsc";

// Creates the folder but not the file, so a name no test writes, such as missing.tsc, stays
// absent. The tests share the folder and need distinct names.
std::filesystem::path TempPath(const char* name) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "studio_document";
    std::filesystem::create_directories(dir);
    return dir / name;
}

TEST(StudioDocument, OpensByExtensionAndEditsTheCacheObject) {
    Document doc;
    EXPECT_EQ(doc.object(), nullptr);
    ASSERT_EQ(doc.open(kDebris), "");
    ASSERT_NE(doc.object(), nullptr);
    EXPECT_TRUE(doc.rollouts().isOpen());
    EXPECT_EQ(doc.object()->reader()->cacheNumNodes(), 48);
    EXPECT_EQ(doc.node()->GetObjectRef(), doc.object());

    // The .tss extension sends this file to the scene loader, so the refusal has to come from its
    // content.
    const std::filesystem::path garbage = TempPath("garbage.tss");
    std::ofstream(garbage, std::ios::binary) << "not a scene";
    const struct {
        std::filesystem::path path;
        const char* says;
    } faults[] = {{TempPath("missing.tsc"), "File not found."}, {garbage, "garbage.tss"}, {TempPath("none.gltf"), "none.gltf"}};
    for (const auto& f : faults) {
        EXPECT_NE(doc.open(f.path).find(f.says), std::string::npos) << f.path;
        // A failed open leaves what was open in place.
        EXPECT_EQ(doc.ip().GetScene().NumNodes(), 1) << f.path;
        ASSERT_NE(doc.object(), nullptr) << f.path;
    }
    // A second cache is a second object, and the one edited from now on.
    tsCache_obj* first = doc.object();
    ASSERT_EQ(doc.open(kDebris), "");
    EXPECT_EQ(doc.ip().GetScene().NumNodes(), 2);
    EXPECT_NE(doc.object(), first);
    EXPECT_EQ(tsCache_obj::EditedObject(), doc.object());
}

TEST(StudioDocument, SavedSceneLoadsBackWithItsGroupsAndEditsTheObjectAgain) {
    const std::filesystem::path scene = TempPath("groups.tss");
    {
        // The block destroys this document before the next is built, so what is checked afterwards
        // can come only from the saved file.
        Document doc;
        ASSERT_EQ(doc.open(kDebris), "");
        SetElementSelection(*doc.object(), ElementSet{1, 2, 3});
        ASSERT_TRUE(AddGroup(*doc.object(), L"Top", false, true));
        // The new group leaves an undo step here, which gives the empty label after loading its
        // meaning.
        EXPECT_EQ(doc.undoLabel().empty(), false);
        doc.setFrame(7);
        ASSERT_EQ(doc.saveScene(scene), "");
    }
    Document doc;
    ASSERT_EQ(doc.open(scene), "");
    ASSERT_NE(doc.object(), nullptr);
    EXPECT_DOUBLE_EQ(doc.frame(), 7.0);
    ASSERT_EQ(doc.object()->playbackState().groups.size(), 1);
    EXPECT_EQ(doc.object()->playbackState().groups[0].name(), L"Top");
    EXPECT_EQ(doc.undoLabel(), "") << "a loaded scene starts a new history";
}

TEST(StudioDocument, PlayingStepsAFrameAndWrapsAtTheRangesEnd) {
    Document doc;
    // The range is in ticks, so three frames are 3 times the ticks per frame. Its end counts as a
    // playable frame: from 2 the first step shows 3, and the next wraps to 0.
    doc.ip().SetAnimRange(Interval(0, 3 * doc.ip().GetTicksPerFrame()));
    doc.setFrame(2);
    doc.tick();
    EXPECT_DOUBLE_EQ(doc.frame(), 2.0) << "stopped: no step";
    doc.setPlaying(true);
    doc.tick();
    EXPECT_DOUBLE_EQ(doc.frame(), 3.0);
    doc.tick();
    EXPECT_DOUBLE_EQ(doc.frame(), 0.0);
    // NaN compares false with both range ends and would get through a plain limit check, so it
    // needs its own handling. The frame still reads 0.
    doc.setFrame(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(doc.frame(), 0.0);
}

} // namespace
} // namespace studio
