#pragma once
// What the TS_Cache_Fns handlers share: the object a call works on, the "no cache" rule, the
// group lookup with its error, and the element numbering of scripts.

#include "cachefile/reader.h"
#include "groups/element_group.h"
#include "host/function_publishing.h"
#include "plugin/cache_object.h"

#include <string_view>
#include <vector>

namespace TesselTools {

using Args = std::vector<FPValue>;
// A handler of the table, on the object the interface belongs to.
using CacheFn = FPResult (*)(tsCache_obj& obj, const Args& args);

// The handler as the descriptor calls it: an error for an object of another class.
FPHandler OnCacheObject(CacheFn fn);

// Rows of the table: a positional parameter, and a keyword one with its default.
FPParamDef Positional(std::wstring name, FPType type, std::wstring description);
FPParamDef Keyword(std::wstring name, FPType type, FPValue defaultValue, std::wstring description);

// Each part of the interface adds its functions (or properties) to the descriptor.
void AddSelectionFunctions(FPInterfaceDesc& desc);
void AddGroupFunctions(FPInterfaceDesc& desc);
void AddGroupOptionFunctions(FPInterfaceDesc& desc);
void AddCommandFunctions(FPInterfaceDesc& desc);
void AddCacheProperties(FPInterfaceDesc& desc);

// The loaded cache the script sees; null when "no cache": the object has no reader, its
// reader failed, or the cache has no elements.
const tsCacheReader* ScriptCache(tsCache_obj& obj);
// Its element count, 0 with no cache.
int32_t ScriptElementCount(tsCache_obj& obj);

inline constexpr std::wstring_view kErrNoGroup = L"No group with that name exists";
// The index of the named group, or -1 (callers raise kErrNoGroup).
int32_t FindGroup(tsCache_obj& obj, std::wstring_view name);
const ElementGroup& GroupAt(tsCache_obj& obj, int32_t index);

// The elements an indices argument marks (an Array of Ints counting from 1, items below 1
// ignored, or a bit array), limited to the first count elements. Never allocates by the
// numbers given: a huge index is dropped, not grown to.
ElementSet MarkedElements(const FPValue& indices, int32_t count);
// A bit array of size bits with bit i set for element i (scripts show it as i + 1); elements
// at or above size are left out.
BitArray ElementBits(const ElementSet& elements, size_t size);

} // namespace TesselTools
