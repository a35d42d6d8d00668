#include "host/interface.h"
#include "host/reference.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const Point3 kZ{0.0f, 0.0f, 1.0f};

testing::AssertionResult PointNear(const Point3& got, const Point3& want, float tol = 1e-5f) {
    if ((got - want).Length() <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") vs (" << want.x << ", "
                                       << want.y << ", " << want.z << ")";
}

// A maker that logs what reaches it and answers as told.
class Probe : public ReferenceTarget {
public:
    struct Heard {
        ReferenceTarget* from;
        RefMessage message;
        PartID part;
    };
    std::vector<Heard> heard;
    RefResult answer = REF_SUCCEED;

protected:
    RefResult NotifyRefChanged(ReferenceTarget* target, RefMessage message, PartID part) override {
        heard.push_back({target, message, part});
        return answer;
    }
};

// A procedural object whose single triangle sits at x = t; counts its builds.
class Ramp : public SimpleObject {
public:
    int builds = 0;
    Interval validFor{0, 0}; // relative to t: the build is valid for [t + start, t + end]

    Class_ID ClassID() const override { return {0x52414d50, 0}; }
    void BuildMesh(TimeValue t) override {
        ++builds;
        mesh.setNumVerts(3);
        mesh.setNumFaces(1);
        mesh.setVert(0, {float(t), 0.0f, 0.0f});
        mesh.setVert(1, {float(t), 1.0f, 0.0f});
        mesh.setVert(2, {float(t), 0.0f, 1.0f});
        mesh.faces[0].setVerts(0, 1, 2);
        ivalid = Interval(t + validFor.Start(), t + validFor.End());
    }
};

// A closed square outline of half-size 1 + t / 100 around the origin. Rendered, it is a
// square tube: the outline at z = 0 and z = 1, two triangles per side. Remembers what its
// render mesh was last asked with.
class SquareOutline : public ShapeObject {
public:
    struct Asked {
        TimeValue t = -1;
        INode* node = nullptr;
        NullView view;
    };
    std::optional<Asked> asked;

    Class_ID ClassID() const override { return {0x53514f4c, 0}; }
    std::unique_ptr<Mesh> GetRenderMesh(TimeValue t, INode* node, const NullView& view) override {
        asked = Asked{t, node, view};
        auto mesh = std::make_unique<Mesh>();
        if (!GetRenderable()) return mesh;
        const float r = 1.0f + float(t) / 100.0f;
        const Point3 corners[4] = {{-r, -r, 0}, {r, -r, 0}, {r, r, 0}, {-r, r, 0}};
        mesh->setNumVerts(8);
        mesh->setNumFaces(8);
        for (int i = 0; i < 4; ++i) {
            mesh->setVert(i, corners[i]);
            mesh->setVert(i + 4, corners[i] + kZ);
            const DWORD a = DWORD(i), b = DWORD((i + 1) % 4);
            mesh->faces[size_t(2 * i)].setVerts(a, b, b + 4);
            mesh->faces[size_t(2 * i + 1)].setVerts(b + 4, a + 4, a);
        }
        return mesh;
    }
};

// A geometric object that converts to nothing.
class Opaque : public GeomObject {
public:
    Class_ID ClassID() const override { return {0x4f504151, 0}; }
};

// Each test gets its own interface (and so its own empty scene).
class SceneTest : public testing::Test {
protected:
    void SetUp() override { SetCOREInterface(&ip); }
    void TearDown() override { SetCOREInterface(nullptr); }
    Scene& scene() { return ip.GetScene(); }

    Interface ip;
};

} // namespace

// References ------------------------------------------------------------------------------

TEST(References, LoopTestAndSetReferenceRefusesLoops) {
    Probe a, b, c, d;
    ASSERT_EQ(a.SetReference(0, &b), REF_SUCCEED);
    ASSERT_EQ(b.SetReference(0, &c), REF_SUCCEED); // a -> b -> c
    struct Case {
        const ReferenceTarget* target;
        const ReferenceTarget* maker;
        RefResult result;
    };
    const Case cases[] = {
        {&a, &c, REF_FAIL},    // c -> a would close a -> b -> c -> a
        {&a, &b, REF_FAIL},
        {&b, &b, REF_FAIL},    // a target cannot reference itself
        {&c, &a, REF_SUCCEED}, // a referencing c directly as well is no loop
        {&d, &a, REF_SUCCEED},
    };
    for (const Case& k : cases) EXPECT_EQ(k.target->TestForLoop(k.maker), k.result);

    EXPECT_EQ(c.SetReference(3, &a), REF_FAIL);
    EXPECT_EQ(c.NumRefs(), 0);
    EXPECT_FALSE(a.HasDependents());
    EXPECT_EQ(a.SetReference(-1, &d), REF_FAIL);
}

TEST(References, NotificationsPropagateUntilAHandlerStops) {
    Probe target, first, second, third;
    first.SetReference(0, &target);
    first.SetReference(1, &target); // two slots, still one dependent and one delivery
    second.SetReference(0, &first);
    third.SetReference(0, &second);
    EXPECT_EQ(target.GetDependents(), (std::vector<ReferenceTarget*>{&first}));

    target.NotifyDependents(REFMSG_CHANGE, PART_GEOM);
    ASSERT_EQ(first.heard.size(), 1u);
    EXPECT_EQ(first.heard[0].from, &target);
    EXPECT_EQ(first.heard[0].part, PART_GEOM);
    ASSERT_EQ(third.heard.size(), 1u);
    EXPECT_EQ(third.heard[0].from, &second);

    second.answer = REF_STOP;
    target.NotifyDependents(REFMSG_CHANGE);
    EXPECT_EQ(second.heard.size(), 2u);
    EXPECT_EQ(third.heard.size(), 1u); // stopped at second
}

TEST(References, DependencyTestFlagsEverythingDownstreamOnly) {
    Probe object, node, block, unrelated;
    node.SetReference(0, &object);
    block.SetReference(0, &node);
    block.answer = REF_STOP; // a handler cannot hide a dependency
    node.answer = REF_STOP;
    EXPECT_TRUE(DependsOn(node, object));
    EXPECT_TRUE(DependsOn(block, object));
    EXPECT_FALSE(DependsOn(object, node)); // upstream is not flagged
    EXPECT_FALSE(DependsOn(unrelated, object));
    EXPECT_TRUE(node.heard.empty()); // the test message never reaches handlers
}

TEST(References, TeardownClearsBorrowedAndReleasesHeldTargets) {
    Probe maker;
    std::weak_ptr<ReferenceTarget> held;
    {
        auto borrowed = std::make_unique<Probe>();
        auto shared = std::make_shared<Probe>();
        held = shared;
        maker.SetReference(0, borrowed.get());
        maker.SetReference(1, std::move(shared));
        EXPECT_FALSE(maker.HoldsReference(0));
        EXPECT_TRUE(maker.HoldsReference(1));
        ReferenceTarget* gone = borrowed.get();
        borrowed.reset();
        EXPECT_EQ(maker.GetReference(0), nullptr);
        ASSERT_EQ(maker.heard.size(), 1u);
        EXPECT_EQ(maker.heard[0].from, gone);
        EXPECT_EQ(maker.heard[0].message, REFMSG_TARGET_DELETED);
    }
    EXPECT_FALSE(held.expired()); // the maker keeps it alive
    maker.SetReference(1, nullptr);
    EXPECT_TRUE(held.expired());

    // A maker that goes first leaves no stale dependent behind.
    Probe target;
    { Probe shortLived; shortLived.SetReference(0, &target); }
    EXPECT_FALSE(target.HasDependents());
    target.NotifyDependents(REFMSG_CHANGE);
}

// Nodes ---------------------------------------------------------------------------------------

TEST_F(SceneTest, NodeTMIsLocalTimesParentAndObjectTMAddsTheOffset) {
    INode* parent = scene().CreateNode(nullptr, L"parent");
    INode* child = scene().CreateNode(std::make_shared<TriObject>(), L"child");
    ASSERT_TRUE(parent->AttachChild(child));
    parent->GetTMController()->SetValue(0, QFromAngAxis(kPi / 2, kZ).ToMatrix() * TransMatrix({10.0f, 0.0f, 0.0f}));
    child->GetTMController()->SetValue(0, TransMatrix({1.0f, 0.0f, 0.0f}));

    // The child's origin: moved by its own controller, then rotated and moved by the parent.
    EXPECT_TRUE(PointNear(Point3{} * child->GetNodeTM(0), {10.0f, 1.0f, 0.0f}));
    // No offset: object space is node space.
    EXPECT_EQ(child->GetObjectTM(0), child->GetNodeTM(0));

    child->SetObjOffsetScale({2.0f, 2.0f, 2.0f});
    child->SetObjOffsetPos({0.0f, 0.0f, 5.0f});
    const Point3 p = Point3{1.0f, 0.0f, 0.0f} * child->GetObjectTM(0); // scaled, lifted, then node TM
    EXPECT_TRUE(PointNear(p, Point3{2.0f, 0.0f, 5.0f} * child->GetNodeTM(0)));
    EXPECT_TRUE(PointNear(p, {10.0f, 3.0f, 5.0f}));
    EXPECT_EQ(child->GetObjTMAfterWSM(0), child->GetObjectTM(0));

    // SetNodeTM works in world space whatever the parent does.
    child->SetNodeTM(0, TransMatrix({0.0f, 0.0f, 7.0f}));
    EXPECT_TRUE(PointNear(Point3{} * child->GetNodeTM(0), {0.0f, 0.0f, 7.0f}));
}

TEST_F(SceneTest, HierarchyRefusesCyclesAndCanKeepTheWorldTransform) {
    INode* a = scene().CreateNode(nullptr, L"a");
    INode* b = scene().CreateNode(nullptr, L"b");
    INode* c = scene().CreateNode(nullptr, L"c");
    a->GetTMController()->SetValue(0, TransMatrix({5.0f, 0.0f, 0.0f}));
    b->GetTMController()->SetValue(0, TransMatrix({0.0f, 3.0f, 0.0f}));
    ASSERT_TRUE(a->AttachChild(b));
    ASSERT_TRUE(b->AttachChild(c));
    EXPECT_FALSE(c->AttachChild(a)); // a is an ancestor of c
    EXPECT_FALSE(a->AttachChild(a));
    const Point3 world{5.0f, 3.0f, 0.0f};
    EXPECT_TRUE(PointNear(Point3{} * c->GetNodeTM(0), world));

    c->Detach(true);
    EXPECT_EQ(c->GetParentNode(), nullptr);
    EXPECT_EQ(b->NumberOfChildren(), 0);
    EXPECT_TRUE(PointNear(Point3{} * c->GetNodeTM(0), world));
    ASSERT_TRUE(a->AttachChild(c, true));
    EXPECT_TRUE(PointNear(Point3{} * c->GetNodeTM(0), world));
    ASSERT_TRUE(b->AttachChild(c)); // moves (a keeps b only) and keeps the local transform
    EXPECT_EQ(a->NumberOfChildren(), 1);
    EXPECT_TRUE(PointNear(Point3{} * c->GetNodeTM(0), {5.0f, 6.0f, 0.0f}));
}

TEST_F(SceneTest, VisibilityMultipliesThroughInheritingAncestors) {
    struct Case {
        bool childHasController;
        bool inherit;
        float expected;
    };
    const Case cases[] = {
        {false, true, 0.5f},  // no controller: 1, times the parent's 0.5
        {false, false, 1.0f},
        {true, true, 0.2f},   // 0.4 * 0.5
        {true, false, 0.4f},
    };
    for (const Case& k : cases) {
        Scene s;
        INode* grand = s.CreateNode(nullptr, L"grand");
        INode* parent = s.CreateNode(nullptr, L"parent");
        INode* child = s.CreateNode(nullptr, L"child");
        grand->AttachChild(parent);
        parent->AttachChild(child);
        grand->SetVisController(std::make_shared<KeyframeFloatController>(0.25f));
        parent->SetVisController(std::make_shared<KeyframeFloatController>(0.5f));
        parent->SetInheritVisibility(false); // the chain ends at the parent
        if (k.childHasController) child->SetVisController(std::make_shared<KeyframeFloatController>(0.4f));
        child->SetInheritVisibility(k.inherit);
        EXPECT_FLOAT_EQ(child->GetVisibility(0), k.expected) << k.childHasController << k.inherit;
    }
}

TEST_F(SceneTest, NodeControllersFollowTheirSlotsWhateverChangesThem) {
    INode* node = scene().CreateNode(nullptr, L"n");
    auto moved = std::make_shared<KeyframeMatrix3Controller>();
    moved->SetValue(0, TransMatrix({3.0f, 0.0f, 0.0f}));
    // Set as a plain reference, not through SetTMController.
    ASSERT_EQ(node->SetReference(INode::kTMControllerRef, moved), REF_SUCCEED);
    EXPECT_EQ(node->GetTMController(), moved.get());
    EXPECT_TRUE(PointNear(Point3{} * node->GetObjTMAfterWSM(0), {3.0f, 0.0f, 0.0f}));

    // A target of another type in the slot is no controller.
    ASSERT_EQ(node->SetReference(INode::kTMControllerRef, std::make_shared<KeyframeFloatController>(1.0f)),
              REF_SUCCEED);
    EXPECT_EQ(node->GetTMController(), nullptr);
    EXPECT_EQ(node->GetObjTMAfterWSM(0), Matrix3());

    // A visibility track taken out of service leaves the node without one, not with a
    // pointer to it.
    auto vis = std::make_shared<KeyframeFloatController>(0.0f);
    node->SetVisController(vis);
    EXPECT_FLOAT_EQ(node->GetVisibility(0), 0.0f);
    vis->ReleaseDependents();
    EXPECT_EQ(node->GetVisController(), nullptr);
    EXPECT_FLOAT_EQ(node->GetVisibility(0), 1.0f);
    node->DeleteAllRefs();
    EXPECT_EQ(node->GetTMController(), nullptr);
}

TEST_F(SceneTest, NodeChangesReachTheNodesDependents) {
    auto light = std::make_shared<GenLight>();
    INode* node = scene().CreateNode(light, L"light");
    Probe watcher;
    watcher.SetReference(0, node);

    light->SetAtten(0, ATTEN_END, 50.0f);               // object -> node -> watcher
    node->GetTMController()->SetValue(0, TransMatrix({1.0f, 0.0f, 0.0f})); // controller -> node -> watcher
    node->SetSelected(true);
    node->SetSelected(true); // no change, no message
    ASSERT_EQ(watcher.heard.size(), 3u);
    EXPECT_EQ(watcher.heard[0].message, REFMSG_CHANGE);
    EXPECT_EQ(watcher.heard[1].message, REFMSG_CHANGE);
    EXPECT_EQ(watcher.heard[2].message, REFMSG_TARGET_SELECTIONCHANGE);
    for (const auto& h : watcher.heard) EXPECT_EQ(h.from, node);
}

// Objects -------------------------------------------------------------------------------------

TEST(Objects, LightsKeepTheirClassAndAnimatedFarAttenuation) {
    GenLight omni(GenLight::Type::Omni), spot(GenLight::Type::TargetSpot);
    EXPECT_EQ(omni.ClassID(), Class_ID(0x1011, 0));
    EXPECT_NE(spot.ClassID(), omni.ClassID());
    EXPECT_EQ(spot.SuperClassID(), LIGHT_CLASS_ID);
    EXPECT_FALSE(omni.CanConvertToType(triObjectClassID));
    EXPECT_EQ(omni.ConvertToType(0, triObjectClassID), nullptr);

    auto atten = std::make_shared<KeyframeFloatController>();
    atten->SetKey({0, 10.0f});
    atten->SetKey({100, 30.0f});
    omni.SetAttenController(ATTEN_END, atten);
    EXPECT_FLOAT_EQ(omni.GetAtten(50, ATTEN_END), 20.0f);
    omni.SetAtten(100, ATTEN_END, 40.0f); // keys the controller
    EXPECT_FLOAT_EQ(omni.GetAtten(100, ATTEN_END), 40.0f);
    EXPECT_FLOAT_EQ(omni.GetAtten(0, ATTEN_START), 80.0f); // the other ranges are untouched
    EXPECT_FLOAT_EQ(omni.GetAtten(0, 7), 0.0f);
}

TEST(Objects, SimpleObjectBuildsOnlyWhenItsMeshIsInvalid) {
    Ramp ramp;
    ramp.UpdateMesh(10);
    ramp.UpdateMesh(10);
    EXPECT_EQ(ramp.builds, 1);
    ramp.UpdateMesh(11);
    EXPECT_EQ(ramp.builds, 2);
    EXPECT_FLOAT_EQ(ramp.mesh.getVert(0).x, 11.0f);

    ramp.validFor = Interval(0, 100);
    ramp.UpdateMesh(200);
    ramp.UpdateMesh(300); // inside [200, 300]
    EXPECT_EQ(ramp.builds, 3);
    EXPECT_EQ(ramp.ObjectValidity(250), Interval(200, 300));
    ramp.ivalid = NEVER;
    ramp.UpdateMesh(250);
    EXPECT_EQ(ramp.builds, 4);
}

TEST_F(SceneTest, WorldStateIsTheEvaluatedObjectAndConvertsToATriangleMesh) {
    auto ramp = std::make_shared<Ramp>();
    INode* node = scene().CreateNode(ramp, L"ramp");
    const ObjectState os = node->EvalWorldState(42);
    ASSERT_EQ(os.obj, ramp.get());
    EXPECT_EQ(ramp->builds, 1);
    ASSERT_TRUE(os.obj->CanConvertToType(triObjectClassID));
    std::unique_ptr<Object> converted = os.obj->ConvertToType(43, triObjectClassID);
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(converted->ClassID(), triObjectClassID);
    const Mesh& m = static_cast<TriObject&>(*converted).GetMesh();
    EXPECT_EQ(m.getNumFaces(), 1);
    EXPECT_FLOAT_EQ(m.getVert(0).x, 43.0f); // converted at its own time

    TriObject tri(m);
    EXPECT_EQ(tri.ConvertToType(0, triObjectClassID)->ClassID(), triObjectClassID);
    EXPECT_EQ(scene().CreateNode(nullptr, L"empty")->EvalWorldState(0).obj, nullptr);
}

TEST(Objects, ShapesConvertToTheirRenderMeshWhateverTheirDisplayFlags) {
    // The capture rules that weigh these flags belong to recording; conversion ignores
    // all but renderable, which decides whether the render mesh is empty.
    for (int flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE(flags);
        SquareOutline shape;
        shape.SetRenderable(flags & 1);
        shape.SetUseViewport(flags & 2);
        shape.SetDispRenderMesh(flags & 4);
        EXPECT_EQ(shape.SuperClassID(), SHAPE_CLASS_ID);
        EXPECT_TRUE(shape.CanConvertToType(triObjectClassID));
        EXPECT_FALSE(shape.CanConvertToType(OMNI_LIGHT_CLASS_ID));
        EXPECT_EQ(shape.ConvertToType(50, OMNI_LIGHT_CLASS_ID), nullptr);

        const std::unique_ptr<Object> converted = shape.ConvertToType(50, triObjectClassID);
        ASSERT_NE(converted, nullptr);
        ASSERT_EQ(converted->ClassID(), triObjectClassID);
        ASSERT_TRUE(shape.asked);
        EXPECT_EQ(shape.asked->t, 50);
        EXPECT_EQ(shape.asked->node, nullptr);
        EXPECT_EQ(shape.asked->view.screenW, 640);
        EXPECT_EQ(shape.asked->view.screenH, 480);
        EXPECT_TRUE(shape.asked->view.worldToView.IsIdentity());

        const Mesh& mesh = static_cast<TriObject&>(*converted).GetMesh();
        const std::unique_ptr<Mesh> rendered = shape.GetRenderMesh(50, nullptr, NullView{});
        EXPECT_EQ(mesh.verts, rendered->verts);
        EXPECT_EQ(mesh.faces, rendered->faces);
        if (shape.GetRenderable()) {
            ASSERT_EQ(mesh.getNumFaces(), 8);
            EXPECT_TRUE(PointNear(mesh.getVert(6), {1.5f, 1.5f, 1.0f})); // built at the asked time
        } else {
            EXPECT_EQ(mesh.getNumVerts(), 0);
            EXPECT_EQ(mesh.getNumFaces(), 0);
        }
    }
}

TEST(Objects, DefaultRenderMeshIsTheConvertedMesh) {
    Ramp ramp;
    const std::unique_ptr<Mesh> mesh = ramp.GetRenderMesh(7, nullptr, NullView{});
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getNumFaces(), 1);
    EXPECT_FLOAT_EQ(mesh->getVert(0).x, 7.0f);

    Opaque opaque;
    const std::unique_ptr<Mesh> none = opaque.GetRenderMesh(0, nullptr, NullView{});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getNumVerts(), 0);
}

// Scene ---------------------------------------------------------------------------------------

TEST_F(SceneTest, UniqueNamesAndLookups) {
    struct Case {
        const wchar_t* asked;
        const wchar_t* given;
    };
    const Case cases[] = {
        {L"Box", L"Box"}, {L"Box", L"Box001"}, {L"Box", L"Box002"}, {L"Box001", L"Box003"}, {L"Sphere7", L"Sphere7"},
        {L"Sphere7", L"Sphere001"}, {L"42", L"42"}, {L"42", L"001"},
    };
    for (const Case& k : cases) EXPECT_EQ(scene().CreateNode(nullptr, k.asked, true)->GetName(), k.given);
    EXPECT_EQ(scene().CreateNode(nullptr, L"Box")->GetName(), L"Box"); // not asked: kept
    EXPECT_EQ(scene().GetINodeByName(L"Box"), scene().GetNode(0));    // the first of that name
    EXPECT_EQ(scene().GetINodeByName(L"Nope"), nullptr);
    EXPECT_EQ(scene().NumNodes(), 9);
}

TEST_F(SceneTest, UniqueNamesTakeTheLowestFreeNumberPastGapsAndLookalikes) {
    // Names that look numbered but are not in the written form do not take a number.
    for (const wchar_t* name : {L"Box002", L"Box0001", L"Box01", L"Box000", L"Box1x", L"Box"})
        scene().CreateNode(nullptr, name);
    EXPECT_EQ(scene().MakeNameUnique(L"Box"), L"Box001");
    scene().CreateNode(nullptr, L"Box001");
    EXPECT_EQ(scene().MakeNameUnique(L"Box002"), L"Box003"); // digits stripped, then past 001 and 002
    // A thousand and more of one name (an imported scene may hold that many): every one
    // distinct, numbered past 999 without padding.
    for (int i = 0; i < 1200; ++i) scene().CreateNode(nullptr, L"Part", true);
    EXPECT_EQ(scene().GetNode(scene().NumNodes() - 1)->GetName(), L"Part1199");
    EXPECT_EQ(scene().GetINodeByName(L"Part999"), scene().GetNode(7 + 999));
    EXPECT_EQ(scene().GetINodeByName(L"Part0999"), nullptr);
}

// Lookups and unique names follow nodes that go and names that change after them.
TEST_F(SceneTest, UniqueNamesFollowDeletionsAndRenames) {
    for (int i = 0; i < 5; ++i) scene().CreateNode(nullptr, L"Rock", true); // Rock, Rock001 .. Rock004
    INode* second = scene().GetINodeByName(L"Rock002");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(scene().DeleteNode(second));
    EXPECT_EQ(scene().GetINodeByName(L"Rock002"), nullptr);
    EXPECT_EQ(scene().MakeNameUnique(L"Rock"), L"Rock002"); // the freed number again
    INode* first = scene().GetINodeByName(L"Rock001");
    first->SetName(L"Stone");
    EXPECT_EQ(scene().GetINodeByName(L"Rock001"), nullptr);
    EXPECT_EQ(scene().GetINodeByName(L"Stone"), first);
    EXPECT_EQ(scene().CreateNode(nullptr, L"Rock", true)->GetName(), L"Rock001");
    EXPECT_EQ(scene().CreateNode(nullptr, L"Rock", true)->GetName(), L"Rock002");
    EXPECT_EQ(scene().CreateNode(nullptr, L"Rock", true)->GetName(), L"Rock005");
    scene().DeleteAllNodes();
    EXPECT_EQ(scene().GetINodeByName(L"Stone"), nullptr);
    EXPECT_EQ(scene().MakeNameUnique(L"Rock"), L"Rock");
}

TEST_F(SceneTest, NodesReferencingAnObjectAndDeletion) {
    auto shared = std::make_shared<TriObject>();
    INode* a = scene().CreateNode(shared, L"a");
    INode* other = scene().CreateNode(std::make_shared<TriObject>(), L"other");
    INode* b = scene().CreateNode(shared, L"b");
    INode* child = scene().CreateNode(nullptr, L"child");
    ASSERT_TRUE(b->AttachChild(child));
    a->AttachChild(b);
    EXPECT_EQ(scene().NodesReferencing(shared.get()), (std::vector<INode*>{a, b}));

    Probe watcher;
    watcher.SetReference(0, b);
    watcher.SetReference(1, other);
    ASSERT_TRUE(scene().DeleteNode(b));
    EXPECT_FALSE(scene().Contains(b));
    EXPECT_EQ(watcher.GetReference(0), nullptr);
    EXPECT_EQ(watcher.GetReference(1), other);
    ASSERT_EQ(watcher.heard.size(), 1u);
    EXPECT_EQ(watcher.heard[0].message, REFMSG_TARGET_DELETED);
    EXPECT_EQ(child->GetParentNode(), a); // children move up
    EXPECT_EQ(scene().NodesReferencing(shared.get()), (std::vector<INode*>{a}));
    EXPECT_FALSE(scene().DeleteNode(b));

    // The deleted mark is only a mark: the node stays in the scene.
    a->SetDeleted(true);
    EXPECT_TRUE(a->IsDeleted());
    EXPECT_TRUE(scene().Contains(a));
}

TEST(InterfaceScene, EveryInterfaceHasItsOwnScene) {
    Interface one, two;
    one.GetScene().CreateNode(nullptr, L"n");
    EXPECT_EQ(one.GetScene().NumNodes(), 1);
    EXPECT_EQ(two.GetScene().NumNodes(), 0);
    SetCOREInterface(&two);
    EXPECT_EQ(&GetCOREInterface()->GetScene(), &two.GetScene());
    SetCOREInterface(nullptr);
}
