#include "plugin/class_desc.h"

#include "plugin/cache_object.h"
#include "plugin/params.h"
#include "resources/strings.h"

namespace TesselTools {

namespace {
// Built when the module is loaded, with the block descriptor it owns. Built on first use
// too, because the script interface registers with it from another file's initializer.
[[maybe_unused]] tsCache_objClassDesc& g_desc = GetCacheObjDesc();
} // namespace

tsCache_objClassDesc::tsCache_objClassDesc() { AddParamBlockDesc(CacheParamsDesc()); }

std::shared_ptr<ReferenceTarget> tsCache_objClassDesc::Create(bool loading) {
    return std::make_shared<tsCache_obj>(loading);
}

const wchar_t* tsCache_objClassDesc::ClassName() const { return GetString(IDS_CLASS_NAME); }
const wchar_t* tsCache_objClassDesc::Category() const { return GetString(IDS_CATEGORY); }
const wchar_t* tsCache_objClassDesc::InternalName() const { return GetString(IDS_INTERNAL_NAME); }
SClass_ID tsCache_objClassDesc::SuperClassID() const { return GEOMOBJECT_CLASS_ID; }
Class_ID tsCache_objClassDesc::ClassID() const { return kCacheObjectClassID; }
const void* tsCache_objClassDesc::HInstance() const { return ResourceModule(); }

tsCache_objClassDesc& GetCacheObjDesc() {
    static tsCache_objClassDesc desc;
    return desc;
}

} // namespace TesselTools
