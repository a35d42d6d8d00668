/*
 * Lets a class directory create the glTF transform controller by its class IDs, using a descriptor
 * that hands out empty controllers.
 */
#include "apps/gltf/gltf_classes.h"

#include "apps/gltf/gltf_animation.h"
#include "host/storage/class_directory.h"

namespace tsgltf {

namespace {

class TransformControllerDesc : public ClassDesc {
public:
    // Made by the import, never from the create panel.
    bool IsPublic() const override { return false; }
    std::shared_ptr<ReferenceTarget> Create(bool /*loading*/) override { return std::make_shared<TransformController>(); }
    const wchar_t* ClassName() const override { return L"glTF Transform"; }
    SClass_ID SuperClassID() const override { return CTRL_MATRIX3_CLASS_ID; }
    // Must equal the ID the controller itself reports, or the two would name different classes.
    Class_ID ClassID() const override { return kGltfTransformClassID; }
    const wchar_t* Category() const override { return L"glTF"; }
};

} // namespace

void RegisterGltfClasses(ClassDirectory& dir) {
    // Static because the directory is given a pointer to it.
    static TransformControllerDesc transform;
    dir.Register(&transform);
}

} // namespace tsgltf
