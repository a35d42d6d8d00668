/*
 * Checks the cache object's parameter block against a hand-written table, and the behaviour that
 * hangs on it. kParams is the reference: the description is compared with it entry by entry, and
 * the defaults test uses the same rows to change one object and then read a second. Other tests
 * cover the rollouts, bool parameters that hold more than two values, group frame names taken from
 * the owning object, and node validators that work only while a hooks object is alive.
 */
#include "host/interface.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "plugin/params.h"
#include "plugin/validators.h"
#include "recording/scene_analysis.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

constexpr uint32_t R = PF_RESET, A = PF_ANIMATABLE, V = PF_VARIABLE_SIZE, S = PF_NO_SCRIPT,
                   N = PF_COMPUTED_NAME;
constexpr double kFrames = 9999999.0;

// One expected parameter. For file names, nodes and lists def is just 0, and ExpectDefault looks
// for an empty string, a null node or an empty list instead.
struct Row {
    ParamID id;
    const wchar_t* name;
    ParamType type;
    double def;
    double lo, hi; // lo == hi: no range
    uint32_t flags;
    int map; // -1: no control
    const wchar_t* localName = L"";
};

// The block in its stored order, which is not the order of the IDs.
const std::vector<Row> kParams = {
    {0, L"iconSize", TYPE_WORLD, 0, 0, 999999, R, 4},
    {2, L"nodes", TYPE_INODE_TAB, 0, 0, 0, V, -1},
    {3, L"fileName", TYPE_FILENAME, 0, 0, 0, R, -1},
    {4, L"playStart", TYPE_INT, 0, -kFrames, kFrames, R, 3, L"Playback Start"},
    {5, L"playSpeed", TYPE_FLOAT, 1, -999999, 999999, R | A, 3, L"Playback Speed"},
    {6, L"playFPS", TYPE_INT, 30, 1, 999999, R | A, 3},
    {7, L"playSpeedSteps", TYPE_INT, 0, 0, 3, R, 3},
    {8, L"scaleUnitsFrom", TYPE_INT, 0, 0, 6, R, 3},
    {9, L"scaleUnitsTo", TYPE_INT, 0, 0, 6, R, 3},
    {10, L"playReverse", TYPE_BOOL, 0, 0, 0, R, 3},
    {11, L"playUseGraph", TYPE_BOOL, 0, 0, 0, R, 3},
    {12, L"playFrame", TYPE_FLOAT, 0, -kFrames, kFrames, R | A, 3, L"Playback Frame"},
    {1, L"scaleUnits", TYPE_FLOAT, 1, 1e-7, 999999, R | A, 3},
    {13, L"playInORT", TYPE_INT, 1, 0, 3, R, 3},
    {14, L"playOutORT", TYPE_INT, 1, 0, 3, R, 3},
    {15, L"vpWireframe", TYPE_BOOL, 0, 0, 0, R, 4},
    {16, L"vpBoxMode", TYPE_BOOL, 0, 0, 0, R, 4},
    {17, L"vpInterpolate", TYPE_BOOL, 1, 0, 0, R, 4},
    {18, L"vpHideObjects", TYPE_BOOL, 1, 0, 0, R, 4},
    {19, L"vpShowMarkers", TYPE_BOOL, 1, 0, 0, R, 4},
    {20, L"vpDisplayIcon", TYPE_BOOL, 1, 0, 0, R, 4},
    {21, L"vpDisplayCache", TYPE_BOOL, 1, 0, 0, R, 4},
    {22, L"rendBoxMode", TYPE_BOOL, 0, 0, 0, R, 4},
    {23, L"rendInterpolate", TYPE_BOOL, 1, 0, 0, R, 4},
    {24, L"rendApplyMatID", TYPE_BOOL, 0, 0, 0, R, 4},
    {25, L"rendMatID", TYPE_INT, 99, 1, 99, R, 4},
    {26, L"rendDontDelete", TYPE_BOOL, 0, 0, 0, R, 4},
    {27, L"recStart", TYPE_INT, 0, -kFrames, kFrames, R, 2},
    {28, L"recEnd", TYPE_INT, 0, -kFrames, kFrames, R, 2},
    {29, L"recStep", TYPE_FLOAT, 1, 0.001, 999999, R, 2},
    {30, L"recSaveMaterial", TYPE_BOOL, 1, 0, 0, R, 2},
    {31, L"loadTypeLocal", TYPE_INT, 0, 0, 2, R, 3},
    {32, L"loadTypeSlave", TYPE_INT, 0, 0, 1, R, 3},
    {33, L"elementFrames", TYPE_FLOAT_TAB, 0, 0, 0, A | V | S | N, -1, L"Group Frames"},
    {34, L"triggerMode", TYPE_BOOL, 0, 0, 2, R, 3},
    {35, L"triggerOmni", TYPE_INODE, 0, 0, 0, R, 3},
    {36, L"triggerInteractive", TYPE_BOOL, 1, 0, 0, R, 3},
    {37, L"explodeStart", TYPE_INT, 0, -kFrames, kFrames, R, 6},
    {38, L"explodeEnd", TYPE_INT, 0, -kFrames, kFrames, R, 6},
    {39, L"explodeStep", TYPE_FLOAT, 1, 0.001, 999999, R, 6},
    {40, L"explodeReduce", TYPE_BOOL, 1, 0, 0, R, 6},
    {41, L"explodeReduceStep", TYPE_FLOAT, 1, 0.001, 999999, R, 6},
    {42, L"explodeReduceThresh", TYPE_FLOAT, 0.02, 0.001, 999999, R, 6},
    {43, L"explodeSelectedOnly", TYPE_BOOL, 0, 0, 0, R, 6},
    {44, L"triggerSteps", TYPE_INT, 0, 0, 3, R, 3},
    {45, L"explodeTo", TYPE_BOOL, 0, 0, 3, R, 6},
    {46, L"explodeToNode", TYPE_INODE, 0, 0, 0, R, 6},
    {47, L"recClearNodeList", TYPE_BOOL, 1, 0, 0, R, 2},
    {49, L"pb_recWriteTransform", TYPE_BOOL, 1, 0, 0, R, 2},
    {48, L"pb_recWriteDeform", TYPE_BOOL, 0, 0, 0, R, 2},
    {50, L"pb_recWriteTopology", TYPE_BOOL, 0, 0, 0, R, 2},
    {51, L"vpDeleteObjects", TYPE_BOOL, 1, 0, 0, R, 4},
};

// Every test gets its own host interface and scene.
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new object may take its frame ranges from the animation range; 0..0 keeps them
        // at the table's defaults.
        ip.SetAnimRange(Interval(0, 0));
        SetCOREInterface(&ip);
    }
    void TearDown() override { SetCOREInterface(nullptr); }

    INode* AddNode(std::shared_ptr<Object> object, const wchar_t* name) {
        return ip.GetScene().CreateNode(std::move(object), name);
    }

    Interface ip;
};

// Reads a parameter through the getter for its type. Defaults are narrowed to float before
// comparing, since 0.02 as a double is not the 0.02 a float can hold.
void ExpectDefault(const IParamBlock2& b, const Row& r) {
    switch (r.type) {
    case TYPE_INT:
    case TYPE_BOOL:
        EXPECT_EQ(b.GetInt(r.id), int(r.def)) << r.name;
        break;
    case TYPE_FLOAT:
    case TYPE_WORLD:
        EXPECT_FLOAT_EQ(b.GetFloat(r.id), float(r.def)) << r.name;
        break;
    case TYPE_FILENAME:
        EXPECT_EQ(b.GetStr(r.id), L"") << r.name;
        break;
    case TYPE_INODE:
        EXPECT_EQ(b.GetNode(r.id), nullptr) << r.name;
        break;
    case TYPE_INODE_TAB:
    case TYPE_FLOAT_TAB:
        EXPECT_EQ(b.Count(r.id), 0) << r.name;
        break;
    }
}

} // namespace

// Compares by index, so the order counts as well as the content: index 12 must hold ID 1, between
// IDs 12 and 13, and ID 49 comes before 48.
TEST(ParamsDesc, MatchesTheParameterTableInOrder) {
    const ParamBlockDesc2& d = CacheParamsDesc();
    EXPECT_EQ(d.ID(), 0);
    EXPECT_EQ(d.InternalName(), L"params");
    EXPECT_EQ(d.Version(), 0);
    // Stops here on a wrong count, because the loop uses the description's index on kParams and
    // would run past its end if the description were longer.
    ASSERT_EQ(d.Count(), int(kParams.size()));
    for (int i = 0; i < d.Count(); ++i) {
        const Row& r = kParams[size_t(i)];
        const ParamDef& p = d.GetParamDefByIndex(i);
        SCOPED_TRACE(testing::Message() << "index " << i << ", " << r.name);
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.name, r.name);
        EXPECT_EQ(p.type, r.type);
        EXPECT_DOUBLE_EQ(p.defaultValue, r.def);
        EXPECT_EQ(p.hasRange, r.lo != r.hi);
        if (r.lo != r.hi) {
            EXPECT_DOUBLE_EQ(p.rangeMin, r.lo);
            EXPECT_DOUBLE_EQ(p.rangeMax, r.hi);
        }
        EXPECT_EQ(p.flags, r.flags);
        EXPECT_EQ(p.ui.map, r.map);
        EXPECT_EQ(p.localName, r.localName);
        // Names are unique, so scripts reach every parameter by its own name (9 included).
        ASSERT_NE(d.FindByName(r.name), nullptr);
        // Comparing the ID catches a duplicate name: the lookup returns one entry for that name,
        // so the row of the other one would fail.
        EXPECT_EQ(d.FindByName(r.name)->id, r.id);
    }
    EXPECT_EQ(d.GetParamDef(pb_fileName)->assetType, 4);
}

TEST(ParamsDesc, HasTheEightRollouts) {
    struct Map {
        int dialog;
        const wchar_t* title;
        bool open;
    };
    // The position matters, since the map numbers in kParams count into this list from 0: recStart
    // has 2 (Record), playStart 3 (Playback), vpWireframe 4 (Viewport / Render) and explodeStart 6
    // (Explode to Objects).
    const Map kMaps[] = {
        {101, L"Cache File", true},
        {109, L"File Info", false},
        {103, L"Record", true},
        {104, L"Playback", true},
        {102, L"Viewport / Render", true},
        {106, L"Per-Element Control", true},
        {110, L"Explode to Objects", false},
        {111, L"About", false},
    };
    const std::vector<ParamMapDesc>& maps = CacheParamsDesc().Maps();
    ASSERT_EQ(maps.size(), std::size(kMaps));
    for (size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(maps[i].dialogID, kMaps[i].dialog) << i;
        EXPECT_EQ(maps[i].title, kMaps[i].title) << i;
        EXPECT_EQ(maps[i].initiallyOpen, kMaps[i].open) << i;
    }
}

// Changes every parameter of one object, then builds a second while the first is still alive. A
// value kept in storage common to both, and not in each object's own block, would show up in the
// second.
TEST_F(ParamsTest, NewObjectStartsAtEveryDefault) {
    INode* box = AddNode(std::make_shared<TriObject>(), L"Box");
    auto first = std::make_unique<tsCache_obj>();
    IParamBlock2& b = first->params();
    for (const Row& r : kParams) {
        switch (r.type) {
        case TYPE_INT:
        case TYPE_BOOL: {
            // Off the default and inside any range (rendMatID sits at its top).
            const int v = r.lo != r.hi && r.def + 1 > r.hi ? int(r.def) - 1 : int(r.def) + 1;
            // rendMatID is 99 in a range of 1 to 99, so 99 + 1 is too high and it gets 98; playFPS
            // gets 31. vpInterpolate, a bool with default 1 and no range, gets 2, and the next
            // check passes only if that is kept as a number and not folded to 1.
            ASSERT_TRUE(b.SetValue(r.id, 0, v)) << r.name;
            ASSERT_NE(b.GetInt(r.id), int(r.def)) << r.name;
            break;
        }
        case TYPE_FLOAT:
        case TYPE_WORLD:
            ASSERT_TRUE(b.SetValue(r.id, 0, float(r.def) + 0.5f)) << r.name;
            break;
        case TYPE_FILENAME:
            ASSERT_TRUE(b.SetValue(r.id, 0, std::wstring(L"elsewhere.tsc"))) << r.name;
            break;
        case TYPE_INODE:
            ASSERT_TRUE(b.SetValue(r.id, 0, box)) << r.name;
            break;
        case TYPE_INODE_TAB:
            ASSERT_EQ(b.Append(r.id, box), 1) << r.name;
            break;
        case TYPE_FLOAT_TAB:
            ASSERT_EQ(b.Append(r.id, 3.0f), 1) << r.name;
            break;
        }
    }
    const tsCache_obj second;
    for (const Row& r : kParams)
        ExpectDefault(second.params(), r);
}

// triggerMode (0 to 2) and explodeTo (0 to 3) are typed as bool but hold a choice of several. Each
// gets the top of its range, which a store that folds non-zero values to 1 would lose.
TEST_F(ParamsTest, BoolTypedRadiosHoldTheirWholeRange) {
    tsCache_obj obj;
    IParamBlock2& b = obj.params();
    ASSERT_TRUE(b.SetValue(pb_triggerMode, 0, 2));
    EXPECT_EQ(b.GetInt(pb_triggerMode), 2);
    ASSERT_TRUE(b.SetValue(pb_explodeTo, 0, 3));
    EXPECT_EQ(b.GetInt(pb_explodeTo), 3);
}

// Entry i of pb_elementFrames is named after group i of the object that owns the block. Two
// objects with different groups show that the name comes from the right owner.
TEST_F(ParamsTest, GroupFrameEntriesAreNamedAfterTheirObjectsGroups) {
    tsCache_obj a, b;
    ASSERT_TRUE(a.playbackState().groups.appendNamed(L"Group001"));
    ASSERT_TRUE(a.playbackState().groups.appendNamed(L"2Rocks B"));
    ASSERT_TRUE(b.playbackState().groups.appendNamed(L"Dust"));
    // Three entries for two groups: the last has no group and so gets an empty name.
    for (int i = 0; i < 3; ++i)
        ASSERT_GT(a.params().Append(pb_elementFrames, 0.0f), 0);

    // No rollout is open: the names hold for scripts as well.
    EXPECT_EQ(a.params().GetLocalName(pb_elementFrames, 0), L"Group001_Frame");
    // The leading digit and the space are dropped: 2Rocks B becomes RocksB, then _Frame is added.
    EXPECT_EQ(a.params().GetLocalName(pb_elementFrames, 1), L"RocksB_Frame");
    EXPECT_EQ(a.params().GetLocalName(pb_elementFrames, 2), L"");
    // b has a group but no list entry, so the name depends on the group alone.
    EXPECT_EQ(b.params().GetLocalName(pb_elementFrames, 0), L"Dust_Frame");
    EXPECT_EQ(a.params().GetLocalName(pb_playStart), L"Playback Start");
}

TEST_F(ParamsTest, NodeValidatorsKnowTheEditedObject) {
    auto obj = std::make_shared<tsCache_obj>();
    INode* own = AddNode(obj, L"Cache");
    INode* mesh = AddNode(std::make_shared<TriObject>(), L"Box");
    INode* deleted = AddNode(std::make_shared<TriObject>(), L"Gone");
    deleted->SetDeleted(true);
    INode* listed = AddNode(std::make_shared<TriObject>(), L"Listed");
    ASSERT_EQ(obj->params().Append(pb_nodes, listed), 1);
    INode* omni = AddNode(std::make_shared<GenLight>(GenLight::Type::Omni), L"Omni");
    INode* spot = AddNode(std::make_shared<GenLight>(GenLight::Type::TargetSpot), L"Spot");
    INode* empty = AddNode(nullptr, L"Empty");

    // Expected answers for pb_nodes, pb_explodeToNode and pb_triggerOmni. The rules differ: in
    // these cases the first takes only an unlisted mesh node, the second any live node that does
    // not show the object itself, the third only an omni light.
    struct Case {
        const char* what;
        INode* node;
        bool nodes, explode, omni;
    };
    const Case cases[] = {
        {"no node", nullptr, false, false, false},
        {"the node showing the object depends on it", own, false, false, false},
        {"a deleted node", deleted, false, false, false},
        {"a node already listed", listed, false, true, false},
        {"an omni light is no mesh", omni, false, true, true},
        {"a target spot light", spot, false, true, false},
        {"a node without an object", empty, false, true, false},
        {"a mesh node", mesh, true, true, false},
    };
    const IParamBlock2& b = obj->params();
    {
        // The validators work only while hooks exists, so the inner block sets their lifetime: the
        // table is checked inside it, and the checks after it run without them on the same
        // parameter block.
        const tsCacheParamHooks hooks(*obj);
        for (const Case& c : cases) {
            EXPECT_EQ(b.ValidateNode(pb_nodes, c.node), c.nodes) << c.what;
            EXPECT_EQ(b.ValidateNode(pb_explodeToNode, c.node), c.explode) << c.what;
            EXPECT_EQ(b.ValidateNode(pb_triggerOmni, c.node), c.omni) << c.what;
        }
    }
    // Recording itself takes listed nodes.
    EXPECT_TRUE(IsRecordableNode(*obj, {b, pb_nodes}, listed, false));
    // Closing the rollouts takes the validators away with the object they knew.
    EXPECT_TRUE(b.ValidateNode(pb_triggerOmni, spot));
    // The table refused both nodes for these parameters, so being accepted here shows that the
    // validators are gone, not that the nodes suit.
    EXPECT_TRUE(b.ValidateNode(pb_nodes, own));
}
