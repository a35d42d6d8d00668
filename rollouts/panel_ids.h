#pragma once
// The IDs of the panel's controls that no parameter names. Boxes and labels the rules
// address but that had no number of their own get numbers from 3000 up.

namespace TesselTools {

enum PanelControlID : int {
    // Cache File
    kLoadButton = 1012,
    kFileField = 1024,
    kStatusField = 1025,
    kNewButton = 1026,
    kUnloadButton = 1027,
    kReloadButton = 1028,
    kReloadMaterialButton = 1158,
    // File Info
    kInfoFileSize = 1101,
    kInfoFrames = 1102,
    kInfoStepSize = 1103,
    kInfoFrameRate = 1104,
    kInfoNodes = 1105,
    kInfoMesh = 1112,
    kInfoAnimation = 1113,
    // Record
    kNodeList = 1004,
    kPickButton = 1005,
    kAddNodesButton = 1006,
    kRemoveNodesButton = 1007,
    kSelectAllNodesButton = 1008,
    kInvertNodesButton = 1010,
    kRecordButton = 1011,
    kRecordRangeButton = 1100,
    // Playback
    kLabelSample = 1098,
    kUpdateNowButton = 1108,
    kLabelActivationSample = 1136,
    kLabelStartFrame = 3010,
    kLabelSpeed = 3011,
    kLabelFPS = 3012,
    // Viewport / Render
    kInvisibleObjectsBox = 1067,
    // Per-Element Control
    kNewGroupButton = 1069,
    kGroupList = 1070,
    kModeCombo = 1071,
    kFrameEdit = 1074,
    kFrameSpin = 1075,
    kMatIDEdit = 1076,
    kMatIDSpin = 1077,
    kFrameLabel = 1079,
    kMatIDLabel = 1080,
    kRenameButton = 1081,
    kRemoveGroupButton = 1082,
    kGroupByNameButton = 1086,
    kAddElementsButton = 1087,
    kRespectActivationBox = 1106,
    kEnabledButton = 1107,
    kSelectByNameButton = 1110,
    kSetElementsButton = 1114,
    kRemoveElementsButton = 1115,
    kOffsetEdit = 1142,
    kOffsetSpin = 1143,
    kOffsetLabel = 1144,
    kDistanceEdit = 1145,
    kDistanceSpin = 1146,
    kDistanceLabel = 1147,
    kAgeEdit = 1148,
    kAgeSpin = 1149,
    kAgeLabel = 1150,
    kByAgeBox = 1151,
    kByDistanceBox = 1152,
    kRemoveFromOthersButton = 1154,
    kUpButton = 1155,
    kDownButton = 1156,
    kBoxSelectedGroup = 3050,
    kBoxGroupOptions = 3051,
    kBoxGroupAction = 3052,
    kBoxGroupElements = 3053,
    // Explode to Objects
    kExplodeRangeButton = 1123,
    kExplodeButton = 1126,
    kReduceStepLabel = 1133,
    kReduceThresholdLabel = 1134,
    // About
    kAboutName = 3070,
    kAboutVersion = 3071,
};

} // namespace TesselTools
