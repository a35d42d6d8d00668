/*
 * Runs a tsCache_obj through creation, loading, cloning, editing, rendering, undo and destruction,
 * checking the state each step leaves behind. Most tests build a mesh at time 0, make one change,
 * then look at what was invalidated: the sweep request and evaluation stamp in playbackState(),
 * and lastBuiltTime() for the mesh. That first UpdateMesh matters, because a stamp that was empty
 * from the start would prove nothing. The interface, the undo hold, the parameter descriptor and
 * the reader registry are shared beyond a single object, so tests clear them or take a baseline
 * before counting.
 */
#include "cachefile/registry.h"
#include "host/anim/prs.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "tests/plugin/lifecycle_support.h"
#include "tests/plugin/playing_cubes.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TesselTools;
using lifecycle::Listener;
using lifecycle::RecordingRolloutHost;

namespace {

using LifecycleTest = PlayingCubesTest;

// Values are in frames, and the member order is the one the brace lists in the tests rely on: play
// start, record start and end, explode start and end.
struct Ranges {
    int playStart, recStart, recEnd, explodeStart, explodeEnd;
    bool operator==(const Ranges&) const = default;
};

Ranges RangesOf(const tsCache_obj& obj) {
    const IParamBlock2& b = obj.params();
    return {b.GetInt(pb_playStart), b.GetInt(pb_recStart), b.GetInt(pb_recEnd), b.GetInt(pb_explodeStart),
            b.GetInt(pb_explodeEnd)};
}

} // namespace

// Three ways to come into being are compared: a new object, one constructed with the loading flag,
// and a clone.
TEST_F(LifecycleTest, OnlyANewObjectTakesTheAnimationRange) {
    // The interval is in ticks at 160 per frame, so 1600 to 8000 must arrive in the parameters as
    // frames 10 to 50.
    ip.SetAnimRange(Interval(10 * 160, 50 * 160));
    tsCache_obj made;
    EXPECT_EQ(RangesOf(made), (Ranges{10, 10, 50, 10, 50}));
    EXPECT_TRUE(made.underCreation());
    EXPECT_FALSE(made.loading());

    // The animation range is still 10 to 50 here, so the zeros show that a loading object ignores
    // it.
    tsCache_obj loaded(true);
    EXPECT_EQ(RangesOf(loaded), (Ranges{0, 0, 0, 0, 0}));
    EXPECT_FALSE(loaded.underCreation());
    EXPECT_TRUE(loaded.loading());

    // The range is moved before cloning. A copy that took its range from the interface would show
    // 0 and 20; 10 and 50 can only come from the source object.
    ip.SetAnimRange(Interval(0, 20 * 160));
    const std::shared_ptr<tsCache_obj> copy = made.Clone();
    EXPECT_EQ(RangesOf(*copy), (Ranges{10, 10, 50, 10, 50}));
    EXPECT_TRUE(copy->loading());

    // The first build ends loading, whether it finds a cache or not.
    loaded.UpdateMesh(0);
    EXPECT_FALSE(loaded.loading());
}

// Slot 0 holds the parameter block and slot 1 the gizmo controller, and references and sub-anims
// must number them alike.
TEST_F(LifecycleTest, ReferencesSubAnimsAndTheGizmoController) {
    auto obj = Playing(cubes);
    ASSERT_EQ(obj->NumRefs(), 2);
    EXPECT_EQ(obj->GetReference(0), &obj->params());
    EXPECT_EQ(obj->GetParamBlock(0), &obj->params());
    EXPECT_EQ(obj->GetParamBlockByID(0), &obj->params());
    EXPECT_EQ(obj->GetParamBlockByID(1), nullptr);
    ASSERT_NE(dynamic_cast<Matrix3Controller*>(obj->GetReference(1)), nullptr);
    EXPECT_EQ(obj->gizmo().GetValue(0), Matrix3());
    ASSERT_EQ(obj->NumSubs(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(obj->SubAnim(i), obj->GetReference(i));
    EXPECT_EQ(obj->SubAnimName(0), L"");
    EXPECT_EQ(obj->SubAnimName(1), L"Gizmo");

    Listener listener(*obj);
    auto prs = CreatePRSControl();
    // Both calls must be refused without a notification: slot 0 takes no controller, even one that
    // suits the gizmo, and slot 1 rejects a float controller because the gizmo needs a matrix.
    EXPECT_FALSE(obj->AssignController(prs, 0));
    EXPECT_FALSE(obj->AssignController(std::make_shared<KeyframeFloatController>(), 1));
    EXPECT_EQ(listener.count(REFMSG_CONTROLREF_CHANGE), 0);
    ASSERT_TRUE(obj->AssignController(prs, 1));
    EXPECT_EQ(obj->GetReference(1), prs.get());
    EXPECT_EQ(&obj->gizmo(), prs.get());
    EXPECT_EQ(listener.count(REFMSG_CONTROLREF_CHANGE), 1);

    // A gizmo that goes is made again, as the identity.
    obj->DeleteReference(1);
    // gizmo() is asked before GetReference(1), so the test holds whether the controller is remade
    // at deletion or on this access.
    EXPECT_EQ(obj->gizmo().GetValue(0), Matrix3());
    EXPECT_NE(obj->GetReference(1), nullptr);
}

// What each parameter change does: the activation sweep it asks for, whether playback is
// evaluated again (the stamp) or only the mesh rebuilt, and what the open rollouts refresh.
TEST_F(LifecycleTest, ParameterChangesFollowTheirRules) {
    INode* omni = ip.GetScene().CreateNode(std::make_shared<GenLight>(GenLight::Type::Omni), L"Omni");
    INode* box = ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Box");
    // The trigger and graph settings in force before the change under test; the defaults are
    // interactive, no activation, graph off.
    struct Context {
        bool interactive = true;
        int mode = 0;
        bool graph = false;
    };
    // The three flags map to recomputeRequested, an emptied lastEvaluated and a lastBuiltTime of
    // -1. In every row a sweep comes with a re-evaluation, and a re-evaluation with a rebuild, so
    // a new row that breaks this nesting deserves a second look.
    struct Case {
        const char* what;
        Context context;
        std::function<void(IParamBlock2&)> change;
        bool sweep, reevaluate, rebuild;
        const char* refresh; // "" for none
    };
    // The inner lambda copies id and v, since it runs long after this call has returned; capturing
    // them by reference would dangle.
    auto set = [](ParamID id, float v) { return [=](IParamBlock2& b) { b.SetValue(id, 0, v); }; };
    // Mode 1 activates by gizmo, mode 2 by omni, and mode 0 leaves activation off.
    const Context off{false, 0, false}, gizmoMode{true, 1, false}, omniMode{true, 2, false}, graph{true, 0, true};
    // A setting counts only while something reads it. The omni matters in mode 2 but not in mode
    // 1, the speed is ignored while the graph is on, and the frame is ignored while it is off.
    // Moving the start always re-evaluates, but asks for a sweep only when activation is on.
    // Without interactive triggering, a new trigger mode just refreshes the rollout.
    const Case cases[] = {
        {"ORT, interactive", {}, set(pb_playInORT, 0), true, true, true, ""},
        {"ORT, not interactive", off, set(pb_playOutORT, 2), false, true, true, ""},
        {"delete objects", {}, set(pb_vpDeleteObjects, 0), true, true, true, "enabling"},
        {"trigger mode, interactive", {}, set(pb_triggerMode, 1), true, true, true, "enabling"},
        {"trigger mode, not interactive", off, set(pb_triggerMode, 1), false, false, false, "enabling"},
        {"trigger steps, not interactive", off, set(pb_triggerSteps, 2), false, false, false, ""},
        {"omni, by omni", omniMode, [&](IParamBlock2& b) { b.SetValue(pb_triggerOmni, 0, omni); }, true, true, true, ""},
        {"omni, by gizmo", gizmoMode, [&](IParamBlock2& b) { b.SetValue(pb_triggerOmni, 0, omni); }, false, false, false,
         ""},
        {"start, activation on", gizmoMode, set(pb_playStart, -4), true, true, true, ""},
        {"start, activation off", {}, set(pb_playStart, -4), false, true, true, ""},
        {"speed, graph on", graph, set(pb_playSpeed, 2), false, false, false, ""},
        {"scale, graph on", graph, set(pb_scaleUnits, 2), false, true, true, ""},
        {"display cache, graph on", graph, set(pb_vpDisplayCache, 0), false, true, true, "enabling"},
        {"use graph", {}, set(pb_playUseGraph, 1), false, true, true, "enabling"},
        {"frame, graph on", graph, set(pb_playFrame, 3), false, true, true, ""},
        {"frame, graph off", {}, set(pb_playFrame, 3), false, false, false, ""},
        {"group frames", {}, [](IParamBlock2& b) { b.SetCount(pb_elementFrames, 1); }, false, true, true, "frames"},
        {"interpolate", {}, set(pb_vpInterpolate, 0), false, true, true, ""},
        {"box mode", {}, set(pb_vpBoxMode, 1), false, false, true, ""},
        {"hide objects", {}, set(pb_vpHideObjects, 0), false, false, true, ""},
        {"load type", {}, set(pb_loadTypeLocal, 1), false, false, true, ""},
        {"explode to", {}, set(pb_explodeTo, 2), false, false, false, "enabling"},
        {"nodes", {}, [&](IParamBlock2& b) { b.Append(pb_nodes, box); }, false, false, false, "nodes"},
        {"record step", {}, set(pb_recStep, 2), false, false, false, ""},
        {"icon size", {}, set(pb_iconSize, 5), false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto obj = Playing(cubes);
        IParamBlock2& b = obj->params();
        // The context goes in before the rollouts open and the mesh is built, so that its own
        // effects are not counted as those of the change.
        b.SetValue(pb_triggerInteractive, 0, c.context.interactive ? 1 : 0);
        b.SetValue(pb_triggerMode, 0, c.context.mode);
        b.SetValue(pb_playUseGraph, 0, c.context.graph ? 1 : 0);
        RecordingRolloutHost host;
        obj->BeginEditParams(host);
        obj->UpdateMesh(0);
        ASSERT_TRUE(obj->meshValid());
        // Setting the context may itself have asked for a sweep, so the request is dropped by
        // hand; the recorded host calls are cleared for the same reason.
        obj->playbackState().recomputeRequested = false;
        host.calls.clear();

        c.change(b);
        const PlaybackState& st = obj->playbackState();
        EXPECT_EQ(st.recomputeRequested, c.sweep);
        EXPECT_EQ(!st.lastEvaluated.has_value(), c.reevaluate);
        EXPECT_EQ(obj->lastBuiltTime() == -1, c.rebuild);
        // The whole list is compared, so a second refresh fails just as a missing one does.
        EXPECT_EQ(host.calls, c.refresh[0] ? std::vector<std::string>{c.refresh} : std::vector<std::string>{});
        // The host is local to this pass, so editing has to end before it goes out of scope.
        obj->EndEditParams();
    }
}

TEST_F(LifecycleTest, BoxModeRebuildsTheViewportMeshFromTheSameEvaluation) {
    // A pyramid (5 vertices, 6 faces) and a cube: only the pyramid changes as a box.
    tsfixture::CacheFixture fx = tsfixture::MovingCubes(2, 5);
    tsfixture::Element& e = fx.elements[0];
    e.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}};
    e.faces.assign(6, tsfixture::Face{});
    // Vertices 0 to 3 are the base and 4 is the apex: two triangles close the base and four form
    // the sides, all wound to face outwards.
    const std::array<std::array<uint32_t, 3>, 6> tris = {{{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
    for (size_t i = 0; i < 6; ++i) e.faces[i].v = tris[i];
    e.channels.clear();
    fx.elements[1].channels.clear();
    const std::filesystem::path file = dir / "pyramid.tsc";
    fx.writeTo(file);

    auto obj = Playing(file);
    obj->UpdateMesh(0);
    ASSERT_EQ(obj->mesh.getNumVerts(), 5 + 8);
    obj->params().SetValue(pb_vpBoxMode, 0, 1);
    // The stamp still reads 0, so the rebuild below works from the evaluation already made.
    ASSERT_EQ(obj->playbackState().lastEvaluated, 0);
    obj->UpdateMesh(0);
    // The pyramid's 5 vertices and 6 faces become a box's 8 and 12, while the cube has those
    // counts either way: 13 vertices grow to 16.
    EXPECT_EQ(obj->mesh.getNumVerts(), 8 + 8);
    EXPECT_EQ(obj->mesh.getNumFaces(), 12 + 12);
}

TEST_F(LifecycleTest, GizmoChangesRecomputeActivationOnlyWhenItActivates) {
    struct Case {
        int mode;
        bool interactive, sweep;
    };
    // The first case meets both conditions for a sweep, gizmo mode and interactive; each of the
    // others breaks one of them.
    for (const Case c : {Case{1, true, true}, Case{1, false, false}, Case{2, true, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " interactive " << c.interactive);
        auto obj = Playing(cubes);
        obj->params().SetValue(pb_triggerMode, 0, c.mode);
        obj->params().SetValue(pb_triggerInteractive, 0, c.interactive ? 1 : 0);
        obj->UpdateMesh(0);
        obj->playbackState().recomputeRequested = false;
        // The value is set on the controller, not through the object, so the object has to react
        // to its controller's change message.
        obj->gizmo().SetValue(0, TransMatrix({1, 2, 3}));
        EXPECT_EQ(obj->playbackState().recomputeRequested, c.sweep);
        // The delete-by-distance groups measure from the gizmo: the evaluation goes anyway.
        EXPECT_FALSE(obj->playbackState().lastEvaluated.has_value());
    }
}

TEST_F(LifecycleTest, ANewFileNameIsOneUndoStepWithTheSelectionAndGroups) {
    auto obj = Playing(cubes);
    obj->UpdateMesh(0);
    ElementGroupList& groups = obj->playbackState().groups;
    ASSERT_TRUE(groups.appendNamed(L"A"));
    ASSERT_TRUE(groups.appendNamed(L"B"));
    groups[0].setElements({0, 2});
    IParamBlock2& b = obj->params();
    // The frames table has one entry per group, so two groups need a count of 2.
    b.SetCount(pb_elementFrames, 2);
    // An animated entry tests more than a constant: undo must bring back the controller with its
    // keys, not just a number.
    auto keys = std::make_shared<KeyframeFloatController>();
    keys->SetKey({0, 1.0f}), keys->SetKey({1600, 5.0f});
    b.SetController(pb_elementFrames, 1, keys);
    obj->elementSelection() = ElementSet{1, 2};
    // This is a copy, so it keeps the old groups for comparison after the list has been emptied.
    const std::vector<ElementGroup> before = groups.groups();
    RecordingRolloutHost host;
    obj->BeginEditParams(host);
    host.calls.clear();
    // Steps recorded during setup are dropped, so the count of 1 below belongs to the file name
    // change alone.
    theHold.Clear();

    const std::filesystem::path other = dir / "other.tsc";
    tsfixture::MovingCubes(2, 3).writeTo(other);
    b.SetValue(pb_fileName, 0, other.wstring());
    // Used after the change and again after the redo, which must both end in the same state.
    auto cleared = [&] {
        EXPECT_EQ(b.GetStr(pb_fileName), other.wstring());
        EXPECT_TRUE(obj->elementSelection().empty());
        EXPECT_TRUE(groups.empty());
        EXPECT_EQ(b.Count(pb_elementFrames), 0);
    };
    cleared();
    // No object uses the old file any more, so its reader must have left the registry.
    EXPECT_FALSE(CacheReaderRegistry::instance().contains(cubes));
    EXPECT_EQ(host.calls.back(), "all");
    ASSERT_EQ(theHold.UndoCount(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Remove All Groups");

    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(b.GetStr(pb_fileName), cubes.wstring());
    EXPECT_EQ(obj->elementSelection(), (ElementSet{1, 2}));
    EXPECT_EQ(groups.groups(), before);
    // Index 1 is B, selected by being appended last; undo restores the selection along with the
    // groups.
    EXPECT_EQ(groups.selectedIndex(), 1);
    ASSERT_EQ(b.Count(pb_elementFrames), 2);
    // Tick 1600 is where the second key sits, so 5 proves that the keys survived.
    EXPECT_EQ(b.GetFloat(pb_elementFrames, 1600, 1), 5.0f);
    obj->UpdateMesh(0);
    // The first file has three cubes and the other has two, so 24 vertices show that the mesh is
    // read from the old file again.
    EXPECT_EQ(obj->mesh.getNumVerts(), 3 * 8);

    ASSERT_TRUE(theHold.Redo());
    cleared();

    // Setting the same name again changes nothing; a caller's hold takes the step, under
    // the caller's label.
    groups.appendNamed(L"C");
    b.SetValue(pb_fileName, 0, other.wstring());
    EXPECT_EQ(groups.size(), 1);
    theHold.Begin();
    b.SetValue(pb_fileName, 0, cubes.wstring());
    theHold.Accept(L"Set Filename");
    // One step is the redone change and the other is this hold. Neither appending C nor setting
    // the same name added one.
    EXPECT_EQ(theHold.UndoCount(), 2);
    EXPECT_EQ(theHold.UndoLabel(), L"Set Filename");
    EXPECT_TRUE(groups.empty());
    obj->EndEditParams();
}

TEST_F(LifecycleTest, RangesStayOrderedAndDragsGiveBackWhatTheyPushed) {
    // One parameter set, with the range expected right after it. Steps build on each other within
    // a case.
    struct Step {
        ParamID id;
        int value;
        int start, end; // the range afterwards
    };
    struct Case {
        const char* what;
        FrameRange range;
        std::optional<RangeEnd> drag;
        std::vector<Step> steps;
    };
    // Each range starts at 10 to 50. Dragging the start to 60 pushes the end to 60, and going back
    // to 20 returns the end to 50. Without a drag nothing is given back: after 70, a start of 20
    // leaves the end at 70.
    const Case cases[] = {
        {"start dragged past the end", FrameRange::Record, RangeEnd::Start,
         {{pb_recStart, 60, 60, 60}, {pb_recStart, 20, 20, 50}, {pb_recStart, 5, 5, 50}}},
        {"end dragged below the start", FrameRange::Record, RangeEnd::End,
         {{pb_recEnd, 5, 5, 5}, {pb_recEnd, 30, 10, 30}}},
        {"no drag only pushes", FrameRange::Record, std::nullopt,
         {{pb_recStart, 70, 70, 70}, {pb_recStart, 20, 20, 70}, {pb_recEnd, 15, 15, 15}}},
        {"the explode range alike", FrameRange::Explode, RangeEnd::Start,
         {{pb_explodeStart, 60, 60, 60}, {pb_explodeStart, 20, 20, 50}}},
    };
    ip.SetAnimRange(Interval(10 * 160, 50 * 160));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object per case takes 10 to 50 from the interface, so it has to be made after
        // SetAnimRange.
        tsCache_obj obj;
        const bool rec = c.range == FrameRange::Record;
        // The drag must begin before the first value is set, while the end that will be pushed
        // still has its original value.
        if (c.drag) obj.beginRangeDrag(c.range, *c.drag);
        for (const Step& s : c.steps) {
            obj.params().SetValue(s.id, 0, s.value);
            EXPECT_EQ(obj.params().GetInt(rec ? pb_recStart : pb_explodeStart), s.start) << "after " << s.value;
            EXPECT_EQ(obj.params().GetInt(rec ? pb_recEnd : pb_explodeEnd), s.end) << "after " << s.value;
        }
        // The other range is left alone.
        EXPECT_EQ(obj.params().GetInt(rec ? pb_explodeEnd : pb_recEnd), 50);
        obj.endRangeDrag(c.range);
    }
}

TEST_F(LifecycleTest, RenderBeginAndEndSwitchSettingsAndReevaluate) {
    auto obj = Playing(cubes);
    Listener listener(*obj);
    for (const bool begin : {true, false}) {
        SCOPED_TRACE(begin ? "begin" : "end");
        // Run in both passes: the begin pass leaves the stamp empty and the mesh outdated, so
        // without a fresh build the end pass would check nothing.
        obj->UpdateMesh(0);
        obj->playbackState().recomputeRequested = false;
        listener.heard.clear();
        EXPECT_EQ(begin ? obj->RenderBegin(0) : obj->RenderEnd(0), 0);
        EXPECT_EQ(obj->playbackState().rendering, begin);
        EXPECT_TRUE(obj->playbackState().recomputeRequested);
        EXPECT_FALSE(obj->playbackState().lastEvaluated.has_value());
        EXPECT_EQ(obj->lastBuiltTime(), -1);
        // The count is exact, so an extra change message from either call fails the test too.
        EXPECT_EQ(listener.count(REFMSG_CHANGE), 2);
    }
}

TEST_F(LifecycleTest, EditingOpensTheRolloutsAndInstallsTheValidators) {
    auto obj = std::make_shared<tsCache_obj>();
    RecordingRolloutHost host;
    const ParamDef* nodes = CacheParamsDesc().GetParamDef(pb_nodes);
    // The validators sit in the descriptor that all objects share, not in the object. One left
    // behind by an earlier edit would fail here, which is why closing has to remove them.
    ASSERT_EQ(nodes->validator, nullptr);
    obj->BeginEditParams(host);
    EXPECT_EQ(host.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(tsCache_obj::EditedObject(), obj.get());
    EXPECT_TRUE(obj->hasRolloutWindow());
    EXPECT_NE(nodes->validator, nullptr);
    EXPECT_NE(CacheParamsDesc().GetParamDef(pb_triggerOmni)->validator, nullptr);
    // Opening the rollouts does not finish creation; EndEditParams does, as checked below.
    EXPECT_TRUE(obj->underCreation());

    // While the host edits the node list in bulk the list waits.
    host.suspended = true;
    obj->params().Append(pb_nodes, static_cast<INode*>(nullptr));
    // The only call is still "open". Outside a bulk edit the same append would refresh "nodes".
    EXPECT_EQ(host.calls.size(), 1u);

    obj->EndEditParams();
    EXPECT_EQ(host.calls.back(), "close");
    EXPECT_EQ(tsCache_obj::EditedObject(), nullptr);
    EXPECT_FALSE(obj->hasRolloutWindow());
    EXPECT_EQ(nodes->validator, nullptr);
    EXPECT_FALSE(obj->underCreation());
    EXPECT_EQ(obj->rolloutHost(), nullptr);
}

// The Frame spinner shows the selected Set Frame group's value at the current time, so it
// follows the time while the rollouts are open, and only then.
TEST_F(LifecycleTest, TheSetFrameGroupFollowsTheTimeWhileEdited) {
    auto obj = std::make_shared<tsCache_obj>();
    ElementGroupList& groups = obj->playbackState().groups;
    ASSERT_TRUE(groups.appendNamed(L"Hold"));
    ASSERT_TRUE(groups.appendNamed(L"Frame"));
    groups[1].setMode(GroupMode::SetFrame);
    RecordingRolloutHost host;
    obj->BeginEditParams(host);
    obj->BeginEditParams(host); // opened again: still told once per change

    // Frame was appended last and is therefore selected, so this time is passed on.
    ip.SetTime(160);
    ip.SetTime(160); // no change
    groups.select(0);
    ip.SetTime(320); // a group of another mode
    groups.deselect();
    ip.SetTime(480);
    // Selecting the group again reports nothing by itself: 480 is missing from the list, and 640
    // is the next time heard.
    groups.select(1);
    ip.SetTime(640);
    EXPECT_EQ(host.frameTimes, (std::vector<TimeValue>{160, 640}));

    obj->EndEditParams();
    ip.SetTime(800);
    EXPECT_EQ(host.frameTimes.size(), 2u);

    // An object that goes while edited is told nothing more.
    obj->BeginEditParams(host);
    obj.reset();
    // The host is still alive, so a time callback left registered would show up here or reach a
    // destroyed object.
    ip.SetTime(960);
    EXPECT_EQ(host.frameTimes.size(), 2u);
}

// A loaded or copied object never comes up in a sub-object level; a new one leaves the
// level to the host.
TEST_F(LifecycleTest, ALoadedObjectReturnsTheHostToTheObjectLevel) {
    ip.SetSubObjectLevel(1);
    tsCache_obj made;
    EXPECT_EQ(ip.GetSubObjectLevel(), 1);
    // The counter runs on from earlier redraws, so the check compares against this baseline.
    const int redraws = ip.RedrawCount();
    tsCache_obj loaded(true);
    EXPECT_EQ(ip.GetSubObjectLevel(), 0);
    EXPECT_EQ(ip.RedrawCount(), redraws + 1);
    EXPECT_FALSE(loaded.meshValid());
    // The level is already 0 after the loaded object, so it is raised again to make the clone's
    // own reset visible.
    ip.SetSubObjectLevel(2);
    const std::shared_ptr<tsCache_obj> copy = made.Clone();
    EXPECT_EQ(ip.GetSubObjectLevel(), 0);
}

// Two objects on the same file share one registry entry, which must outlive the first object and
// go with the last.
TEST_F(LifecycleTest, DestructionReleasesTheReader) {
    auto a = Playing(cubes), b = Playing(cubes);
    // Both objects build a mesh first, so each is using the reader before either is destroyed.
    a->UpdateMesh(0);
    b->UpdateMesh(0);
    a.reset();
    EXPECT_TRUE(CacheReaderRegistry::instance().contains(cubes));
    b.reset();
    EXPECT_EQ(CacheReaderRegistry::instance().size(), 0u);
}
