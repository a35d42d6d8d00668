/*
 * Supplies the default behaviour of scene objects and the routes between evaluation, conversion
 * and rendering. For procedural objects, evaluation, validity queries and conversion to a triangle
 * mesh go through UpdateMesh, which calls the derived BuildMesh when the cached mesh does not
 * cover the requested time. Geometry gets its render mesh by converting to a TriObject, while
 * shapes go the other way and convert by asking for their render mesh.
 */
#include "host/scene/object.h"

ObjectState Object::Eval(TimeValue t) { return {this, ObjectValidity(t)}; }

Interval Object::ObjectValidity(TimeValue) { return FOREVER; }

bool Object::CanConvertToType(Class_ID) const { return false; }

std::unique_ptr<Object> Object::ConvertToType(TimeValue, Class_ID) { return nullptr; }

std::unique_ptr<Object> TriObject::ConvertToType(TimeValue, Class_ID cid) {
    return cid == triObjectClassID ? std::make_unique<TriObject>(mesh) : nullptr;
}

// ivalid starts as NEVER, so the first call builds. BuildMesh must leave ivalid containing t, or
// the next call for t builds again.
void SimpleObject::UpdateMesh(TimeValue t) {
    if (!ivalid.InInterval(t)) BuildMesh(t);
}

ObjectState SimpleObject::Eval(TimeValue t) {
    UpdateMesh(t);
    return {this, ivalid};
}

Interval SimpleObject::ObjectValidity(TimeValue t) {
    UpdateMesh(t);
    return ivalid;
}

bool SimpleObject::CanConvertToType(Class_ID cid) const { return cid == triObjectClassID; }

std::unique_ptr<Object> SimpleObject::ConvertToType(TimeValue t, Class_ID cid) {
    if (cid != triObjectClassID) return nullptr;
    UpdateMesh(t);
    return std::make_unique<TriObject>(mesh);
}

namespace {
// Near start, near end, far start, far end: our own choice of a sensible light.
constexpr float kDefaultAtten[4] = {0.0f, 40.0f, 80.0f, 200.0f};
} // namespace

GenLight::GenLight(Type type) : type_(type) {
    // The slot number doubles as the index into kDefaultAtten: slot 2, the far start, begins at
    // 80.
    for (int i = ATTEN1_START; i <= ATTEN_END; ++i)
        SetReference(i, std::make_shared<KeyframeFloatController>(kDefaultAtten[i]));
}

Class_ID GenLight::ClassID() const {
    return type_ == Type::Omni ? OMNI_LIGHT_CLASS_ID : TARGET_SPOT_LIGHT_CLASS_ID;
}

FloatController* GenLight::GetAttenController(int which) const {
    if (which < ATTEN1_START || which > ATTEN_END) return nullptr;
    return dynamic_cast<FloatController*>(GetReference(which));
}

void GenLight::SetAttenController(int which, std::shared_ptr<FloatController> c) {
    if (which < ATTEN1_START || which > ATTEN_END || !c) return;
    SetReference(which, std::move(c));
    NotifyDependents(REFMSG_CONTROLREF_CHANGE);
}

// For a slot without a controller, *valid keeps whatever the caller put there.
float GenLight::GetAtten(TimeValue t, int which, Interval* valid) const {
    const FloatController* c = GetAttenController(which);
    return c ? c->GetValue(t, valid) : 0.0f;
}

void GenLight::SetAtten(TimeValue t, int which, float value) {
    if (FloatController* c = GetAttenController(which)) c->SetValue(t, value);
}

std::unique_ptr<Mesh> GeomObject::GetRenderMesh(TimeValue t, INode* /*node*/, const NullView& /*view*/) {
    std::unique_ptr<Object> tri = ConvertToType(t, triObjectClassID);
    const auto* triObj = dynamic_cast<const TriObject*>(tri.get());
    // The mesh is copied because tri, which owns the converted object, is destroyed on return.
    return triObj ? std::make_unique<Mesh>(triObj->mesh) : std::make_unique<Mesh>();
}

std::unique_ptr<Object> ShapeObject::ConvertToType(TimeValue t, Class_ID cid) {
    if (cid != triObjectClassID) return nullptr;
    // A shape's GetRenderMesh must not call ConvertToType for a triangle mesh, or the two would
    // recurse without end.
    std::unique_ptr<Mesh> mesh = GetRenderMesh(t, nullptr, NullView{});
    return std::make_unique<TriObject>(mesh ? std::move(*mesh) : Mesh());
}

void Object::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
void Object::GetWorldBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
