/*
 * Hands the host one descriptor that names the class, gives its ids and creates its objects. The
 * descriptor is a function-local static, built on the first call, and its constructor attaches the
 * parameter block description; Create passes the loading flag on to each new object.
 */
#include "plugin/cache_object_class.h"

#include "plugin/cache_object.h"

namespace TesselTools {

namespace {

class CacheObjectDesc : public ClassDesc {
public:
    CacheObjectDesc() { AddParamBlockDesc(CacheParamsDesc()); }
    bool IsPublic() const override { return true; }
    std::shared_ptr<ReferenceTarget> Create(bool loading) override { return std::make_shared<tsCache_obj>(loading); }
    const wchar_t* ClassName() const override { return L"TS Cache"; }
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override { return kCacheObjectClassID; }
    const wchar_t* Category() const override { return L"Tessel"; }
    const wchar_t* InternalName() const override { return L"TS_Cache"; }
};

} // namespace

ClassDesc& CacheObjectClassDesc() {
    static CacheObjectDesc desc;
    return desc;
}

} // namespace TesselTools
