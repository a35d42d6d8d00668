/*
 * Saves a scene with a cache object to bytes, loads the bytes into a second interface and compares
 * the two objects by their stored state and by the meshes they show. Build makes a richly set up
 * object, Play turns an object into a list of frames and Saved turns an interface into bytes, so
 * the tests mostly compare such lists. The reader registry, the undo hold and the current
 * interface are global, which is why SetUp and TearDown reset them. Element indices past the cache
 * are pruned by a save only after the object has played, so the order of Play and Saved decides
 * the expected sets.
 */
#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/storage/storage.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"
#include "tests/plugin/lifecycle_support.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace TesselTools;

namespace {

// Valid element indices are 0 to 3, so the 12 and the 40 that Build uses lie outside the cache.
constexpr int kElements = 4, kSamples = 11, kFrames = 16; // frames past the cache's end loop

// Holds copies of the mesh arrays, so a later UpdateMesh cannot change a frame already taken. The
// defaulted comparison has no tolerance: a replayed frame must match coordinate for coordinate.
struct Frame {
    std::vector<Point3> verts;
    std::vector<Face> faces;
    bool operator==(const Frame&) const = default;
};

class SceneTest : public ::testing::Test {
protected:
    // Both interfaces get the class description, because Build creates its object in ip while the
    // loads create theirs in other.
    void SetUp() override {
        CacheReaderRegistry::instance().clear();
        theHold.Clear();
        for (Interface* i : {&ip, &other}) i->GetClassDirectory().Register(&GetCacheObjDesc());
        SetCOREInterface(&ip);
        cubes = dir / "cubes.tsc";
        tsfixture::MovingCubes(kElements, kSamples).writeTo(cubes);
        SetSceneMessageBoxes(&boxes);
    }
    // The box sink points at a member of the fixture, so it is detached before that member goes
    // away. The scenes are emptied while an interface is still current.
    void TearDown() override {
        SetSceneMessageBoxes(nullptr);
        ip.GetScene().DeleteAllNodes();
        other.GetScene().DeleteAllNodes();
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }

    // An object that uses what a scene stores of it: timing, an animated speed, groups of
    // several modes with an animated frame entry, a selection and activation by its gizmo.
    tsCache_obj& Build() {
        // The node created below keeps the object alive after this local pointer is gone, so the
        // returned reference is good until ip's scene drops the node.
        auto obj = std::make_shared<tsCache_obj>();
        IParamBlock2& b = obj->params();
        b.SetValue(pb_fileName, 0, cubes.wstring());
        b.SetValue(pb_playInORT, 0, int(kOrtLoop));
        b.SetValue(pb_playOutORT, 0, int(kOrtPingPong));
        auto speed = std::make_shared<KeyframeFloatController>();
        speed->SetKey({0, 1.0f}), speed->SetKey({8 * 160, 1.5f});
        b.SetController(pb_playSpeed, 0, speed);
        ElementGroupList& groups = obj->playbackState().groups;
        groups.appendNamed(L"Late"), groups.appendNamed(L"Held"), groups.appendNamed(L"Mat"), groups.appendNamed(L"Pinned");
        // Element 12 does not exist in the four-element cache. It is there to show when a save
        // prunes and when it does not.
        groups[0].setMode(GroupMode::Delay), groups[0].setDelay(2.0f), groups[0].setElements({1, 12});
        groups[1].setMode(GroupMode::HoldOut), groups[1].setElements({2});
        groups[2].setMode(GroupMode::SetMatID), groups[2].setGroupMatID(3), groups[2].setElements({0, 3});
        groups[3].setMode(GroupMode::SetFrame), groups[3].setElements({3}), groups[3].setRespectActivation(false);
        // Four entries for four groups. The last one, at the index of "Pinned", is animated, so a
        // load has to restore a controller and not just a number.
        b.SetCount(pb_elementFrames, 4);
        auto frame = std::make_shared<KeyframeFloatController>();
        frame->SetKey({0, 2.0f}), frame->SetKey({10 * 160, 7.0f});
        b.SetController(pb_elementFrames, 3, frame);
        obj->elementSelection() = ElementSet{1, 3, 40};
        b.SetValue(pb_triggerMode, 0, 1);
        // The cast to a reference throws if the gizmo has another kind of controller, so a wrong
        // type ends the test here.
        auto& gizmo = dynamic_cast<KeyframeMatrix3Controller&>(obj->gizmo());
        gizmo.SetPositionKey(0, {-3, 0, 0}), gizmo.SetPositionKey(12 * 160, {8, 0, 0});
        INode* node = ip.GetScene().CreateNode(obj, L"Cache");
        node->SetNodeTM(0, TransMatrix({1, 2, 3}));
        // A second, unrelated node shows whether the rest of a scene survives when part of the
        // cache object is refused.
        ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Other");
        return *obj;
    }

    // The node must exist, so callers assert that the load succeeded before they come here.
    static tsCache_obj& CacheIn(Interface& i) {
        return dynamic_cast<tsCache_obj&>(*i.GetScene().GetINodeByName(L"Cache")->GetObjectRef());
    }

    // Every frame as the object shows it, built in the interface that holds it.
    std::vector<Frame> Play(Interface& in, tsCache_obj& obj) {
        // UpdateMesh works against the current interface, so the one holding the object is made
        // current for the loop. Frames are 160 ticks apart: frame 15, the last, is built at 2400.
        SetCOREInterface(&in);
        std::vector<Frame> frames;
        for (int f = 0; f < kFrames; ++f) {
            obj.UpdateMesh(f * 160);
            frames.push_back({obj.mesh.verts, obj.mesh.faces});
        }
        // Goes back to ip whatever was passed in, since the tests count on the state SetUp left.
        SetCOREInterface(&ip);
        return frames;
    }

    // A failed save is recorded as a test failure but does not stop the caller, which then gets
    // whatever bytes were written.
    std::vector<uint8_t> Saved(Interface& in) {
        std::vector<uint8_t> bytes;
        const SceneFileResult r = SaveSceneToBytes(in, bytes);
        EXPECT_TRUE(r.ok) << r.message;
        return bytes;
    }

    Interface ip, other;
    tsfixture::TempDir dir;
    std::filesystem::path cubes;
    lifecycle::CapturedBoxes boxes;
};

} // namespace

TEST_F(SceneTest, ALoadedObjectPlaysAsTheSavedOneAndSavesTheSameBytes) {
    tsCache_obj& saved = Build();
    const std::vector<Frame> played = Play(ip, saved);
    // Eight vertices for each of four cubes, 32 in all. This rules out a comparison of empty
    // meshes that would pass for nothing.
    ASSERT_EQ(played[0].verts.size(), size_t(kElements * 8));
    const std::vector<uint8_t> bytes = Saved(ip);
    // Saving dropped the element past the cache from the live group.
    EXPECT_EQ(saved.playbackState().groups[0].elements(), (ElementSet{1}));

    ASSERT_TRUE(LoadSceneFromBytes(other, bytes).ok);
    tsCache_obj& loaded = CacheIn(other);
    // The object counts as loading until its first UpdateMesh; Play below ends that state.
    EXPECT_TRUE(loaded.loading());
    // Saved again before it ever played: the same bytes.
    EXPECT_EQ(Saved(other), bytes);

    // The saved object's own list was pruned by the save, so both sides hold {1} in the first
    // group.
    EXPECT_EQ(loaded.playbackState().groups.groups(), saved.playbackState().groups.groups());
    EXPECT_EQ(loaded.playbackState().groups.selectedIndex(), -1);
    // The 40 is gone because the object had played before the save, which made the element count
    // known.
    EXPECT_EQ(loaded.elementSelection(), (ElementSet{1, 3}));
    EXPECT_EQ(loaded.params().GetStr(pb_fileName), cubes.wstring());
    EXPECT_EQ(loaded.params().GetInt(pb_playInORT), int(kOrtLoop));
    // Frame 6 lies between the keys at 0 and 12, so this checks the value between keys as well as
    // the keys themselves.
    EXPECT_EQ(loaded.gizmo().GetValue(6 * 160), saved.gizmo().GetValue(6 * 160));

    const std::vector<Frame> replayed = Play(other, loaded);
    for (int f = 0; f < kFrames; ++f) EXPECT_EQ(replayed[size_t(f)], played[size_t(f)]) << "frame " << f;
    EXPECT_FALSE(loaded.loading());
    // Playing must not alter anything that is stored, and there is nothing left to prune.
    EXPECT_EQ(Saved(other), bytes);
}

TEST_F(SceneTest, OldGroupRecordsWarnOnceAndTheRestOfTheSceneLoads) {
    Build();
    // Saved without playing, so the selection keeps its 40, as checked at the end.
    std::vector<uint8_t> bytes = Saved(ip);
    // Every group record becomes version 4: the first record's version, then the rest.
    size_t patched = 0;
    for (const char* name : {"Late", "Held", "Mat", "Pinned"}) {
        const std::string n = name;
        // A record starts with its version and the name's length, both as four bytes with the
        // lowest first, then one byte per character. "Late" gives 5 0 0 0 4 0 0 0 and its four
        // letters.
        std::vector<uint8_t> pattern = {5, 0, 0, 0, uint8_t(n.size()), 0, 0, 0};
        pattern.insert(pattern.end(), n.begin(), n.end());
        auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        // Stops before the write below could go through the end iterator.
        ASSERT_NE(at, bytes.end()) << name;
        *at = 4;
        ++patched;
    }
    ASSERT_EQ(patched, 4u);

    const SceneFileResult r = LoadSceneFromBytes(other, bytes);
    ASSERT_TRUE(r.ok) << r.message;
    // Four refused records give one warning, not four.
    ASSERT_EQ(boxes.warnings.size(), 1u);
    EXPECT_EQ(boxes.warnings[0].caption, L"Tessel Cache - Loading Groups");
    EXPECT_EQ(boxes.warnings[0].text, L"The element groups stored in this max file could not be loaded because they "
                                      L"are incompatible with this version of the Tessel Cache plugin.");
    tsCache_obj& loaded = CacheIn(other);
    EXPECT_TRUE(loaded.playbackState().groups.empty());
    // The frame entries belong to the groups by index, so they go when the groups go.
    EXPECT_EQ(loaded.params().Count(pb_elementFrames), 0);
    EXPECT_EQ(loaded.elementSelection(), (ElementSet{1, 3, 40}));
    EXPECT_EQ(loaded.params().GetInt(pb_playOutORT), int(kOrtPingPong));
    EXPECT_NE(other.GetScene().GetINodeByName(L"Other"), nullptr);
}

TEST_F(SceneTest, WithoutALoadedCacheNothingIsPruned) {
    tsCache_obj& obj = Build();
    // Never played: element 12 and selected element 40 are kept.
    ASSERT_TRUE(LoadSceneFromBytes(other, Saved(ip)).ok);
    EXPECT_EQ(CacheIn(other).playbackState().groups[0].elements(), (ElementSet{1, 12}));
    EXPECT_EQ(CacheIn(other).elementSelection(), (ElementSet{1, 3, 40}));
    EXPECT_EQ(obj.playbackState().groups[0].elements(), (ElementSet{1, 12}));
}

TEST_F(SceneTest, ACloneIsIndependent) {
    tsCache_obj& original = Build();
    original.elementFilter() = L"Cube*";
    const std::vector<Frame> played = Play(ip, original);
    const std::shared_ptr<tsCache_obj> copy = original.Clone();
    EXPECT_EQ(copy->elementFilter(), L"Cube*");
    EXPECT_EQ(copy->elementSelection(), original.elementSelection());
    // The copy's node gets the original's transform, so its place in the scene cannot make the
    // frames differ.
    ip.GetScene().CreateNode(copy, L"Copy")->SetNodeTM(0, TransMatrix({1, 2, 3}));
    EXPECT_EQ(Play(ip, *copy), played);

    // Edits of the copy: its groups, selection, parameters, frame entries and gizmo.
    copy->playbackState().groups[0].setDelay(5.0f);
    copy->playbackState().groups.erase(L"Held");
    copy->elementSelection().insert(0);
    copy->params().SetValue(pb_playStart, 0, 3);
    // Writing through the controller would also change the original if the clone had only shared
    // the pointer.
    copy->params().GetController(pb_elementFrames, 3)->SetValue(0, 9.0f);
    copy->params().GetController(pb_playSpeed)->SetValue(0, 3.0f);
    copy->gizmo().SetValue(0, TransMatrix({50, 0, 0}));
    EXPECT_NE(Play(ip, *copy), played);

    EXPECT_EQ(original.playbackState().groups.size(), 4);
    EXPECT_EQ(original.playbackState().groups[0].delay(), 2.0f);
    EXPECT_EQ(original.elementSelection(), (ElementSet{1, 3, 40}));
    EXPECT_EQ(original.params().GetInt(pb_playStart), 0);
    // Makes the original compute its frames again, so the comparison cannot be answered by a mesh
    // kept from before the edits.
    original.invalidate();
    EXPECT_EQ(Play(ip, original), played);
}

TEST_F(SceneTest, MalformedObjectDataFailsWithAMessage) {
    Build();
    const std::vector<uint8_t> bytes = Saved(ip);
    // Cut anywhere: an error, never a scene.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        const SceneFileResult r = LoadSceneFromBytes(other, std::span(bytes.data(), n));
        ASSERT_FALSE(r.ok) << n;
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(other.GetScene().NumNodes(), 0);

    // The object's own chunks, read directly.
    struct Case {
        const char* what;
        std::function<void(ISave&)> write;
        // Text that must occur somewhere in the load's error message.
        const char* reason;
    };
    // The first chunk announces 1048576 groups and ends right after the count. The second holds
    // the number 1000 and no bits.
    const Case cases[] = {
        {"a group count beyond the chunk",
         [](ISave& s) { s.BeginChunk(0x0200), s.WriteI32(1 << 20), s.EndChunk(); }, "0 left"},
        {"a selection longer than its chunk",
         [](ISave& s) { s.BeginChunk(0x0100), s.WriteU32(1000), s.EndChunk(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ISave save;
        c.write(save);
        ILoad load(save.Bytes());
        tsCache_obj obj(true);
        EXPECT_EQ(obj.Load(&load), IO_ERROR);
        EXPECT_NE(load.ErrorText().find(c.reason), std::string::npos) << load.ErrorText();
        EXPECT_TRUE(obj.playbackState().groups.empty());
    }

    // Unknown chunks are skipped; the selection comes back.
    ISave save;
    save.BeginChunk(0x0300), save.WriteU32(7), save.EndChunk();
    // Five bits with 1 and 4 set come back as the element set {1, 4}.
    BitArray bits(5);
    bits.Set(1), bits.Set(4);
    save.BeginChunk(0x0100), bits.Save(&save), save.EndChunk();
    ILoad load(save.Bytes());
    tsCache_obj obj(true);
    ASSERT_EQ(obj.Load(&load), IO_OK);
    EXPECT_EQ(obj.elementSelection(), (ElementSet{1, 4}));
    // After the references are restored the object insists on its block.
    obj.SetReference(tsCache_obj::kParamsRef, std::make_shared<TriObject>());
    // Load has already returned IO_OK. References are restored later, so a wrong one can only be
    // noticed in the callback, here a TriObject where the parameter block belongs.
    EXPECT_EQ(load.RunPostLoadCallbacks(), IO_ERROR);
    EXPECT_NE(load.ErrorText().find("reference 0"), std::string::npos);
}

TEST_F(SceneTest, AnObjectLoadedWhileTheHostIsAtASubObjectLevelReturnsItToTheObject) {
    Build();
    const std::vector<uint8_t> bytes = Saved(ip);
    GetCOREInterface()->SetSubObjectLevel(2);
    // Read after the level is set, so that only changes caused by the load are counted.
    const int levelChanges = GetCOREInterface()->PipeSelLevelChanges();
    ASSERT_TRUE(LoadSceneFromBytes(other, bytes).ok);
    EXPECT_EQ(GetCOREInterface()->GetSubObjectLevel(), 0);
    EXPECT_EQ(GetCOREInterface()->PipeSelLevelChanges(), levelChanges + 1);
    EXPECT_EQ(CacheIn(other).subObjectLevel(), 0);
}
