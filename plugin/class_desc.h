#pragma once
// The class descriptor of tsCache_obj: the identity scenes store the object under, its
// names, and the object factory. One static descriptor per module, built when the module
// is loaded; it owns the parameter block descriptor "params".

#include "host/storage/class_directory.h"

namespace TesselTools {

class tsCache_objClassDesc : public ClassDesc {
public:
    tsCache_objClassDesc();

    bool IsPublic() const override { return true; }
    bool OkToCreate() const override { return true; }
    // A new tsCache_obj, made with the loading flag when a load or clone fills it next.
    std::shared_ptr<ReferenceTarget> Create(bool loading) override;
    // The names come from the string table (its shared buffer: copy before the next fetch).
    const wchar_t* ClassName() const override;
    const wchar_t* Category() const override;
    const wchar_t* InternalName() const override;
    SClass_ID SuperClassID() const override;
    Class_ID ClassID() const override;
    // The module handle the class's resources come from; null when it is not set.
    const void* HInstance() const;
};

// The module's descriptor.
tsCache_objClassDesc& GetCacheObjDesc();

} // namespace TesselTools
