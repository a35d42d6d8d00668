/*
 * Builds the one descriptor of the playback object's parameter block and the unit table behind its
 * unit combos. Build adds the rollouts first and then the parameters, tying controls to rollouts
 * through the CacheRollout constants. CacheParamsDesc runs Build on its first call and hands every
 * caller the same mutable object, to which validators and the frame-name accessor are attached
 * later. A combo's value is a position in its item list, so the lists, the ranges and UnitFactor's
 * table have to stay in step.
 */
#include "plugin/params.h"

#include "resources/strings.h"

namespace TesselTools {

namespace {

// Shared by playSpeedSteps and triggerSteps, both limited to 0 to 3. A stored value is a position
// here, so 2 means 1/4 Frame, and reordering the list would change the meaning of values already
// stored.
const std::vector<std::wstring> kStepItems = {L"Frame", L"Half Frame", L"1/4 Frame", L"1/8 Frame"};
// Seven entries for Range(0, 6), in the same order as kInchesPer in UnitFactor: position 5 is
// Meters here and 39.3701 there. A unit added or moved in one place has to be added or moved in
// the other.
const std::vector<std::wstring> kUnitItems = {L"Inches",      L"Feet",   L"Miles",     L"Milimeters",
                                              L"Centimeters", L"Meters", L"Kilometers"};
const std::vector<std::wstring> kOrtItems = {L"Hide", L"Hold", L"Loop", L"Ping-Pong"};
constexpr double kFrameLimit = 9999999.0;

void Build(ParamBlockDesc2& d) {
    // The calls follow the order of CacheRollout, not the numbers in the first argument: 104 comes
    // fourth and belongs to kMapPlayback, which is 3. A rollout inserted in the middle shifts
    // those after it, so the enum must change too.
    d.AddMap(101, StringText(IDS_ROLLOUT_CACHE_FILE), true);
    d.AddMap(109, StringText(IDS_ROLLOUT_FILE_INFO), false);
    d.AddMap(103, StringText(IDS_ROLLOUT_RECORD), true);
    d.AddMap(104, StringText(IDS_ROLLOUT_PLAYBACK), true);
    d.AddMap(102, StringText(IDS_ROLLOUT_VIEWPORT_RENDER), true);
    d.AddMap(106, StringText(IDS_ROLLOUT_PER_ELEMENT), true);
    d.AddMap(110, StringText(IDS_ROLLOUT_EXPLODE), false);
    d.AddMap(111, StringText(IDS_ROLLOUT_ABOUT), false);

    // In the block's own order, which is not the order of the IDs.
    d.AddParam(pb_iconSize, L"iconSize", TYPE_WORLD, PF_RESET).Default(0).Range(0, 999999).Spinner(kMapViewportRender, 1000, 1001);
    d.AddParam(pb_nodes, L"nodes", TYPE_INODE_TAB, PF_VARIABLE_SIZE);
    d.AddParam(pb_fileName, L"fileName", TYPE_FILENAME, PF_RESET).AssetType(4);
    d.AddParam(pb_playStart, L"playStart", TYPE_INT, PF_RESET).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapPlayback, 1013, 1014).LocalName(L"Playback Start");
    d.AddParam(pb_playSpeed, L"playSpeed", TYPE_FLOAT, PF_RESET | PF_ANIMATABLE).Default(1.0).Range(-999999, 999999).Spinner(kMapPlayback, 1015, 1016).LocalName(L"Playback Speed");
    d.AddParam(pb_playFPS, L"playFPS", TYPE_INT, PF_RESET | PF_ANIMATABLE).Default(30).Range(1, 999999).Spinner(kMapPlayback, 1017, 1018);
    d.AddParam(pb_playSpeedSteps, L"playSpeedSteps", TYPE_INT, PF_RESET).Default(0).Range(0, 3).Combo(kMapPlayback, 1054, kStepItems);
    d.AddParam(pb_scaleUnitsFrom, L"scaleUnitsFrom", TYPE_INT, PF_RESET).Default(0).Range(0, 6).Combo(kMapPlayback, 2014, kUnitItems);
    d.AddParam(pb_scaleUnitsTo, L"scaleUnitsTo", TYPE_INT, PF_RESET).Default(0).Range(0, 6).Combo(kMapPlayback, 2015, kUnitItems);
    d.AddParam(pb_playReverse, L"playReverse", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapPlayback, 1109);
    d.AddParam(pb_playUseGraph, L"playUseGraph", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapPlayback, 1037).Enables({pb_playFrame});
    d.AddParam(pb_playFrame, L"playFrame", TYPE_FLOAT, PF_RESET | PF_ANIMATABLE).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapPlayback, 1038, 1039).LocalName(L"Playback Frame");
    // The lower bound is small but above zero, so the range admits neither a zero nor a negative
    // scale.
    d.AddParam(pb_scaleUnits, L"scaleUnits", TYPE_FLOAT, PF_RESET | PF_ANIMATABLE).Default(1.0).Range(1e-7, 999999).Spinner(kMapPlayback, 2016, 2017);
    d.AddParam(pb_playInORT, L"playInORT", TYPE_INT, PF_RESET).Default(1).Range(0, 3).Combo(kMapPlayback, 1040, kOrtItems);
    d.AddParam(pb_playOutORT, L"playOutORT", TYPE_INT, PF_RESET).Default(1).Range(0, 3).Combo(kMapPlayback, 1041, kOrtItems);
    d.AddParam(pb_vpWireframe, L"vpWireframe", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapViewportRender, 1019);
    d.AddParam(pb_vpBoxMode, L"vpBoxMode", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapViewportRender, 1020);
    d.AddParam(pb_vpInterpolate, L"vpInterpolate", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1029);
    d.AddParam(pb_vpHideObjects, L"vpHideObjects", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1030);
    d.AddParam(pb_vpShowMarkers, L"vpShowMarkers", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1031);
    d.AddParam(pb_vpDisplayIcon, L"vpDisplayIcon", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1042);
    d.AddParam(pb_vpDisplayCache, L"vpDisplayCache", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1043).Enables({pb_vpBoxMode, pb_vpInterpolate, pb_vpDeleteObjects});
    d.AddParam(pb_rendBoxMode, L"rendBoxMode", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapViewportRender, 1032);
    d.AddParam(pb_rendInterpolate, L"rendInterpolate", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1033);
    d.AddParam(pb_rendApplyMatID, L"rendApplyMatID", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapViewportRender, 1034).Enables({pb_rendMatID});
    d.AddParam(pb_rendMatID, L"rendMatID", TYPE_INT, PF_RESET).Default(99).Range(1, 99).Spinner(kMapViewportRender, 1035, 1036, 1.0f);
    // Starts a chain: this box enables rendApplyMatID, which in turn enables rendMatID, so the ID
    // field depends on two switches.
    d.AddParam(pb_rendDontDelete, L"rendDontDelete", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapViewportRender, 1050).Enables({pb_rendApplyMatID});
    d.AddParam(pb_recStart, L"recStart", TYPE_INT, PF_RESET).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapRecord, 1044, 1045);
    d.AddParam(pb_recEnd, L"recEnd", TYPE_INT, PF_RESET).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapRecord, 1046, 1047);
    // The minimum of 0.001 keeps the step off zero, since a walk from recStart to recEnd by a zero
    // step would not advance.
    d.AddParam(pb_recStep, L"recStep", TYPE_FLOAT, PF_RESET).Default(1.0).Range(0.001, 999999).Spinner(kMapRecord, 1048, 1049);
    d.AddParam(pb_recSaveMaterial, L"recSaveMaterial", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapRecord, 1055).ToolTip(L"Saves a material library along with the cache file");
    d.AddParam(pb_loadTypeLocal, L"loadTypeLocal", TYPE_INT, PF_RESET).Default(0).Range(0, 2).Combo(kMapPlayback, 1051, {L"Stream", L"Per-Sample", L"Pre-Load"});
    // Positions differ from those of loadTypeLocal: there is no Stream entry, so 0 is Per-Sample
    // here but kLoadStream there. The LoadType constants don't fit this value without a shift of
    // one.
    d.AddParam(pb_loadTypeSlave, L"loadTypeSlave", TYPE_INT, PF_RESET).Default(0).Range(0, 1).Combo(kMapPlayback, 1052, {L"Per-Sample", L"Pre-Load"});
    // PF_COMPUTED_NAME goes with tsCacheFramesAccessor, which supplies the name of each entry;
    // Group Frames names the table as a whole.
    d.AddParam(pb_elementFrames, L"elementFrames", TYPE_FLOAT_TAB, PF_ANIMATABLE | PF_VARIABLE_SIZE | PF_NO_SCRIPT | PF_COMPUTED_NAME).LocalName(L"Group Frames");
    d.AddParam(pb_triggerMode, L"triggerMode", TYPE_BOOL, PF_RESET).Default(0).Range(0, 2).Radio(kMapPlayback, {1089, 1090, 1091}, {0, 1, 2});
    d.AddParam(pb_triggerOmni, L"triggerOmni", TYPE_INODE, PF_RESET).PickNode(kMapPlayback, 1092, L"Pick an Omni light");
    d.AddParam(pb_triggerInteractive, L"triggerInteractive", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapPlayback, 1099);
    d.AddParam(pb_explodeStart, L"explodeStart", TYPE_INT, PF_RESET).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapExplode, 1119, 1120);
    d.AddParam(pb_explodeEnd, L"explodeEnd", TYPE_INT, PF_RESET).Default(0).Range(-kFrameLimit, kFrameLimit).Spinner(kMapExplode, 1121, 1122);
    d.AddParam(pb_explodeStep, L"explodeStep", TYPE_FLOAT, PF_RESET).Default(1.0).Range(0.001, 999999).Spinner(kMapExplode, 1124, 1125);
    d.AddParam(pb_explodeReduce, L"explodeReduce", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapExplode, 1128);
    d.AddParam(pb_explodeReduceStep, L"explodeReduceStep", TYPE_FLOAT, PF_RESET).Default(1.0).Range(0.001, 999999).Spinner(kMapExplode, 1129, 1130);
    d.AddParam(pb_explodeReduceThresh, L"explodeReduceThresh", TYPE_FLOAT, PF_RESET).Default(0.02).Range(0.001, 999999).Spinner(kMapExplode, 1131, 1132);
    d.AddParam(pb_explodeSelectedOnly, L"explodeSelectedOnly", TYPE_BOOL, PF_RESET).Default(0).CheckBox(kMapExplode, 1127);
    d.AddParam(pb_triggerSteps, L"triggerSteps", TYPE_INT, PF_RESET).Default(0).Range(0, 3).Combo(kMapPlayback, 1135, kStepItems);
    d.AddParam(pb_explodeTo, L"explodeTo", TYPE_BOOL, PF_RESET).Default(0).Range(0, 3).Radio(kMapExplode, {1137, 1138, 1139, 1140}, {0, 1, 2, 3});
    d.AddParam(pb_explodeToNode, L"explodeToNode", TYPE_INODE, PF_RESET).PickNode(kMapExplode, 1141, L"Pick an object to use as source");
    d.AddParam(pb_recClearNodeList, L"recClearNodeList", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapRecord, 1157).ToolTip(L"Removes all the nodes from the list after recording");
    d.AddParam(pb_recWriteTransform, L"pb_recWriteTransform", TYPE_BOOL, PF_RESET).Default(1).CheckButton(kMapRecord, 2000);
    d.AddParam(pb_recWriteDeform, L"pb_recWriteDeform", TYPE_BOOL, PF_RESET).Default(0).CheckButton(kMapRecord, 2001);
    d.AddParam(pb_recWriteTopology, L"pb_recWriteTopology", TYPE_BOOL, PF_RESET).Default(0).CheckButton(kMapRecord, 2002);
    d.AddParam(pb_vpDeleteObjects, L"vpDeleteObjects", TYPE_BOOL, PF_RESET).Default(1).CheckBox(kMapViewportRender, 1159)
        .ToolTip(StringText(IDS_TIP_DELETE_OBJECTS));
}

} // namespace

// The function-local static is initialised once, even if several threads make the first call, and
// lives until the program ends. Because the reference is shared, a validator set through it is not
// confined to one object's block.
ParamBlockDesc2& CacheParamsDesc() {
    static ParamBlockDesc2 desc = [] {
        ParamBlockDesc2 d(0, L"params", 0);
        Build(d);
        return d;
    }();
    return desc;
}

float UnitFactor(int unitIndex) {
    // Based on 12 inches to the foot and 5280 feet to the mile (5280 * 12 = 63360); the metric
    // entries differ by powers of ten from 39.3701 for a meter. Dividing two entries converts
    // between units: one meter is 39.3701 / 12, about 3.28 feet.
    static constexpr float kInchesPer[] = {1.0f, 12.0f, 63360.0f, 0.0393701f, 0.393701f, 39.3701f, 39370.1f};
    // The 7 is the table's length and must grow with it. An index outside the table falls back to
    // 1, the same factor as inches.
    return unitIndex >= 0 && unitIndex < 7 ? kInchesPer[unitIndex] : 1.0f;
}

} // namespace TesselTools
