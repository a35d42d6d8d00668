#include "script/cache_fns.h"

#include "plugin/class_desc.h"
#include "recording/record_cache.h"
#include "script/script_support.h"

namespace TesselTools {

namespace {

FPInterfaceDesc BuildDesc() {
    FPInterfaceDesc d(TS_CACHE_FNS_ID, L"TS_Cache_Fns", FPInterfaceKind::Mixin);
    AddCommandFunctions(d);
    AddSelectionFunctions(d);
    AddGroupFunctions(d);
    AddGroupOptionFunctions(d);
    AddCacheProperties(d);
    return d;
}

GroupDialogs* g_dialogs = nullptr;
const RecordFrontEnd* g_recordFrontEnd = nullptr;

// Registered when the program or module is loaded, so the class descriptor answers the
// interface before any script asks for it.
[[maybe_unused]] const bool g_registered = GetCacheObjDesc().AddInterface(CacheFnsDesc());

} // namespace

FPInterfaceDesc& CacheFnsDesc() {
    static FPInterfaceDesc desc = BuildDesc();
    return desc;
}

void SetScriptGroupDialogs(GroupDialogs* dialogs) { g_dialogs = dialogs; }
GroupDialogs* ScriptGroupDialogs() { return g_dialogs; }

void SetScriptRecordFrontEnd(const RecordFrontEnd* frontEnd) { g_recordFrontEnd = frontEnd; }
const RecordFrontEnd* ScriptRecordFrontEnd() { return g_recordFrontEnd; }

} // namespace TesselTools
