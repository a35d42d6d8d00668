/*
 * Keeps a node's references, offset, flags and parent links, and answers transform and visibility
 * queries by recursing up through parent_. ReferenceSlotChanged mirrors the controller and
 * material slots in typed members, which the queries read instead of casting. Setters that notify
 * dependents do so after the change, so handlers see the new state.
 */
#include "host/scene/node.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<uint64_t> g_renames{0};
} // namespace

uint64_t INode::RenameCount() { return g_renames.load(std::memory_order_relaxed); }

void INode::SetName(std::wstring name) {
    name_ = std::move(name);
    // Counts every call, even one that sets the same name; the constructor does not count.
    g_renames.fetch_add(1, std::memory_order_relaxed);
}

INode::INode(std::shared_ptr<Object> object, std::wstring name) : name_(std::move(name)) {
    SetReference(kObjectRef, std::move(object));
    // Virtual calls in a constructor body reach this class's own ReferenceSlotChanged, so this
    // also fills tmController_.
    SetReference(kTMControllerRef, std::make_shared<KeyframeMatrix3Controller>());
}

// Children keep their controller values, which from then on are read as world transforms.
INode::~INode() {
    if (parent_) std::erase(parent_->children_, this);
    for (INode* child : children_)
        child->parent_ = nullptr;
}

Object* INode::GetObjectRef() const {
    return dynamic_cast<Object*>(GetReference(kObjectRef));
}

void INode::SetObjectRef(std::shared_ptr<Object> object) {
    if (SetReference(kObjectRef, std::move(object)) == REF_SUCCEED) NotifyDependents(REFMSG_CHANGE, PART_OBJ);
}

std::shared_ptr<Object> INode::ShareObject() const {
    return std::dynamic_pointer_cast<Object>(HeldReference(kObjectRef));
}

ObjectState INode::EvalWorldState(TimeValue t) const {
    Object* obj = GetObjectRef();
    return obj ? obj->Eval(t) : ObjectState{};
}

// Also runs when a target is deleted and its slot cleared, so the typed pointers become null
// instead of dangling. A target of another type gives null too, as does a material that is only
// borrowed.
void INode::ReferenceSlotChanged(int i) {
    if (i == kTMControllerRef)
        tmController_ = dynamic_cast<Matrix3Controller*>(GetReference(i));
    else if (i == kVisControllerRef)
        visController_ = dynamic_cast<FloatController*>(GetReference(i));
    else if (i == kMtlRef)
        mtl_ = std::dynamic_pointer_cast<Mtl>(HeldReference(i));
}

void INode::SetTMController(std::shared_ptr<Matrix3Controller> c) {
    if (!c) return;
    if (SetReference(kTMControllerRef, std::move(c)) == REF_SUCCEED) {
        NotifyDependents(REFMSG_CONTROLREF_CHANGE, PART_TM);
    }
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) const {
    const Matrix3Controller* c = GetTMController();
    Matrix3 tm = c ? c->GetValue(t, valid) : Matrix3();
    if (parent_) tm = tm * parent_->GetNodeTM(t, valid);
    return tm;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& worldTM) {
    Matrix3Controller* c = GetTMController();
    if (!c) return;
    // Undoes the product in GetNodeTM, so the parent's transform must be invertible. For world x
    // 15 under a parent at x 10, the controller gets 5.
    c->SetValue(t, parent_ ? worldTM * Inverse(parent_->GetNodeTM(t)) : worldTM);
}

void INode::SetObjOffsetPos(const Point3& p) {
    offsetPos_ = p;
    offsetChanged();
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

void INode::SetObjOffsetRot(const Quat& q) {
    offsetRot_ = q;
    offsetChanged();
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

void INode::SetObjOffsetScale(const Point3& s) {
    offsetScale_ = s;
    offsetChanged();
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

void INode::offsetChanged() {
    // Points multiply from the left, so scale acts first: scale 2 with position 3 takes x 1 to 5.
    offsetTM_ = ScaleMatrix(offsetScale_) * offsetRot_.ToMatrix() * TransMatrix(offsetPos_);
    // The exact comparison only picks a shortcut; a nearly identity offset still goes through the
    // multiplication.
    offsetIdentity_ =
        offsetPos_ == Point3{} && offsetRot_.IsIdentity() && offsetScale_ == Point3{1.0f, 1.0f, 1.0f};
}

Matrix3 INode::GetObjOffsetTM() const {
    return offsetTM_;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) const {
    return offsetIdentity_ ? GetNodeTM(t, valid) : offsetTM_ * GetNodeTM(t, valid);
}

void INode::SetVisController(std::shared_ptr<FloatController> c) {
    if (SetReference(kVisControllerRef, std::move(c)) == REF_SUCCEED) {
        NotifyDependents(REFMSG_CONTROLREF_CHANGE, PART_DISPLAY);
    }
}

float INode::InheritedVisibility(TimeValue t, Interval* valid) const {
    const FloatController* c = GetVisController();
    float v = c ? c->GetValue(t, valid) : 1.0f;
    // Each ancestor applies its own inherit flag, so the product stops at the first node that does
    // not inherit. Values 0.5 under 0.5 give 0.25.
    if (inheritVisibility_ && parent_) v *= parent_->GetVisibility(t, valid);
    return v;
}

bool INode::AttachChild(INode* child, bool keepTM, TimeValue t) {
    if (!child) return false;
    // The walk starts at this node, so it refuses both itself and its ancestors; a cycle would
    // make GetNodeTM recurse without end.
    for (const INode* n = this; n; n = n->parent_)
        if (n == child) return false;
    // Read before relinking, because GetNodeTM goes through the old parent.
    const Matrix3 world = child->GetNodeTM(t);
    if (child->parent_) std::erase(child->parent_->children_, child);
    child->parent_ = this;
    children_.push_back(child);
    if (keepTM) child->SetNodeTM(t, world);
    child->NotifyDependents(REFMSG_CHANGE, PART_TM);
    return true;
}

void INode::Detach(bool keepTM, TimeValue t) {
    if (!parent_) return;
    const Matrix3 world = GetNodeTM(t);
    std::erase(parent_->children_, this);
    parent_ = nullptr;
    // With parent_ already null, the world transform goes to the controller unchanged.
    if (keepTM) SetNodeTM(t, world);
    NotifyDependents(REFMSG_CHANGE, PART_TM);
}

void INode::SetSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    NotifyDependents(REFMSG_TARGET_SELECTIONCHANGE, PART_SELECT);
}

void INode::SetMtl(std::shared_ptr<Mtl> m) {
    // ReferenceSlotChanged keeps mtl_ in step with the slot.
    if (m) {
        if (SetReference(kMtlRef, std::shared_ptr<ReferenceTarget>(std::move(m))) != REF_SUCCEED) return;
    } else if (GetReference(kMtlRef)) {
        DeleteReference(kMtlRef);
    }
    NotifyDependents(REFMSG_CHANGE, PART_MTL);
}

void INode::SetProperties(const NodeProperties& p) {
    if (props_ == p) return;
    props_ = p;
    NotifyDependents(REFMSG_CHANGE, PART_DISPLAY);
}

void INode::CopyProperties(const INode* from) {
    if (!from || from == this) return;
    // Set first, so handlers told by SetProperties see both; a difference in this flag alone sends
    // no message.
    inheritVisibility_ = from->inheritVisibility_;
    SetProperties(from->props_);
}
