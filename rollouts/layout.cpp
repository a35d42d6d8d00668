// The eight rollouts' controls. Parameter-bound controls take their IDs, ranges and items
// from the block's descriptor, so the panel cannot drift from the parameters.

#include "plugin/params.h"
#include "resources/strings.h"
#include "rollouts/panel_ids.h"
#include "rollouts/rollout_model.h"

namespace TesselTools {

namespace {

// Builds a control that is bound to no parameter, so its caption, tooltip and kind come from the
// call alone. box is the ID of the group box the control belongs to, and -1 stands for none.
PanelControl Make(int id, ControlKind kind, std::wstring caption, int tip = 0, int box = -1) {
    PanelControl c;
    c.id = id;
    c.kind = kind;
    c.caption = std::move(caption);
    // A tip of 0 marks a control without a tooltip; the string lookup is skipped and the text
    // stays empty.
    if (tip) c.tooltip = StringText(tip);
    c.box = box;
    return c;
}

// Takes the control by value and returns it with the picture filled in, so it can wrap a Make or
// Bound call inside an initializer list. index picks the picture within the strip and doesn't
// depend on where the control stands in its rollout.
PanelControl Image(PanelControl c, const wchar_t* strip, int index, int size) {
    c.image = {strip, index, size};
    return c;
}

// A control of parameter p; radios pass the index of their button.
PanelControl Bound(ParamID p, std::wstring caption, int box = -1, int radio = 0) {
    // The definition is dereferenced at once, so p must be a parameter that the cache block's
    // descriptor knows.
    const ParamDef& d = *CacheParamsDesc().GetParamDef(p);
    PanelControl c;
    c.param = p;
    c.caption = std::move(caption);
    c.tooltip = d.toolTip;
    c.box = box;
    // A radio parameter has one control ID per button, and radio picks among them. Other kinds
    // leave radio at 0 and get the first ID. For example, pb_triggerMode with radio 2 takes
    // controlIDs[2] here and radioValues[2] below.
    c.id = d.ui.controlIDs[size_t(radio)];
    switch (d.ui.control) {
    case ParamControl::Spinner:
        c.kind = ControlKind::Spinner;
        // A spinner needs two IDs in the descriptor: the first, already stored in id, and this
        // second one for the spin part.
        c.spinID = d.ui.controlIDs[1];
        c.integer = IsIntType(d.type);
        c.minValue = d.rangeMin;
        c.maxValue = d.rangeMax;
        // This tests the integer flag set above, so whole-number parameters move by 1 and the
        // others by 0.1.
        c.step = c.integer ? 1.0 : 0.1;
        break;
    case ParamControl::Combo: c.kind = ControlKind::Combo, c.items = d.ui.items; break;
    case ParamControl::CheckBox: c.kind = ControlKind::CheckBox; break;
    case ParamControl::CheckButton: c.kind = ControlKind::CheckButton; break;
    // The value a button stands for is read from the descriptor rather than taken to be its index,
    // so the values need not run 0, 1, 2.
    case ParamControl::Radio: c.kind = ControlKind::Radio, c.radioValue = d.ui.radioValues[size_t(radio)]; break;
    // Picking a node has no control kind of its own in the panel; the button is an ordinary one
    // and is told apart by its param.
    case ParamControl::PickNodeButton: c.kind = ControlKind::Button; break;
    case ParamControl::None: c.kind = ControlKind::Label; break;
    }
    return c;
}

// A spinner of the Group Action box. It has no parameter behind it, so the range and number type
// that Bound would read from the descriptor must be given by the caller. The step follows the same
// rule as there: 1 for integers, 0.1 otherwise.
PanelControl GroupSpinner(int id, int spinID, double lo, double hi, bool integer) {
    PanelControl c = Make(id, ControlKind::Spinner, L"", 0, kBoxGroupAction);
    c.spinID = spinID;
    c.minValue = lo;
    c.maxValue = hi;
    c.integer = integer;
    c.step = integer ? 1.0 : 0.1;
    return c;
}

using K = ControlKind;

// None of these controls is bound to a parameter: the buttons act through
// CacheRollouts::cacheFileCommand, which tells them apart by ID. The five pictures are numbered 0
// to 4 in button order.
std::vector<PanelControl> CacheFileControls() {
    const wchar_t* s = L"cache_file";
    return {Make(kFileField, K::Status, L"File :"),
            Make(kStatusField, K::Status, L"Status :"),
            Image(Make(kNewButton, K::Button, L"New..", IDS_TIP_NEW_CACHE), s, 0, 24),
            Image(Make(kLoadButton, K::Button, L"Load..", IDS_TIP_LOAD_CACHE), s, 1, 24),
            Image(Make(kUnloadButton, K::Button, L"Unload", IDS_TIP_UNLOAD_CACHE), s, 2, 24),
            Image(Make(kReloadButton, K::Button, L"Reload", IDS_TIP_RELOAD_CACHE), s, 3, 24),
            Image(Make(kReloadMaterialButton, K::Button, L"Reload Material", IDS_TIP_RELOAD_MATERIAL), s, 4, 24)};
}

// Status lines only, with nothing for the user to edit. The captions are fixed here, and the IDs
// are what tells one line from another when it is filled in.
std::vector<PanelControl> FileInfoControls() {
    return {Make(kInfoFileSize, K::Status, L"File Size :"), Make(kInfoMesh, K::Status, L"Mesh :"),
            Make(kInfoAnimation, K::Status, L"Animation :"), Make(kInfoFrames, K::Status, L"Frames :"),
            Make(kInfoStepSize, K::Status, L"Step Size :"), Make(kInfoFrameRate, K::Status, L"FrameRate :"),
            Make(kInfoNodes, K::Status, L"Nodes :")};
}

// Mixes bound controls, whose values live in the parameter block, with list and command buttons
// that are handled by ID in CacheRollouts::recordCommand.
std::vector<PanelControl> RecordControls() {
    const wchar_t* kinds = L"record_kind";
    // The pictures in this strip are not in button order: Pick uses 0, All 1, Invert 2, Add 3 and
    // Remove 4. Moving a button within the list must leave its index alone.
    const wchar_t* list = L"node_list";
    PanelControl transforms = Image(Bound(pb_recWriteTransform, L"Transformations"), kinds, 0, 45);
    PanelControl deforms = Image(Bound(pb_recWriteDeform, L"Deformations"), kinds, 1, 45);
    PanelControl topology = Image(Bound(pb_recWriteTopology, L"Topology"), kinds, 2, 45);
    // Bound has already copied the descriptor's tooltip, so these three assignments must come
    // after it to replace that text with the panel's own.
    transforms.tooltip = StringText(IDS_TIP_RECORD_TRANSFORMS);
    deforms.tooltip = StringText(IDS_TIP_RECORD_DEFORMS);
    topology.tooltip = StringText(IDS_TIP_RECORD_TOPOLOGY);
    PanelControl nodes = Make(kNodeList, K::List, L"");
    // Remove and Invert work on a set of lines, so the list has to allow more than one selected
    // item.
    nodes.multiSelect = true;
    return {transforms, deforms, topology,
            Bound(pb_recStart, L"Start"), Bound(pb_recEnd, L"End"), Bound(pb_recStep, L"Step"),
            Make(kRecordRangeButton, K::Button, L"Rng", IDS_TIP_TIME_RANGE),
            nodes,
            Image(Make(kPickButton, K::CheckButton, L"Pick", IDS_TIP_PICK_NODE), list, 0, 25),
            Image(Make(kAddNodesButton, K::Button, L"Add..", IDS_TIP_ADD_FROM_LIST), list, 3, 25),
            Image(Make(kRemoveNodesButton, K::Button, L"Remove", IDS_TIP_REMOVE_SELECTED), list, 4, 25),
            Image(Make(kSelectAllNodesButton, K::Button, L"All", IDS_TIP_SELECT_ALL), list, 1, 25),
            Image(Make(kInvertNodesButton, K::Button, L"Invert", IDS_TIP_INVERT_SELECTED), list, 2, 25),
            Bound(pb_recSaveMaterial, L"Save Material"), Bound(pb_recClearNodeList, L"Clear Node List"),
            Make(kRecordButton, K::Button, L"Record")};
}

std::vector<PanelControl> PlaybackControls() {
    // Where a separate label carries the text, the bound control after it has an empty caption, as
    // with Start Frame and Speed. The three pb_triggerMode entries are one parameter shown as
    // three radio buttons; each index must match the button's place in the descriptor, because the
    // ID and value come from there while the caption is written here.
    return {Make(kLabelStartFrame, K::Label, L"Start Frame :"), Bound(pb_playStart, L""),
            Make(kLabelSpeed, K::Label, L"Speed :"), Bound(pb_playSpeed, L""),
            Make(kLabelFPS, K::Label, L"FPS :"), Bound(pb_playFPS, L""),
            Make(kLabelSample, K::Label, L"Sample :"), Bound(pb_playSpeedSteps, L""),
            Bound(pb_playReverse, L"Reverse Playback"),
            Bound(pb_playUseGraph, L"Use Frame Graph"), Bound(pb_playFrame, L"Frame :"),
            Bound(pb_playInORT, L"Before :"), Bound(pb_playOutORT, L"After :"),
            Bound(pb_scaleUnitsFrom, L"From :"), Bound(pb_scaleUnitsTo, L"To :"), Bound(pb_scaleUnits, L"Scale :"),
            Bound(pb_loadTypeLocal, L"Load :"), Bound(pb_loadTypeSlave, L"Shared Load :"),
            Bound(pb_triggerMode, L"Always Active", -1, 0), Bound(pb_triggerMode, L"Activate by Frame", -1, 1),
            Bound(pb_triggerMode, L"Activate by Omni Light", -1, 2),
            Bound(pb_triggerOmni, L"Pick Object.."), Bound(pb_triggerInteractive, L"Interactive Updates"),
            Make(kUpdateNowButton, K::Button, L"Update Now"),
            Make(kLabelActivationSample, K::Label, L"Sample :"), Bound(pb_triggerSteps, L"")};
}

std::vector<PanelControl> ViewportRenderControls() {
    // Hide Faces and Draw Markers name kInvisibleObjectsBox as their box, which ties them to the
    // group box listed just before. The other controls belong to no box.
    return {Bound(pb_iconSize, L"Icon Size :"), Bound(pb_vpDisplayIcon, L"Display Icon"),
            Bound(pb_vpDisplayCache, L"Display Cache"), Bound(pb_vpWireframe, L"Force Wireframe"),
            Bound(pb_vpBoxMode, L"Box Mode"), Bound(pb_vpInterpolate, L"Interpolate"),
            Bound(pb_vpDeleteObjects, L"Delete Invisible"),
            Make(kInvisibleObjectsBox, K::GroupBox, L"Invisible Objects"),
            Bound(pb_vpHideObjects, L"Hide Faces", kInvisibleObjectsBox),
            Bound(pb_vpShowMarkers, L"Draw Markers", kInvisibleObjectsBox),
            Bound(pb_rendBoxMode, L"Render Box Mode"), Bound(pb_rendInterpolate, L"Render Interpolate"),
            Bound(pb_rendDontDelete, L"Keep Invisible"), Bound(pb_rendApplyMatID, L"Apply Material ID"),
            Bound(pb_rendMatID, L"Material ID :")};
}

// Nothing here is bound to a block parameter, since the settings belong to whichever group is
// selected in the list. Commands are matched by ID in CacheRollouts::groupCommand.
std::vector<PanelControl> PerElementControls() {
    PanelControl groups = Make(kGroupList, K::List, L"");
    PanelControl modes = Make(kModeCombo, K::Combo, L"", 0, kBoxGroupOptions);
    // The six mode names are read from consecutive string IDs, IDS_MODE_DELETE to IDS_MODE_DELETE
    // + 5. Those IDs must stay adjacent and in mode order, or the combo shows the wrong names.
    for (int m = 0; m < 6; ++m) modes.items.push_back(StringText(IDS_MODE_DELETE + m));
    // Each box ID passed to a control here also appears as a GroupBox entry in this list. Frame
    // and Offset accept negative numbers, Age and Distance start at 0, and Material ID is the one
    // integer spinner, from 1 to 99.
    return {Make(kSelectByNameButton, K::Button, L"Select By Name..", IDS_TIP_SELECT_BY_NAME),
            Make(kNewGroupButton, K::Button, L"New Group..", IDS_TIP_NEW_GROUP),
            groups,
            Make(kBoxSelectedGroup, K::GroupBox, L"Selected Group"),
            Make(kUpButton, K::Button, L"Up", 0, kBoxSelectedGroup),
            Make(kDownButton, K::Button, L"Down", 0, kBoxSelectedGroup),
            Make(kRenameButton, K::Button, L"Rename..", 0, kBoxSelectedGroup),
            Make(kRemoveGroupButton, K::Button, L"Remove", 0, kBoxSelectedGroup),
            Make(kBoxGroupOptions, K::GroupBox, L"Group Options"),
            Make(kEnabledButton, K::CheckButton, L"Enabled", 0, kBoxGroupOptions),
            Make(kRespectActivationBox, K::CheckBox, L"Respect Activation", 0, kBoxGroupOptions),
            modes,
            Make(kBoxGroupAction, K::GroupBox, L"Group Action"),
            Make(kFrameLabel, K::Label, L"Frame :", 0, kBoxGroupAction),
            GroupSpinner(kFrameEdit, kFrameSpin, -9999999, 9999999, false),
            Make(kMatIDLabel, K::Label, L"Material ID :", 0, kBoxGroupAction),
            GroupSpinner(kMatIDEdit, kMatIDSpin, 1, 99, true),
            Make(kOffsetLabel, K::Label, L"Offset :", 0, kBoxGroupAction),
            GroupSpinner(kOffsetEdit, kOffsetSpin, -9999999, 9999999, false),
            Make(kByAgeBox, K::CheckBox, L"By Age", 0, kBoxGroupAction),
            Make(kAgeLabel, K::Label, L"Age :", 0, kBoxGroupAction),
            GroupSpinner(kAgeEdit, kAgeSpin, 0, 9999999, false),
            Make(kByDistanceBox, K::CheckBox, L"By Distance to Gizmo", 0, kBoxGroupAction),
            Make(kDistanceLabel, K::Label, L"Distance :", 0, kBoxGroupAction),
            GroupSpinner(kDistanceEdit, kDistanceSpin, 0, 9999999, false),
            Make(kBoxGroupElements, K::GroupBox, L"Group Elements"),
            Make(kGroupByNameButton, K::Button, L"Select By Name..", IDS_TIP_GROUP_BY_NAME, kBoxGroupElements),
            Make(kSetElementsButton, K::Button, L"Set", IDS_TIP_SET_ELEMENTS, kBoxGroupElements),
            Make(kAddElementsButton, K::Button, L"Add", IDS_TIP_ADD_ELEMENTS, kBoxGroupElements),
            Make(kRemoveElementsButton, K::Button, L"Remove", IDS_TIP_REMOVE_ELEMENTS, kBoxGroupElements),
            Make(kRemoveFromOthersButton, K::Button, L"Remove from Others", IDS_TIP_REMOVE_FROM_OTHERS,
                 kBoxGroupElements)};
}

std::vector<PanelControl> ExplodeControls() {
    // pb_explodeTo spreads over four radio buttons with indices 0 to 3, so the descriptor must
    // hold at least four IDs and four values for it. The Rng button shares its tooltip with the
    // one in the record rollout but has its own ID.
    return {Bound(pb_explodeStart, L"Start"), Bound(pb_explodeEnd, L"End"),
            Make(kExplodeRangeButton, K::Button, L"Rng", IDS_TIP_TIME_RANGE),
            Bound(pb_explodeStep, L"Step"), Bound(pb_explodeSelectedOnly, L"Selected Only"),
            Bound(pb_explodeReduce, L"Reduce Keys"),
            Make(kReduceStepLabel, K::Label, L"Step :"), Bound(pb_explodeReduceStep, L""),
            Make(kReduceThresholdLabel, K::Label, L"Threshold :"), Bound(pb_explodeReduceThresh, L""),
            Bound(pb_explodeTo, L"Original Objects", -1, 0), Bound(pb_explodeTo, L"Bounding Boxes", -1, 1),
            Bound(pb_explodeTo, L"Point Helpers", -1, 2), Bound(pb_explodeTo, L"Custom :", -1, 3),
            Bound(pb_explodeToNode, L"Pick Object.."),
            Make(kExplodeButton, K::Button, L"Explode")};
}

// Joins the control lists above with the descriptor's parameter maps. The map supplies the dialog
// ID, title and initial open state, and the list supplies the contents.
std::vector<Rollout> BuildLayout() {
    const ParamBlockDesc2& desc = CacheParamsDesc();
    // Lists and maps are matched by position alone, so this order must be the order of
    // desc.Maps(). Swapping two entries would put controls under another rollout's title.
    std::vector<std::vector<PanelControl>> controls = {CacheFileControls(),      FileInfoControls(),
                                                  RecordControls(),         PlaybackControls(),
                                                  ViewportRenderControls(), PerElementControls(),
                                                  ExplodeControls(),
                                                  {Make(kAboutName, K::Label, L"Tessel Cache"),
                                                   Make(kAboutVersion, K::Label, L"Version 1.2")}};
    std::vector<Rollout> out;
    // The loop ends with the shorter of the two: a ninth map would get no rollout, and with seven
    // maps the About list would be left out.
    for (size_t m = 0; m < desc.Maps().size() && m < controls.size(); ++m) {
        const ParamMapDesc& map = desc.Maps()[m];
        // The list can be moved out because each index is visited once and controls is not read
        // again afterwards.
        out.push_back({int(m), map.dialogID, map.title, map.initiallyOpen, std::move(controls[m])});
    }
    return out;
}

} // namespace

// The layout is built on the first call and kept for the rest of the run, so callers may hold on
// to the reference. The parameter descriptor must be complete by then, since later changes to it
// would not show up here.
const std::vector<Rollout>& CacheRolloutLayout() {
    static const std::vector<Rollout> layout = BuildLayout();
    return layout;
}

} // namespace TesselTools
