// The read-only properties: the interface version and the loaded cache's header.

#include "script/cache_fns.h"
#include "script/script_support.h"

namespace TesselTools {

namespace {

// Each header field reads 0 (false) without a loaded cache.
template <class Read> FPResult FromCache(tsCache_obj& obj, Read read) {
    // The cache is looked up again on every read, so a property follows the object's current
    // cache. The lookup can answer null and the pointer goes on unchecked, so each Read passed in
    // has to test it before calling it.
    return FPResult::Value(read(ScriptCache(obj)));
}

// Needs no cache and ignores the object. The number is also written out in the property's
// description in kProperties, so both have to change together.
FPResult Version(tsCache_obj&, const Args&) { return FPResult::Value(FPValue::Float(1.02f)); }
// The format version the interface reports, whatever version the loaded file has.
FPResult FileVersion(tsCache_obj&, const Args&) { return FPResult::Value(FPValue::Int(3)); }
FPResult Start(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Time(r ? r->cacheStart() : 0); });
}
FPResult End(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Time(r ? r->cacheEnd() : 0); });
}
FPResult StepSize(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Int(r ? r->cacheStepSize() : 0); });
}
FPResult FrameRate(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Int(r ? r->cacheFrameRate() : 0); });
}
FPResult NumNodes(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Int(r ? r->cacheNumNodes() : 0); });
}
FPResult NumSamples(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Int(r ? r->cacheNumSamples() : 0); });
}
FPResult HasVisibility(tsCache_obj& o, const Args&) {
    // The && tests the pointer before the call. A script gets the same false without a cache as
    // from a cache that stores no visibility.
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Bool(r && r->cacheHasVisibility()); });
}
FPResult HasNormals(tsCache_obj& o, const Args&) {
    return FromCache(o, [](const tsCacheReader* r) { return FPValue::Bool(r && r->cacheHasSpecifiedNormals()); });
}

// What one property needs for its registration. The getter is kept unwrapped here;
// AddCacheProperties puts OnCacheObject around it.
struct PropertyRow {
    FunctionID id;
    const wchar_t* name;
    FPType type;
    const wchar_t* description;
    CacheFn fn;
};

// A new property takes a getter above and a row here, with its ID from CacheFnID. The type in the
// row has to agree with the kind of FPValue the getter builds: cacheStart is declared as Time and
// Start answers FPValue::Time.
constexpr PropertyRow kProperties[] = {
    {kPropVersion, L"version", FPType::Float, L"The interface's version, 1.02.", Version},
    {kPropFileVersion, L"fileVersion", FPType::Int, L"The cache format version, 3.", FileVersion},
    {kPropCacheStart, L"cacheStart", FPType::Time, L"The loaded cache's first tick.", Start},
    {kPropCacheEnd, L"cacheEnd", FPType::Time, L"The loaded cache's last tick.", End},
    {kPropCacheStepSize, L"cacheStepSize", FPType::Int, L"Ticks between the loaded cache's samples.", StepSize},
    {kPropCacheFrameRate, L"cacheFrameRate", FPType::Int, L"The loaded cache's frames per second.", FrameRate},
    {kPropCacheNumNodes, L"cacheNumNodes", FPType::Int, L"The loaded cache's element count.", NumNodes},
    {kPropCacheNumSamples, L"cacheNumSamples", FPType::Int, L"The loaded cache's sample count.", NumSamples},
    {kPropCacheHasVisibility, L"cacheHasVisibility", FPType::Bool, L"Whether the loaded cache stores visibility.",
     HasVisibility},
    {kPropCacheHasSpecifiedNormals, L"cacheHasSpecifiedNormals", FPType::Bool,
     L"Whether the loaded cache stores specified normals.", HasNormals},
};

} // namespace

void AddCacheProperties(FPInterfaceDesc& d) {
    // FP_NO_FUNCTION stands in the setter's place, which keeps each property read-only.
    for (const PropertyRow& r : kProperties)
        d.AddProperty({r.id, FP_NO_FUNCTION, r.name, r.type, r.description, OnCacheObject(r.fn), {}});
}

} // namespace TesselTools
