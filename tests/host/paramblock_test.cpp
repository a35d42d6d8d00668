#include "host/interface.h"
#include "host/paramblock.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum : ParamID { kSize, kCount, kMode, kFlag, kFile, kSpeed, kNodes, kFrames, kTarget, kFps };

// A small descriptor with one parameter of every kind the system uses.
const ParamBlockDesc2& TestDesc() {
    static const ParamBlockDesc2 desc = [] {
        ParamBlockDesc2 d(0, L"params");
        d.AddMap(101, L"Main");
        d.AddParam(kSize, L"size", TYPE_WORLD, PF_RESET).Range(0, 100).Spinner(0, 1000, 1001);
        d.AddParam(kCount, L"count", TYPE_INT, PF_RESET).Default(5).Range(1, 10).Spinner(0, 1002, 1003, 1.0f);
        d.AddParam(kMode, L"mode", TYPE_INT, PF_RESET).Default(1).Range(0, 3).Combo(0, 1004, {L"A", L"B", L"C", L"D"});
        d.AddParam(kFlag, L"flag", TYPE_BOOL, PF_RESET).Default(1).CheckBox(0, 1005).Enables({kSize});
        d.AddParam(kFile, L"file", TYPE_FILENAME, PF_RESET).Default(L"a.tsc").AssetType(4);
        d.AddParam(kSpeed, L"speed", TYPE_FLOAT, PF_RESET | PF_ANIMATABLE)
            .Default(1.0)
            .Range(-10, 10)
            .Spinner(0, 1006, 1007)
            .LocalName(L"Speed");
        d.AddParam(kNodes, L"nodes", TYPE_INODE_TAB, PF_VARIABLE_SIZE);
        d.AddParam(kFrames, L"frames", TYPE_FLOAT_TAB, PF_ANIMATABLE | PF_VARIABLE_SIZE | PF_NO_SCRIPT | PF_COMPUTED_NAME)
            .LocalName(L"Frames");
        d.AddParam(kTarget, L"target", TYPE_INODE, PF_RESET).PickNode(0, 1008, L"Pick");
        d.AddParam(kFps, L"fps", TYPE_INT, PF_RESET | PF_ANIMATABLE).Default(30).Range(1, 999999).Spinner(0, 1009, 1010);
        return d;
    }();
    return desc;
}

// The block's owner, shown by a node: it logs every change it hears with the parameter
// the block names.
class Owner : public GeomObject {
public:
    Owner() { SetReference(0, std::make_shared<IParamBlock2>(TestDesc())); }
    IParamBlock2& pb() const { return static_cast<IParamBlock2&>(*GetReference(0)); }
    Class_ID ClassID() const override { return {0x4f574e52, 0}; }

    struct Heard {
        ParamID id;
        int tab;
    };
    std::vector<Heard> heard;

protected:
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage message, PartID) override {
        if (message == REFMSG_CHANGE) {
            int tab = -9;
            const ParamID id = pb().LastNotifyParamID(&tab);
            heard.push_back({id, tab});
        }
        return REF_SUCCEED;
    }
};

class ParamBlockTest : public testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        owner = std::make_shared<Owner>();
        ip.GetScene().CreateNode(owner, L"cache");
    }
    void TearDown() override { SetCOREInterface(nullptr); }

    IParamBlock2& pb() { return owner->pb(); }
    INode* NewNode(const wchar_t* name) { return ip.GetScene().CreateNode(std::make_shared<TriObject>(), name); }

    Interface ip;
    std::shared_ptr<Owner> owner;
};

} // namespace

TEST(ParamBlockDesc, OrderLookupAndDuplicates) {
    const ParamBlockDesc2& d = TestDesc();
    EXPECT_EQ(d.Count(), 10);
    EXPECT_EQ(d.IndextoID(6), kNodes);
    EXPECT_EQ(d.IDtoIndex(kFps), 9);
    EXPECT_EQ(d.IDtoIndex(77), -1);
    ASSERT_NE(d.FindByName(L"frames"), nullptr);
    EXPECT_EQ(d.FindByName(L"frames")->id, kFrames);
    EXPECT_EQ(d.GetParamDef(kMode)->ui.items.size(), 4u);
    EXPECT_EQ(d.GetParamDef(kCount)->ui.controlIDs, (std::vector<int>{1002, 1003}));

    ParamBlockDesc2 dup(1, L"dup");
    dup.AddParam(3, L"a", TYPE_INT);
    EXPECT_THROW(dup.AddParam(3, L"b", TYPE_FLOAT), std::logic_error);
}

TEST_F(ParamBlockTest, NewBlocksStartAtTheDefaults) {
    pb().SetValue(kCount, 0, 9);
    pb().SetValue(kFile, 0, L"other.tsc");
    IParamBlock2 fresh(TestDesc()); // whatever the previous block was set to
    EXPECT_FLOAT_EQ(fresh.GetFloat(kSize), 0.0f);
    EXPECT_EQ(fresh.GetInt(kCount), 5);
    EXPECT_EQ(fresh.GetInt(kMode), 1);
    EXPECT_EQ(fresh.GetInt(kFlag), 1);
    EXPECT_EQ(fresh.GetStr(kFile), L"a.tsc");
    EXPECT_FLOAT_EQ(fresh.GetFloat(kSpeed), 1.0f);
    EXPECT_EQ(fresh.Count(kNodes), 0);
    EXPECT_EQ(fresh.Count(kFrames), 0);
    EXPECT_EQ(fresh.GetNode(kTarget), nullptr);
    EXPECT_EQ(fresh.GetInt(kFps), 30);
    EXPECT_EQ(fresh.LastNotifyParamID(), -1);
    EXPECT_EQ(fresh.GetOwner(), nullptr);
    EXPECT_EQ(pb().GetOwner(), owner.get());
}

TEST_F(ParamBlockTest, SpinnersClampAndOtherControlsKeepWhatTheyAreGiven) {
    struct Case {
        ParamID id;
        double set;
        double expected;
    };
    const Case cases[] = {
        {kSize, 150.0, 100.0}, {kSize, -1.0, 0.0}, {kCount, 20, 10},  {kCount, 0, 1},     {kCount, 3.6, 4},
        {kMode, 7, 7},         {kFlag, 2, 2},      {kSpeed, 1.5, 1.5}, {kSpeed, -99, -10},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(pb().SetValue(k.id, 0, k.set)) << k.id;
        const double got = IsIntType(TestDesc().GetParamDef(k.id)->type) ? double(pb().GetInt(k.id)) : double(pb().GetFloat(k.id));
        EXPECT_DOUBLE_EQ(got, k.expected) << "param " << k.id << " set " << k.set;
    }
    // Wrong kinds and unknown IDs change nothing.
    EXPECT_FALSE(pb().SetValue(kFile, 0, 3));
    EXPECT_FALSE(pb().SetValue(kSize, 0, L"x"));
    EXPECT_FALSE(pb().SetValue(kCount, 0, NewNode(L"n")));
    EXPECT_FALSE(pb().SetValue(ParamID(99), 0, 1));
    EXPECT_EQ(pb().GetStr(kFile), L"a.tsc");
    EXPECT_EQ(pb().GetInt(kSpeed), 0); // reading the wrong type
}

TEST_F(ParamBlockTest, ListParameters) {
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    INode* c = NewNode(L"c");
    EXPECT_EQ(pb().Append(kNodes, a), 1);
    EXPECT_EQ(pb().Append(kNodes, c), 2);
    EXPECT_TRUE(pb().Insert(kNodes, 1, b));
    EXPECT_EQ(pb().Append(kNodes, 1.0f), -1); // not a float list
    EXPECT_FALSE(pb().Insert(kNodes, 5, a));
    ASSERT_EQ(pb().Count(kNodes), 3);
    EXPECT_EQ(pb().GetNode(kNodes, 0, 1), b);
    EXPECT_EQ(pb().GetNode(kNodes, 0, 3), nullptr);
    EXPECT_TRUE(pb().Delete(kNodes, 0, 2));
    EXPECT_FALSE(pb().Delete(kNodes, 0, 2));
    ASSERT_EQ(pb().Count(kNodes), 1);
    EXPECT_EQ(pb().GetNode(kNodes, 0, 0), c);
    EXPECT_TRUE(pb().SetCount(kNodes, 3)); // new entries are empty
    EXPECT_EQ(pb().GetNode(kNodes, 0, 2), nullptr);
    EXPECT_TRUE(pb().SetValue(kNodes, 0, a, 2));
    EXPECT_FALSE(pb().SetValue(kNodes, 0, a, 3));
    EXPECT_EQ(pb().GetNode(kNodes, 0, 2), a);
    EXPECT_TRUE(pb().SetCount(kNodes, 0));
    EXPECT_FALSE(a->HasDependents()); // dropped entries release their nodes
    ASSERT_TRUE(pb().SetValue(kTarget, 0, a));
    ASSERT_TRUE(pb().SetValue(kTarget, 0, nullptr));
    EXPECT_EQ(pb().GetNode(kTarget), nullptr);
    EXPECT_FALSE(a->HasDependents());

    EXPECT_EQ(pb().Append(kFrames, 2.5f), 1);
    EXPECT_TRUE(pb().Insert(kFrames, 0, 1.5f));
    EXPECT_FLOAT_EQ(pb().GetFloat(kFrames, 0, 1), 2.5f);
    EXPECT_TRUE(pb().SetValue(kFrames, 0, 4.0f, 0));
    EXPECT_FLOAT_EQ(pb().GetFloat(kFrames, 0, 0), 4.0f);
    EXPECT_FALSE(pb().SetCount(kSpeed, 2)); // not a list
    EXPECT_EQ(pb().Count(kSpeed), 1);
}

TEST_F(ParamBlockTest, ControllersDriveAnimatableParameters) {
    auto speed = std::make_shared<KeyframeFloatController>();
    speed->SetKey({0, 0.0f});
    speed->SetKey({100, 2.0f});
    ASSERT_TRUE(pb().SetValue(kSpeed, 0, 3.0f)); // the constant, before any controller
    ASSERT_TRUE(pb().SetController(kSpeed, 0, speed));
    EXPECT_EQ(pb().GetController(kSpeed), speed.get());
    EXPECT_FLOAT_EQ(pb().GetFloat(kSpeed, 50), 1.0f);
    ASSERT_TRUE(pb().SetValue(kSpeed, 200, 4.0f)); // goes to the controller: a key at 200
    EXPECT_EQ(speed->NumKeys(), 3);
    EXPECT_FLOAT_EQ(pb().GetFloat(kSpeed, 150), 3.0f);
    ASSERT_TRUE(pb().SetController(kSpeed, 0, nullptr));
    EXPECT_FLOAT_EQ(pb().GetFloat(kSpeed, 150), 3.0f); // the constant is back
    EXPECT_EQ(pb().GetController(kSpeed), nullptr);

    EXPECT_FALSE(pb().SetController(kCount, 0, speed)); // not animatable
    EXPECT_FALSE(pb().SetController(kFrames, 0, speed)); // no entry 0 yet

    // Each float list entry has its own controller; an int parameter rounds its value.
    pb().SetCount(kFrames, 2);
    auto second = std::make_shared<KeyframeFloatController>(7.0f);
    ASSERT_TRUE(pb().SetController(kFrames, 1, second));
    EXPECT_FLOAT_EQ(pb().GetFloat(kFrames, 0, 1), 7.0f);
    EXPECT_EQ(pb().GetController(kFrames, 0), nullptr);
    // Halves away from zero; whole numbers as they are.
    for (const auto& [value, rounded] : {std::pair{24.6f, 25}, {2.5f, 3}, {-2.5f, -3}, {-7.0f, -7}, {-0.4f, 0}}) {
        ASSERT_TRUE(pb().SetController(kFps, 0, std::make_shared<KeyframeFloatController>(value)));
        EXPECT_EQ(pb().GetInt(kFps), rounded) << value;
    }
}

TEST_F(ParamBlockTest, ChangesNameTheParameterThatSentThem) {
    INode* light = NewNode(L"light");
    auto speed = std::make_shared<KeyframeFloatController>();
    pb().SetController(kSpeed, 0, speed);
    pb().SetCount(kFrames, 3);
    pb().Append(kNodes, NewNode(L"x"));
    pb().Append(kNodes, light);
    owner->heard.clear();

    pb().SetValue(kCount, 0, 2);
    pb().SetValue(kFrames, 0, 1.0f, 2);
    speed->SetKey({10, 1.0f});                                          // the controller's own change
    light->GetTMController()->SetValue(0, TransMatrix({1.0f, 0.0f, 0.0f})); // a referenced node's change
    pb().SetValue(kSpeed, 0, 5.0f);                                      // through the controller: once
    ASSERT_EQ(owner->heard.size(), 5u);
    const std::pair<ParamID, int> expected[] = {{kCount, 0}, {kFrames, 2}, {kSpeed, 0}, {kNodes, 1}, {kSpeed, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(owner->heard[i].id, expected[i].first) << i;
        EXPECT_EQ(owner->heard[i].tab, expected[i].second) << i;
    }

    pb().EnableNotifications(false);
    pb().SetValue(kMode, 0, 3);
    speed->SetKey({20, 1.0f});
    pb().EnableNotifications(true);
    EXPECT_EQ(owner->heard.size(), 5u);
    EXPECT_EQ(pb().GetInt(kMode), 3); // the edit still happened
    EXPECT_EQ(pb().LastNotifyParamID(), kSpeed);
}

TEST_F(ParamBlockTest, DeletedNodesLeaveEmptyEntriesAndTellTheOwner) {
    INode* a = NewNode(L"a");
    INode* b = NewNode(L"b");
    pb().SetValue(kTarget, 0, a);
    pb().Append(kNodes, b);
    pb().Append(kNodes, a);
    owner->heard.clear();

    ASSERT_TRUE(ip.GetScene().DeleteNode(a));
    EXPECT_EQ(pb().GetNode(kTarget), nullptr);
    EXPECT_EQ(pb().Count(kNodes), 2); // the entry stays, empty
    EXPECT_EQ(pb().GetNode(kNodes, 0, 0), b);
    EXPECT_EQ(pb().GetNode(kNodes, 0, 1), nullptr);
    ASSERT_EQ(owner->heard.size(), 2u); // once per parameter
    EXPECT_EQ(owner->heard[0].id, kNodes);
    EXPECT_EQ(owner->heard[0].tab, 1);
    EXPECT_EQ(owner->heard[1].id, kTarget);

    // A block that goes first leaves nothing behind on its nodes.
    auto loose = std::make_unique<IParamBlock2>(TestDesc());
    loose->SetValue(kTarget, 0, b);
    loose.reset();
    EXPECT_EQ(b->GetDependents(), (std::vector<ReferenceTarget*>{&pb()}));
}

TEST_F(ParamBlockTest, TheOwnersOwnNodeCannotBeHeld) {
    INode* self = ip.GetScene().NodesReferencing(owner.get()).front();
    EXPECT_EQ(self->TestForLoop(owner.get()), REF_FAIL);
    EXPECT_FALSE(pb().SetValue(kTarget, 0, self)); // it would close node -> owner -> block -> node
    EXPECT_EQ(pb().Append(kNodes, self), -1);
    EXPECT_EQ(pb().Count(kNodes), 0);
    EXPECT_TRUE(DependsOn(*self, *owner));
}

TEST_F(ParamBlockTest, ValidatorAndAccessorHooks) {
    struct OnlyNamed : PBValidator {
        std::vector<INode*> asked;
        bool Validate(INode* node) override {
            asked.push_back(node);
            return node && node->GetName() == L"ok";
        }
    };
    struct Names : PBAccessor {
        std::vector<std::pair<ParamID, int>> asked;
        IParamBlock2* block = nullptr;
        std::wstring GetLocalName(IParamBlock2* b, ParamID id, int tab) override {
            block = b;
            asked.emplace_back(id, tab);
            return tab < 2 ? L"g" + std::to_wstring(tab) + L"_Frame" : L"";
        }
    };
    ParamBlockDesc2 desc = TestDesc(); // a copy: hooks are per descriptor
    OnlyNamed validator;
    Names names;
    ASSERT_TRUE(desc.SetValidator(kTarget, &validator));
    ASSERT_TRUE(desc.SetAccessor(kFrames, &names));
    ASSERT_TRUE(desc.SetAccessor(kSpeed, &names)); // no computed-name flag: never asked
    EXPECT_FALSE(desc.SetValidator(ParamID(99), &validator));
    IParamBlock2 block(desc);

    INode* ok = NewNode(L"ok");
    INode* no = NewNode(L"no");
    EXPECT_TRUE(block.ValidateNode(kTarget, ok));
    EXPECT_FALSE(block.ValidateNode(kTarget, no));
    EXPECT_EQ(validator.asked, (std::vector<INode*>{ok, no}));
    EXPECT_TRUE(block.ValidateNode(kNodes, no)); // no validator

    EXPECT_EQ(block.GetLocalName(kFrames, 1), L"g1_Frame");
    EXPECT_EQ(block.GetLocalName(kFrames, 5), L"");
    EXPECT_EQ(names.block, &block);
    EXPECT_EQ(block.GetLocalName(kSpeed), L"Speed");
    EXPECT_EQ(block.GetLocalName(kCount), L"");
    EXPECT_EQ(names.asked, (std::vector<std::pair<ParamID, int>>{{kFrames, 1}, {kFrames, 5}}));
}
