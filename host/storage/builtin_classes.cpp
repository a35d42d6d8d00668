/*
 * Builds one fixed table of descriptors and hands their addresses to a class directory. Each row
 * pairs a name and a class identity with a function that makes a fresh object, so finding a
 * descriptor and calling Create reaches the right constructor without a descriptor class per type.
 * The table is made at the first registration and lives until the program ends, so several
 * directories can share it.
 */
#include "host/storage/builtin_classes.h"

#include "host/anim/controller.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/material.h"
#include "host/paramblock.h"
#include "host/scene/helper.h"
#include "host/scene/object.h"
#include "host/scene/sampled_data.h"
#include "host/storage/class_directory.h"

#include <functional>

namespace {

class BuiltinClassDesc : public ClassDesc {
public:
    BuiltinClassDesc(const wchar_t* name, SClass_ID superClassID, Class_ID classID,
                     std::function<std::shared_ptr<ReferenceTarget>()> make)
        : name_(name), superClassID_(superClassID), classID_(classID), make_(std::move(make)) {}

    // Controllers, parameter blocks, materials and meshes given as data are made by other
    // means than the create panel.
    bool IsPublic() const override {
        // The sampled mesh has the same superclass as the editable mesh, so the superclass test
        // alone would list both; its class ID is ruled out first.
        return classID_ != SAMPLED_MESH_CLASS_ID && (superClassID_ == GEOMOBJECT_CLASS_ID ||
                                                     superClassID_ == LIGHT_CLASS_ID || superClassID_ == HELPER_CLASS_ID);
    }
    std::shared_ptr<ReferenceTarget> Create(bool /*loading*/) override { return make_(); }
    const wchar_t* ClassName() const override { return name_; }
    SClass_ID SuperClassID() const override { return superClassID_; }
    Class_ID ClassID() const override { return classID_; }
    const wchar_t* Category() const override { return L"Standard"; }

private:
    // Kept as a bare pointer, so the text must outlive the descriptor, as the table's string
    // literals do.
    const wchar_t* name_;
    SClass_ID superClassID_;
    Class_ID classID_;
    std::function<std::shared_ptr<ReferenceTarget>()> make_;
};

// Captures the arguments by value, so the function can run long after Maker has returned. The two
// light rows use this to make one class, GenLight, in two types.
template <class T, class... Args> std::function<std::shared_ptr<ReferenceTarget>()> Maker(Args... args) {
    return [=] { return std::make_shared<T>(args...); };
}

std::vector<BuiltinClassDesc>& Builtins() {
    // The directory keeps pointers to these elements, so the vector must not grow or shrink once
    // built. The last row has its own lambda because parameter blocks come from a factory
    // function.
    static std::vector<BuiltinClassDesc> descs = {
        {L"Keyframe Float", CTRL_FLOAT_CLASS_ID, Class_ID(0x2007, 0), Maker<KeyframeFloatController>()},
        {L"Keyframe Transform", CTRL_MATRIX3_CLASS_ID, KEYFRAME_MATRIX3_CLASS_ID, Maker<KeyframeMatrix3Controller>()},
        {L"Position/Rotation/Scale", CTRL_MATRIX3_CLASS_ID, Class_ID(PRS_CONTROL_CLASS_ID, 0),
         Maker<PRSController>()},
        {L"TCB Position", CTRL_POSITION_CLASS_ID, Class_ID(TCBINTERP_POSITION_CLASS_ID, 0),
         Maker<TCBPositionController>()},
        {L"TCB Rotation", CTRL_ROTATION_CLASS_ID, Class_ID(TCBINTERP_ROTATION_CLASS_ID, 0),
         Maker<TCBRotationController>()},
        {L"TCB Scale", CTRL_SCALE_CLASS_ID, Class_ID(TCBINTERP_SCALE_CLASS_ID, 0), Maker<TCBScaleController>()},
        {L"Editable Mesh", GEOMOBJECT_CLASS_ID, triObjectClassID, Maker<TriObject>()},
        {L"Sampled Transform", CTRL_MATRIX3_CLASS_ID, SAMPLED_TRANSFORM_CLASS_ID, Maker<SampledTransform>()},
        {L"Sampled Mesh", GEOMOBJECT_CLASS_ID, SAMPLED_MESH_CLASS_ID, Maker<SampledMesh>()},
        {L"Point", HELPER_CLASS_ID, POINTHELP_CLASS_ID, Maker<PointHelpObject>()},
        {L"Omni", LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID, Maker<GenLight>(GenLight::Type::Omni)},
        {L"Target Spot", LIGHT_CLASS_ID, TARGET_SPOT_LIGHT_CLASS_ID, Maker<GenLight>(GenLight::Type::TargetSpot)},
        {L"Standard", MATERIAL_CLASS_ID, STANDARD_MTL_CLASS_ID, Maker<Mtl>()},
        {L"Multi/Sub-Object", MATERIAL_CLASS_ID, MULTI_MTL_CLASS_ID, Maker<MultiMtl>()},
        {L"Bitmap", TEXMAP_CLASS_ID, BITMAP_TEX_CLASS_ID, Maker<BitmapTex>()},
        {L"Parameter Block", PARAMETER_BLOCK2_CLASS_ID, PARAMBLOCK2_CLASS_ID,
         [] { return std::shared_ptr<ReferenceTarget>(IParamBlock2::CreateForLoading()); }},
    };
    return descs;
}

} // namespace

void RegisterBuiltinClasses(ClassDirectory& dir) {
    // d has to be a reference: with a copy, the directory would keep the address of a loop
    // variable.
    for (BuiltinClassDesc& d : Builtins()) dir.Register(&d);
}
