#pragma once
// Scene objects: what a node shows. Class identity, evaluation at a time, conversion to a
// triangle-mesh object, and the few object kinds the system meets: triangle meshes,
// procedural objects that build a mesh per time, and lights.

#include "host/anim/controller.h"
#include "host/class_id.h"
#include "host/material.h" // SClass_ID and the material superclass
#include "host/mesh/mesh.h"
#include "host/reference.h"
#include "host/time.h"

#include <compare>
#include <cstdint>
#include <memory>

inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
inline constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
inline constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
inline constexpr SClass_ID HELPER_CLASS_ID = 0x70;

// The omni light's identity is the host's; the other identities are our own.
inline constexpr Class_ID triObjectClassID{0x54524931, 0};
inline constexpr Class_ID OMNI_LIGHT_CLASS_ID{0x1011, 0};
inline constexpr Class_ID TARGET_SPOT_LIGHT_CLASS_ID{0x54535031, 0};

class Object;
class CreateMouseCallBack;
class INode;
class ViewExp;
struct IPoint2;

// What evaluating an object at a time gives: the object to use and how long it holds.
struct ObjectState {
    Object* obj = nullptr;
    Interval validity = FOREVER;
};

class Object : public ReferenceTarget {
public:
    Class_ID ClassID() const override = 0;
    SClass_ID SuperClassID() const override = 0;

    // Brings the object up to date for t. Default: this object, valid ObjectValidity(t).
    virtual ObjectState Eval(TimeValue t);
    // Default: valid forever.
    virtual Interval ObjectValidity(TimeValue t);

    // Default: to nothing.
    virtual bool CanConvertToType(Class_ID cid) const;
    // A new object of class cid showing this one at t, owned by the caller; null when
    // the object cannot convert.
    virtual std::unique_ptr<Object> ConvertToType(TimeValue t, Class_ID cid);

    // The callback that drags out a new object of the class in a viewport
    // (host/viewport/create_mode.h); null (the default) when it cannot be made that way.
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }

    // Viewport drawing and picking, through vpt's graphics window (host/graphics_window.h).
    // Draws the object for node at t; answers 0. Default: nothing drawn.
    virtual int Display(TimeValue /*t*/, INode* /*node*/, ViewExp* /*vpt*/, int /*flags*/) { return 0; }
    // Whether the object is hit by the region of type (HITTYPE_POINT or HITTYPE_BOX) at p
    // (one point or two corners) with crossing as given; flags are HIT_*. Default: never.
    virtual int HitTest(TimeValue /*t*/, INode* /*node*/, int /*type*/, int /*crossing*/, int /*flags*/,
                        IPoint2* /*p*/, ViewExp* /*vpt*/) {
        return 0;
    }
    // The object's box at t in its own space, and in world space for node. Default: empty.
    virtual void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box);
    virtual void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box);
};

// The neutral view render meshes are asked for: identity world-to-view, 640 x 480.
struct NullView {
    Matrix3 worldToView;
    int screenW = 640, screenH = 480;
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    // The mesh the renderer would draw at t for node and view, owned by the caller and never
    // null. Default: the object converted to a triangle mesh (empty when it cannot convert).
    virtual std::unique_ptr<Mesh> GetRenderMesh(TimeValue t, INode* node, const NullView& view);
};

// A spline shape: drawn as lines, or as a mesh when made renderable. The three flags are
// only stored here; which of them decides what a shape contributes is up to the caller.
class ShapeObject : public Object {
public:
    SClass_ID SuperClassID() const override { return SHAPE_CLASS_ID; }
    // Every shape converts to a triangle-mesh object: the one holding its render mesh.
    bool CanConvertToType(Class_ID cid) const override { return cid == triObjectClassID; }
    // A triangle-mesh object with GetRenderMesh at t (no node, neutral view); it is empty
    // when the shape is not renderable.
    std::unique_ptr<Object> ConvertToType(TimeValue t, Class_ID cid) override;
    bool GetUseViewport() const { return useViewport_; }
    void SetUseViewport(bool on) { useViewport_ = on; }
    bool GetDispRenderMesh() const { return dispRenderMesh_; }
    void SetDispRenderMesh(bool on) { dispRenderMesh_ = on; }
    bool GetRenderable() const { return renderable_; }
    void SetRenderable(bool on) { renderable_ = on; }
    // The renderable mesh (the shape's tube) at t, owned by the caller; empty when not
    // renderable. A null result counts as empty.
    virtual std::unique_ptr<Mesh> GetRenderMesh(TimeValue t, INode* node, const NullView& view) = 0;

private:
    bool useViewport_ = false, dispRenderMesh_ = false, renderable_ = false;
};

class TriObject : public GeomObject {
public:
    TriObject() = default;
    explicit TriObject(Mesh m) : mesh(std::move(m)) {}

    Class_ID ClassID() const override { return triObjectClassID; }
    bool CanConvertToType(Class_ID cid) const override { return cid == triObjectClassID; }
    // A copy of this object.
    std::unique_ptr<Object> ConvertToType(TimeValue t, Class_ID cid) override;
    Mesh& GetMesh() { return mesh; }
    const Mesh& GetMesh() const { return mesh; }
    // The mesh.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    Mesh mesh;
};

// A procedural object keeping one mesh and the interval it is valid for. BuildMesh
// (the derived class's) rebuilds the mesh for t and sets ivalid.
class SimpleObject : public GeomObject {
public:
    virtual void BuildMesh(TimeValue t) = 0;
    // Rebuilds only when ivalid does not contain t.
    void UpdateMesh(TimeValue t);

    // Both bring the mesh up to date for t first.
    ObjectState Eval(TimeValue t) override;
    Interval ObjectValidity(TimeValue t) override;

    bool CanConvertToType(Class_ID cid) const override;
    // A triangle-mesh object with a copy of the mesh at t.
    std::unique_ptr<Object> ConvertToType(TimeValue t, Class_ID cid) override;

    Mesh mesh;
    Interval ivalid = NEVER;
    // Set while the object is being dragged out, so snapping does not snap to the object itself.
    bool suspendSnap = false;
};

// Attenuation ranges of a light (which argument of GetAtten).
inline constexpr int ATTEN1_START = 0; // near start
inline constexpr int ATTEN1_END = 1;   // near end
inline constexpr int ATTEN_START = 2;  // far start
inline constexpr int ATTEN_END = 3;    // far end

// A standard light. Each attenuation distance is an animatable float (references 0..3,
// keyframe float controllers held by the light).
class GenLight : public Object {
public:
    enum class Type { Omni, TargetSpot };
    explicit GenLight(Type type = Type::Omni);

    Class_ID ClassID() const override;
    SClass_ID SuperClassID() const override { return LIGHT_CLASS_ID; }
    Type GetType() const { return type_; }

    // which is one of ATTEN1_START .. ATTEN_END; any other value gives 0.
    float GetAtten(TimeValue t, int which, Interval* valid = nullptr) const;
    void SetAtten(TimeValue t, int which, float value);
    FloatController* GetAttenController(int which) const;
    // A null controller is refused (the light keeps the one it has).
    void SetAttenController(int which, std::shared_ptr<FloatController> c);
    // Nothing of its own (the type is the class); after the references are restored the
    // four attenuation slots must hold float controllers.
    IOResult Load(ILoad* iload) override;

private:
    Type type_;
};
