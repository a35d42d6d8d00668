#pragma once
// A scene node: a named placement of an object in the scene, with its transform
// controller, optional visibility controller, material, object offset, and its place in
// the node hierarchy.
//
// References (all held): 0 the object, 1 the transform controller, 2 the visibility
// controller, 3 the material. A change any of them sends reaches the node's dependents.
// Parent and children are links, not references. Nodes are made and destroyed by the Scene.

#include "host/anim/controller.h"
#include "host/material.h"
#include "host/math/quat.h"
#include "host/reference.h"
#include "host/scene/object.h"
#include "host/time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Scene;

// Object properties of a node: how it renders and shows, apart from its object, name,
// transform, object offset, material, hierarchy, selection and visibility track.
struct NodeProperties {
    bool renderable = true;
    bool castShadows = true;
    bool receiveShadows = true;
    bool primaryVisibility = true;   // seen by the camera
    bool secondaryVisibility = true; // seen in reflections and refractions
    bool motionBlur = false;
    bool boxMode = false; // viewports draw the node as its box
    bool backfaceCull = false;
    bool frozen = false;
    bool operator==(const NodeProperties&) const = default;
};

// Our own identity for nodes in scene files; the scene makes nodes itself, not through
// the class directory.
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x1;
inline constexpr Class_ID NODE_CLASS_ID{0x4E4F4431, 0};

class INode : public ReferenceTarget {
public:
    static constexpr int kObjectRef = 0;
    static constexpr int kTMControllerRef = 1;
    static constexpr int kVisControllerRef = 2;
    static constexpr int kMtlRef = 3;

    // A node showing object, with an identity keyframe transform controller. Scenes
    // create nodes through Scene::CreateNode.
    INode(std::shared_ptr<Object> object, std::wstring name);
    // Unlinks the node from its parent and its children (they become top-level).
    ~INode() override;

    const std::wstring& GetName() const { return name_; }
    void SetName(std::wstring name);
    // How many times any node's name has changed in this process: a scene's name index is
    // current only while this stays as it was when the index was made.
    static uint64_t RenameCount();

    Class_ID ClassID() const override { return NODE_CLASS_ID; }
    SClass_ID SuperClassID() const override { return BASENODE_CLASS_ID; }
    // The node's own data: name, flags (visibility inheritance, deleted, selected and the
    // node properties) and the object offset. The hierarchy is the scene file's. After the
    // references are restored the slots must hold an object (or none), a transform
    // controller, a float controller (or none) and a material (or none), and nothing else.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // Object -----------------------------------------------------------------------------
    Object* GetObjectRef() const;
    void SetObjectRef(std::shared_ptr<Object> object);
    // The node's object as shared ownership, so another node can show the same object (an
    // instance); null without an object or when the object was set as a borrowed reference.
    std::shared_ptr<Object> ShareObject() const;
    // The object brought up to date for t (a procedural object has built its mesh);
    // obj is null for a node without an object. Hidden or deleted nodes evaluate too.
    ObjectState EvalWorldState(TimeValue t) const;

    // Transform ----------------------------------------------------------------------------
    Matrix3Controller* GetTMController() const { return tmController_; }
    // A null controller is refused (a node always has one).
    void SetTMController(std::shared_ptr<Matrix3Controller> c);
    // The node's world transform: its controller's value times the parent's node TM.
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
    // Sets the controller so that GetNodeTM(t) gives worldTM.
    void SetNodeTM(TimeValue t, const Matrix3& worldTM);

    // Object offset, applied before the node TM: Scale * Rotation * Translation.
    // Identity by default.
    const Point3& GetObjOffsetPos() const { return offsetPos_; }
    const Quat& GetObjOffsetRot() const { return offsetRot_; }
    const Point3& GetObjOffsetScale() const { return offsetScale_; }
    void SetObjOffsetPos(const Point3& p);
    void SetObjOffsetRot(const Quat& q);
    void SetObjOffsetScale(const Point3& s);
    Matrix3 GetObjOffsetTM() const;
    // Offset times node TM: object space to world space.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const;
    // The same (there are no space warps here).
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const {
        // Inline for the common top-level node without an offset: recording asks for every
        // element at every sample.
        if (!parent_ && offsetIdentity_ && tmController_) return tmController_->GetValue(t, valid);
        return GetObjectTM(t, valid);
    }

    // Visibility ---------------------------------------------------------------------------
    FloatController* GetVisController() const { return visController_; }
    // null removes the controller (visibility 1).
    void SetVisController(std::shared_ptr<FloatController> c);
    // The controller's value (1 without one), times the parent's visibility when the
    // node inherits it.
    float GetVisibility(TimeValue t, Interval* valid = nullptr) const {
        if (!visController_ && !parent_) return 1.0f;
        return InheritedVisibility(t, valid);
    }
    bool GetInheritVisibility() const { return inheritVisibility_; }
    void SetInheritVisibility(bool on) { inheritVisibility_ = on; }

    // Properties ---------------------------------------------------------------------------
    const NodeProperties& GetProperties() const { return props_; }
    void SetProperties(const NodeProperties& p);
    // Takes from's properties and its visibility inheritance; nothing else (the object
    // offset stays, so a node keyed in world space keeps its placement).
    void CopyProperties(const INode* from);

    // Hierarchy ----------------------------------------------------------------------------
    // Top-level nodes have no parent.
    INode* GetParentNode() const { return parent_; }
    int NumberOfChildren() const { return int(children_.size()); }
    INode* GetChildNode(int i) const { return children_[size_t(i)]; }
    // Makes child a child of this node (moving it from its previous parent). With keepTM
    // the child's world transform at keepAt (the caller's current time) is kept by
    // adjusting its controller. Refused (false) for null, this node, or an ancestor of
    // this node. The scene knows no interface, so the time comes from the caller.
    bool AttachChild(INode* child, bool keepTM = false, TimeValue keepAt = 0);
    // Makes this node top-level.
    void Detach(bool keepTM = false, TimeValue keepAt = 0);

    // State --------------------------------------------------------------------------------
    bool IsDeleted() const { return deleted_; }
    void SetDeleted(bool on) { deleted_ = on; }
    bool Selected() const { return selected_; }
    // Tells dependents with REFMSG_TARGET_SELECTIONCHANGE when the flag changes.
    void SetSelected(bool on);

    // The colour the node's wireframe and its sub-objects are drawn in (components 0..1).
    // Stored in scene files; a node from a file without it has the default.
    const Point3& GetWireColor() const { return wireColour_; }
    void SetWireColor(const Point3& colour) { wireColour_ = colour; }

    // Material (reference 3; a material may be shared by many nodes). Setting notifies
    // dependents.
    const std::shared_ptr<Mtl>& GetMtl() const { return mtl_; }
    void SetMtl(std::shared_ptr<Mtl> m);

protected:
    void ReferenceSlotChanged(int i) override;

private:
    void offsetChanged();
    float InheritedVisibility(TimeValue t, Interval* valid) const;
    IOResult LoadChunk(ILoad* iload, uint16_t id);
    IOResult CheckLoadedSlots(ILoad* iload) const;

    // First, next to each other: recording asks for every element's transform and
    // visibility at every sample, and these are all those queries read of the node.
    // The controller slots seen through their types, kept by ReferenceSlotChanged.
    Matrix3Controller* tmController_ = nullptr;
    FloatController* visController_ = nullptr;
    INode* parent_ = nullptr;
    bool offsetIdentity_ = true;
    bool inheritVisibility_ = true;

    std::wstring name_;
    std::shared_ptr<Mtl> mtl_; // what the material reference holds
    std::vector<INode*> children_;
    Point3 offsetPos_;
    Quat offsetRot_;
    Point3 offsetScale_{1.0f, 1.0f, 1.0f};
    // The offset as a matrix, rebuilt when a part changes, not at every transform query.
    Matrix3 offsetTM_;
    NodeProperties props_;
    bool deleted_ = false;
    bool selected_ = false;
    Point3 wireColour_{0.35f, 0.6f, 0.9f};
};
