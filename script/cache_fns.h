#pragma once
// TS_Cache_Fns: the script interface of tsCache_obj. Scripts record a cache, query the
// loaded cache, edit element groups and the element selection, explode, reduce keys and
// print the registry report. The work is the plug-in's; this interface converts script
// values, applies the script's rules (element numbers from 1, "no cache" answers, error
// texts) and calls the same undoable edits the rollouts use.
//
// The descriptor is registered with the object's class descriptor when the program (or
// the plug-in module) starts, so GetCacheObjDesc().GetInterface(TS_CACHE_FNS_ID) answers it.

#include "host/function_publishing.h"

namespace TesselTools {

class GroupDialogs;
struct RecordFrontEnd;

inline constexpr Interface_ID TS_CACHE_FNS_ID{0x4306492f, 0x5c20f67c};

// Function and property IDs; they never change (30 and 31 are not published).
enum CacheFnID : FunctionID {
    kFnRecord = 0,
    kFnGetElementNames = 1,
    kFnGetElementSelection = 2,
    kFnSetElementSelection = 3,
    kFnAddGroup = 4,
    kFnDeleteGroup = 5,
    kFnRenameGroup = 6,
    kFnGetSelectedGroup = 7,
    kFnSetSelectedGroup = 8,
    kFnGetGroupMode = 9,
    kFnSetGroupMode = 10,
    kFnGetGroupElements = 11,
    kFnSetGroupElements = 12,
    kFnAddGroupElements = 13,
    kFnRemoveGroupElements = 14,
    kFnMakeGroupElementsUnique = 15,
    kFnGetGroupEnabled = 16,
    kFnSetGroupEnabled = 17,
    kFnGetGroupDelay = 18,
    kFnSetGroupDelay = 19,
    kFnGetGroupDeleteByAge = 20,
    kFnSetGroupDeleteByAge = 21,
    kFnGetGroupDeleteAge = 22,
    kFnSetGroupDeleteAge = 23,
    kFnGetGroupDeleteByDistance = 24,
    kFnSetGroupDeleteByDistance = 25,
    kFnGetGroupDeleteDistance = 26,
    kFnSetGroupDeleteDistance = 27,
    kFnGetGroupMatID = 28,
    kFnSetGroupMatID = 29,
    kFnDeleteAllGroups = 32,
    kFnExplode = 33,
    kFnReduceKeys = 34,
    kFnDebugPrint = 35,
    // Read-only properties: the getter IDs.
    kPropVersion = 36,
    kPropFileVersion = 37,
    kPropCacheStart = 38,
    kPropCacheEnd = 39,
    kPropCacheStepSize = 40,
    kPropCacheFrameRate = 41,
    kPropCacheNumNodes = 42,
    kPropCacheNumSamples = 43,
    kPropCacheHasVisibility = 44,
    kPropCacheHasSpecifiedNormals = 45,
};

// The interface descriptor, built on first use and registered with the class descriptor.
FPInterfaceDesc& CacheFnsDesc();

// The group dialogs scripts see (renameGroup with an empty new name asks the Group Name
// dialog). Not owned; null, the start, answers Cancel. A front end installs its handler.
void SetScriptGroupDialogs(GroupDialogs* dialogs);
GroupDialogs* ScriptGroupDialogs();

// What record shows when it needs a front end (the save prompt when the object has no file
// yet; message boxes stay suppressed). Not owned; null, the start, prompts nothing, so such a
// record fails.
void SetScriptRecordFrontEnd(const RecordFrontEnd* frontEnd);
const RecordFrontEnd* ScriptRecordFrontEnd();

} // namespace TesselTools
