// The published table, row by row, and a walk that calls every function and property
// through the descriptor as a script front end does.

#include "host/anim/prs.h"
#include "host/scene/node.h"
#include "plugin/class_desc.h"
#include "script/cache_fns.h"
#include "tests/plugin/playing_cubes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

// "name(a: type, k: type = default) -> type"
std::wstring Signature(const std::wstring& name, const std::vector<FPParamDef>& params, FPType result) {
    std::wstring s = name + L"(";
    for (size_t i = 0; i < params.size(); ++i) {
        s += (i ? L", " : L"") + params[i].name + L": " + FPTypeName(params[i].type);
        // Only keyword parameters carry a default. That is how the tables below tell optional
        // arguments from positional ones, as in addGroup with two defaults against deleteGroup
        // with none.
        if (params[i].keyword) s += L" = " + FormatValue(params[i].defaultValue);
    }
    return s + L") -> " + FPTypeName(result);
}

// Scripts' function IDs mapped to full signatures. IDs 30 and 31 are not in use, and a function
// published under them would fail the comparison just as a missing one would.
const std::map<FunctionID, std::wstring> kFunctions = {
    {0, L"record(fileName: filename = undefined) -> bool"},
    {1, L"getElementNames(pattern: string = undefined) -> array"},
    {2, L"getElementSelection() -> bitArray"},
    {3, L"setElementSelection(indices: indices) -> bitArray"},
    {4, L"addGroup(groupName: string = \"\", addSelected: bool = false) -> bool"},
    {5, L"deleteGroup(groupName: string) -> bool"},
    {6, L"renameGroup(groupName: string, newName: string) -> bool"},
    {7, L"getSelectedGroup() -> string"},
    {8, L"setSelectedGroup(groupName: string) -> bool"},
    {9, L"getGroupMode(groupName: string) -> name"},
    {10, L"setGroupMode(groupName: string, mode: name) -> bool"},
    {11, L"getGroupElements(groupName: string) -> bitArray"},
    {12, L"setGroupElements(groupName: string, indices: indices) -> bool"},
    {13, L"addGroupElements(groupName: string, indices: indices) -> bool"},
    {14, L"removeGroupElements(groupName: string, indices: indices) -> bool"},
    {15, L"makeGroupElementsUnique(groupName: string) -> bool"},
    {16, L"getGroupEnabled(groupName: string) -> bool"},
    {17, L"setGroupEnabled(groupName: string, enabled: bool) -> bool"},
    {18, L"getGroupDelay(groupName: string) -> float"},
    {19, L"setGroupDelay(groupName: string, delay: float) -> bool"},
    {20, L"getGroupDeleteByAge(groupName: string) -> bool"},
    {21, L"setGroupDeleteByAge(groupName: string, byAge: bool) -> bool"},
    {22, L"getGroupDeleteAge(groupName: string) -> float"},
    {23, L"setGroupDeleteAge(groupName: string, age: float) -> bool"},
    {24, L"getGroupDeleteByDistance(groupName: string) -> bool"},
    {25, L"setGroupDeleteByDistance(groupName: string, byDistance: bool) -> bool"},
    {26, L"getGroupDeleteDistance(groupName: string) -> float"},
    {27, L"setGroupDeleteDistance(groupName: string, dist: float) -> bool"},
    {28, L"getGroupMatID(groupName: string) -> integer"},
    {29, L"setGroupMatID(groupName: string, matID: integer) -> bool"},
    {32, L"deleteAllGroups() -> void"},
    {33, L"explode(interval: interval, stepSize: time, selectedOnly: bool = false, reduceKeys: bool = true, "
         L"reduceStepSize: time = 0t, reduceThresh: float = 0.02, tsCacheNode: node = undefined) -> node array"},
    {34, L"reduceKeys(controller: value, interval: interval, stepSize: time, thresh: float = 0.02) -> bool"},
    {35, L"debugPrint() -> void"},
};

// Properties share one number range with the functions and are listed under the ID of their
// getter, continuing at 36.
const std::map<FunctionID, std::wstring> kProperties = {
    {36, L"version: float"},          {37, L"fileVersion: integer"},   {38, L"cacheStart: time"},
    {39, L"cacheEnd: time"},          {40, L"cacheStepSize: integer"}, {41, L"cacheFrameRate: integer"},
    {42, L"cacheNumNodes: integer"},  {43, L"cacheNumSamples: integer"}, {44, L"cacheHasVisibility: bool"},
    {45, L"cacheHasSpecifiedNormals: bool"},
};

// Both lists are collected into maps and compared as a whole, so the order of publication does not
// matter, while a changed name, type, default or ID does.
TEST(CacheFnsTable, PublishesEveryFunctionAndPropertyUnderItsIDAsTheTableGivesIt) {
    const FPInterfaceDesc& d = CacheFnsDesc();
    EXPECT_EQ(d.ID(), Interface_ID(0x4306492f, 0x5c20f67c));
    EXPECT_EQ(d.Name(), L"TS_Cache_Fns");
    EXPECT_EQ(d.Kind(), FPInterfaceKind::Mixin);
    std::map<FunctionID, std::wstring> functions, properties;
    for (const FPFunctionDef& f : d.Functions()) {
        functions[f.id] = Signature(f.name, f.params, f.result);
        EXPECT_FALSE(f.description.empty()) << f.id;
    }
    for (const FPPropertyDef& p : d.Properties()) {
        properties[p.getter] = p.name + L": " + FPTypeName(p.type);
        EXPECT_EQ(p.setter, FP_NO_FUNCTION) << p.getter; // read-only
    }
    EXPECT_EQ(functions, kFunctions);
    EXPECT_EQ(properties, kProperties);
}

// The class descriptor and an object must hand out the same description, not an equal copy, which
// is why addresses are compared.
TEST(CacheFnsTable, TheClassDescriptorAndTheObjectAnswerTheInterfaceByItsID) {
    EXPECT_EQ(GetCacheObjDesc().GetInterface(TS_CACHE_FNS_ID), &CacheFnsDesc());
    // The first half of this ID matches the real one and the second does not, so a lookup that
    // compared only one half would be noticed.
    EXPECT_EQ(GetCacheObjDesc().GetInterface(Interface_ID(0x4306492f, 0)), nullptr);
    tsCache_obj obj;
    EXPECT_EQ(obj.GetInterface(TS_CACHE_FNS_ID), &CacheFnsDesc());
    // The interface works on its own objects only.
    ReferenceTarget other;
    EXPECT_FALSE(CacheFnsDesc().Invoke(kFnGetSelectedGroup, other, FPArgs{}).ok());
}

class CacheFnsWalk : public PlayingCubesTest {};

// A value of each argument type, as a script would pass it; the group is "A".
FPValue Sample(const FPParamDef& p, INode* keyed) {
    // The samples have to be acceptable to the functions that take them, because the walk below
    // requires success from each call. The name is a valid group mode, 5 lies inside the material
    // ID range of 1 to 99, and the indices 1 and 2 exist in the three-element cache.
    switch (p.type) {
    case FPType::String: return FPValue::String(L"A");
    case FPType::Name: return FPValue::Name(L"holdOut");
    case FPType::Int: return FPValue::Int(5);
    case FPType::Float: return FPValue::Float(1.5f);
    case FPType::Bool: return FPValue::Bool(true);
    case FPType::Time: return FPValue::Time(160);
    case FPType::Interval: return FPValue::IntervalValue(Interval(0, 1600));
    case FPType::Indices: return FPValue::Items({FPValue::Int(1), FPValue::Int(2)});
    case FPType::Value: return FPValue::Node(keyed);
    // ADD_FAILURE is used because the fatal ASSERT macros cannot appear in a function that returns
    // a value. An empty value is returned so that the walk can go on.
    default: ADD_FAILURE() << "no sample for " << int(p.type); return {};
    }
}

// A function declared void answers the undefined value, so it is tested by that and not by its
// type.
bool Matches(const FPValue& v, FPType declared) {
    return declared == FPType::Void ? v.undefined() : v.type() == declared;
}

// Invokes the whole published interface on one playing object, with positional arguments only, and
// compares the type of each answer with the declared one.
TEST_F(CacheFnsWalk, EveryFunctionAndPropertyAnswersItsDeclaredType) {
    auto obj = Playing(cubes);
    ip.GetScene().CreateNode(obj, L"Cache");
    INode* keyed = ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Keyed");
    auto prs = std::make_shared<PRSController>();
    // Gives the sample node a transform controller, since reduceKeys receives this node as its
    // controller argument.
    keyed->SetTMController(prs);
    const FPInterfaceDesc& d = CacheFnsDesc();
    for (const FPFunctionDef& f : d.Functions()) {
        SCOPED_TRACE(std::string(f.name.begin(), f.name.end()));
        // Functions run one after another on the same object, and deleteGroup and deleteAllGroups
        // take "A" away. It is added again whenever it is gone, so that the next function finds
        // the group its sample argument names. renameGroup gets "A" twice and therefore leaves the
        // name as it is.
        if (obj->playbackState().groups.find(L"A") < 0) {
            ASSERT_TRUE(d.Invoke(kFnAddGroup, *obj, FPArgs{{}, {{L"groupName", FPValue::String(L"A")}}}).value().asBool());
        }
        FPArgs args;
        // Keyword arguments are left out on purpose, which makes each function run on its
        // published defaults.
        for (const FPParamDef& p : f.params)
            if (!p.keyword) args.positional.push_back(Sample(p, keyed));
        const FPResult r = d.Invoke(f.id, *obj, args);
        ASSERT_TRUE(r.ok()) << std::string(r.error().begin(), r.error().end());
        EXPECT_TRUE(Matches(r.value(), f.result)) << int(r.value().type());
    }
    for (const FPPropertyDef& p : d.Properties()) {
        const FPResult r = d.Invoke(p.getter, *obj, FPArgs{});
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(Matches(r.value(), p.type)) << p.getter;
    }
    // Read after the walk, so these values also show that the object still plays its
    // three-element, eleven-sample cache once all the functions have run.
    EXPECT_EQ(d.Invoke(kPropCacheNumNodes, *obj, FPArgs{}).value().asInt(), 3);
    EXPECT_EQ(d.Invoke(kPropCacheNumSamples, *obj, FPArgs{}).value().asInt(), 11);
}

} // namespace
