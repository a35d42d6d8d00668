/*
 * Adapts host calls to handlers that work on a cache object, and translates between script values
 * and element sets. OnCacheObject checks the object's class before a handler runs; the handlers
 * then use the lookups and conversions here. Elements count from 0 internally, so array items are
 * shifted by one on the way in.
 */
#include "script/script_support.h"

#include "cachefile/registry.h"

namespace TesselTools {

FPHandler OnCacheObject(CacheFn fn) {
    // The function pointer is captured by value, so the returned handler stays usable after this
    // call ends.
    return [fn](ReferenceTarget& object, const Args& args) {
        auto* obj = dynamic_cast<tsCache_obj*>(&object);
        if (!obj) return FPResult::Error(L"TS_Cache_Fns works on TS Cache objects only");
        return fn(*obj, args);
    };
}

FPParamDef Positional(std::wstring name, FPType type, std::wstring description) {
    return {std::move(name), type, false, FPValue(), std::move(description)};
}

FPParamDef Keyword(std::wstring name, FPType type, FPValue defaultValue, std::wstring description) {
    return {std::move(name), type, true, std::move(defaultValue), std::move(description)};
}

const tsCacheReader* ScriptCache(tsCache_obj& obj) {
    const tsCacheReader* r = obj.reader();
    return r && r->isLoaded() && !r->hasFailed() && r->cacheNumNodes() > 0 ? r : nullptr;
}

int32_t ScriptElementCount(tsCache_obj& obj) {
    const tsCacheReader* r = ScriptCache(obj);
    return r ? r->cacheNumNodes() : 0;
}

int32_t FindGroup(tsCache_obj& obj, std::wstring_view name) { return obj.playbackState().groups.find(name); }

const ElementGroup& GroupAt(tsCache_obj& obj, int32_t index) { return obj.playbackState().groups[index]; }

// With a count of 5, the array 1, 3, 9 marks elements 0 and 2. Bits are already numbered from 0
// and need no shift. An argument of another type marks nothing.
ElementSet MarkedElements(const FPValue& indices, int32_t count) {
    std::vector<int32_t> marked;
    if (indices.type() == FPType::BitArray) {
        indices.asBits().ForEachSet([&](size_t i) {
            if (i < size_t(count)) marked.push_back(int32_t(i));
        });
    } else if (indices.type() == FPType::Array) {
        for (const FPValue& item : indices.asArray())
            if (item.type() == FPType::Int && item.asInt() >= 1 && item.asInt() <= count)
                marked.push_back(item.asInt() - 1);
    }
    return ElementSet(std::move(marked));
}

BitArray ElementBits(const ElementSet& elements, size_t size) {
    BitArray bits(size);
    for (int32_t e : elements) bits.Set(size_t(e));
    return bits;
}

} // namespace TesselTools
