#pragma once
// The parameter block "params" of the playback object: every user-settable value that is
// not a group or a selection, with its rollout and control.

#include "host/paramblock.h"

namespace TesselTools {

enum CacheParam : ParamID {
    pb_iconSize = 0,
    pb_scaleUnits = 1,
    pb_nodes = 2,
    pb_fileName = 3,
    pb_playStart = 4,
    pb_playSpeed = 5,
    pb_playFPS = 6,
    pb_playSpeedSteps = 7,
    pb_scaleUnitsFrom = 8,
    pb_scaleUnitsTo = 9, // scripts reach it as "scaleUnitsTo"
    pb_playReverse = 10,
    pb_playUseGraph = 11,
    pb_playFrame = 12,
    pb_playInORT = 13,
    pb_playOutORT = 14,
    pb_vpWireframe = 15,
    pb_vpBoxMode = 16,
    pb_vpInterpolate = 17,
    pb_vpHideObjects = 18,
    pb_vpShowMarkers = 19,
    pb_vpDisplayIcon = 20,
    pb_vpDisplayCache = 21,
    pb_rendBoxMode = 22,
    pb_rendInterpolate = 23,
    pb_rendApplyMatID = 24,
    pb_rendMatID = 25,
    pb_rendDontDelete = 26,
    pb_recStart = 27,
    pb_recEnd = 28,
    pb_recStep = 29,
    pb_recSaveMaterial = 30,
    pb_loadTypeLocal = 31,
    pb_loadTypeSlave = 32,
    pb_elementFrames = 33,
    pb_triggerMode = 34,
    pb_triggerOmni = 35,
    pb_triggerInteractive = 36,
    pb_explodeStart = 37,
    pb_explodeEnd = 38,
    pb_explodeStep = 39,
    pb_explodeReduce = 40,
    pb_explodeReduceStep = 41,
    pb_explodeReduceThresh = 42,
    pb_explodeSelectedOnly = 43,
    pb_triggerSteps = 44,
    pb_explodeTo = 45,
    pb_explodeToNode = 46,
    pb_recClearNodeList = 47,
    pb_recWriteDeform = 48,
    pb_recWriteTransform = 49,
    pb_recWriteTopology = 50,
    pb_vpDeleteObjects = 51,
};

// Rollouts (parameter maps) of the block.
enum CacheRollout : int {
    kMapCacheFile = 0,
    kMapFileInfo = 1,
    kMapRecord = 2,
    kMapPlayback = 3,
    kMapViewportRender = 4,
    kMapPerElement = 5,
    kMapExplode = 6,
    kMapAbout = 7,
};

// Load types of loadTypeLocal.
enum LoadType : int { kLoadStream = 0, kLoadPerSample = 1, kLoadPreLoad = 2 };

// The block descriptor, built once. Validators and the frame-name accessor are installed
// by the object's class (they need the object's code).
ParamBlockDesc2& CacheParamsDesc();

// Inches per unit for the unit combos (0 Inches .. 6 Kilometers); 1 for anything else.
float UnitFactor(int unitIndex);

} // namespace TesselTools
