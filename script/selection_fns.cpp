// The loaded cache's element names and the object's element selection.

#include "plugin/group_operations.h"
#include "script/cache_fns.h"
#include "script/script_support.h"

#include <map>

namespace TesselTools {

namespace {

// Pairs (index from 0, name) in element order; the pattern uses the host's wildcards and
// ignores case.
FPResult GetElementNamesFn(tsCache_obj& obj, const Args& a) {
    // Stays empty without a cache or when the name lookup fails, so the script gets an empty array
    // and no error.
    FPValue::Array pairs;
    const tsCacheReader* r = ScriptCache(obj);
    // A map keyed by index is what puts the pairs in element order.
    std::map<int, std::wstring> names;
    if (r && r->elementNamesMatching(a[0].undefined() ? L"*" : a[0].asString(), names)) {
        pairs.reserve(names.size());
        for (auto& [index, name] : names)
            pairs.push_back(FPValue::Items({FPValue::Int(index), FPValue::String(std::move(name))}));
    }
    return FPResult::Value(FPValue::Items(std::move(pairs)));
}

FPResult GetElementSelectionFn(tsCache_obj& obj, const Args&) {
    const int32_t count = ScriptElementCount(obj);
    // The array has one bit per element of the loaded cache, so it is empty when there is none,
    // whatever selection the object holds.
    return FPResult::Value(FPValue::Bits(ElementBits(obj.elementSelection(), size_t(count))));
}

// Recorded only into a hold the caller opened, as the sub-object selection is.
FPResult SetElementSelectionFn(tsCache_obj& obj, const Args& a) {
    const int32_t count = ScriptElementCount(obj);
    // Returns before the edit, so a call without a cache leaves the object's stored selection as
    // it was.
    if (count == 0) return FPResult::Value(FPValue::Bits(BitArray()));
    ElementSet marked = MarkedElements(a[0], count);
    // Must be built before the edit below, which moves the set away.
    BitArray applied = ElementBits(marked, size_t(count));
    // Setting the selection that is already there calls no edit.
    if (marked != obj.elementSelection()) SetElementSelection(obj, std::move(marked));
    return FPResult::Value(FPValue::Bits(std::move(applied)));
}

} // namespace

void AddSelectionFunctions(FPInterfaceDesc& d) {
    // The pattern's default is a bare FPValue; the handler tests for an undefined argument and
    // then matches with "*".
    d.AddFunction({kFnGetElementNames, L"getElementNames", FPType::Array,
                   {Keyword(L"pattern", FPType::String, FPValue(), L"a wildcard pattern (* and ?, any case); all names when not given")},
                   L"Pairs (index, name) of the elements whose names match, in element order; indices count from 0.",
                   OnCacheObject(GetElementNamesFn)});
    d.AddFunction({kFnGetElementSelection, L"getElementSelection", FPType::BitArray, {},
                   L"The selected elements as a bit array, numbered from 1.", OnCacheObject(GetElementSelectionFn)});
    // The answer can be smaller than the request: numbers outside the cache are dropped before the
    // selection is applied.
    d.AddFunction({kFnSetElementSelection, L"setElementSelection", FPType::BitArray,
                   {Positional(L"indices", FPType::Indices, L"element numbers from 1, as an array or a bit array")},
                   L"Replaces the element selection; answers the selection applied (empty without a loaded cache).",
                   OnCacheObject(SetElementSelectionFn)});
}

} // namespace TesselTools
