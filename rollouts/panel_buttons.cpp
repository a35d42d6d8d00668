// The panel's buttons: the cache file, the record node list, the groups, explode.

#include "rollouts/rollout_model.h"

#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/paramblock_restore.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "plugin/group_operations.h"
#include "plugin/node_list_restore.h"
#include "plugin/node_pick.h"
#include "recording/materials.h"
#include "recording/scene_analysis.h"
#include "resources/strings.h"
#include "rollouts/dialog_models.h"
#include "rollouts/panel_ids.h"
#include "rollouts/panel_state.h"

#include <algorithm>

namespace TesselTools {

namespace {

// Every other object that played path hears that its file was replaced.
void ReleaseOthers(const std::filesystem::path& path, const tsCache_obj& self) {
    // The entry for self is passed over because the caller gives it the new name itself through
    // setFileName. Entries that are empty or have no owner have nobody to tell.
    for (CacheUser user : CacheReaderRegistry::instance().releasePath(path))
        if (user && user != &self.playbackState() && user->owner) user->owner->cacheFileReplaced();
}

} // namespace

// The common last step of New, Load and Unload; an empty name unloads. label is a string ID, not
// text, and names the single undo step that holds the change.
void CacheRollouts::setFileName(const std::wstring& name, int label) {
    // The object records the file name itself, with the groups and selection it drops.
    theHold.Begin();
    object_->params().SetValue(pb_fileName, 0, name);
    theHold.Accept(StringText(label));
    object_->NotifyDependents(REFMSG_CHANGE, PART_GEOM);
    refreshAll();
}

// Returns true for each button it knows, even when the user cancels or nothing can be done, and
// false only for an ID that is not one of its own.
bool CacheRollouts::cacheFileCommand(int id, Modifiers mods) {
    std::optional<CacheFilePrompts> prompts;
    // The prompts need all three services. If one is missing, Load and New do nothing, while
    // Unload, Reload and Reload Material still work.
    if (services_.fileDialogs && services_.messages && services_.history)
        prompts.emplace(CacheFilePrompts{*services_.fileDialogs, *services_.messages, *services_.history,
                                         services_.defaultFolder});
    switch (id) {
    case kLoadButton:
        if (!prompts) return true;
        if (auto file = SelectCacheFile(*prompts, object_->cachePath())) setFileName(file->wstring(), IDS_UNDO_SET_FILENAME);
        return true;
    case kNewButton: newCacheFile(prompts ? &*prompts : nullptr); return true;
    case kUnloadButton: setFileName(L"", IDS_UNDO_UNLOAD_CACHE); return true;
    case kReloadButton: reloadCache(); return true;
    case kReloadMaterialButton: {
        // Shift switches the second and third flags on and the fourth off. The views are redrawn
        // only when ApplyMaterials returns more than 0.
        const bool all = mods.shift;
        if (ApplyMaterials(&object_->playbackState(), {true, all, all, !all, true}) > 0) ip().RedrawViews(ip().GetTime());
        return true;
    }
    default: return false;
    }
}

void CacheRollouts::newCacheFile(const CacheFilePrompts* prompts) {
    if (!prompts) return;
    const std::filesystem::path previous = object_->cachePath();
    std::wstring proposed = previous.wstring();
    // With no current file the proposal comes from the first node, so a node called Box01 gives
    // "Box01_". Without a node the internal name is used in the same way.
    if (proposed.empty()) {
        const INode* node = object_->firstNode();
        proposed = (node ? node->GetName() : StringText(IDS_INTERNAL_NAME)) + L"_";
    }
    const auto chosen = SpecifyCacheFile(*prompts, proposed, previous.empty());
    if (!chosen) return;
    if (!previous.empty() && CacheReaderRegistry::instance().contains(previous)) ReleaseOthers(*chosen, *object_);
    setFileName(chosen->wstring(), IDS_UNDO_SET_FILENAME);
}

// The path stays the same, so no parameter is set and no undo step is made. Unlike ReleaseOthers,
// this does not leave out the panel's own object: it too must hear that its file was replaced.
void CacheRollouts::reloadCache() {
    const std::filesystem::path path = object_->cachePath();
    if (!path.empty() && CacheReaderRegistry::instance().contains(path))
        for (CacheUser user : CacheReaderRegistry::instance().releasePath(path))
            if (user && user->owner) user->owner->cacheFileReplaced();
    object_->NotifyDependents(REFMSG_CHANGE, PART_GEOM);
    refreshEnabling();
    refreshFileInfo();
}

// Sets two frame parameters from the animation range, which is in ticks. At 160 ticks per frame, a
// range ending at 16000 gives frame 100.
void CacheRollouts::setRangeToAnimation(ParamID start, ParamID end) {
    IParamBlock2& b = object_->params();
    const Interval range = ip().GetAnimRange();
    const TimeValue tpf = ip().GetTicksPerFrame();
    const std::wstring label = StringText(IDS_UNDO_SET_RECORD_RANGE);
    theHold.Begin();
    theHold.Put(std::make_unique<ParamBlockRestore>(b));
    // End first: the object keeps start <= end after each change.
    b.SetValue(end, 0, int(range.End() / tpf));
    // With 50 to 80 stored and 0 to 20 wanted, the first write of 20 falls below the old start, so
    // the object may adjust it. Once start is 0, writing 20 again makes it hold.
    b.SetValue(start, 0, int(range.Start() / tpf));
    b.SetValue(end, 0, int(range.End() / tpf));
    theHold.Accept(label);
}

void CacheRollouts::updateNow() {
    // The request has to come before the build, so that the mesh built for the current time can
    // take it into account. Dependents and views are told last, when the new mesh exists.
    object_->playbackState().requestActivation();
    object_->invalidate();
    object_->BuildMesh(ip().GetTime());
    object_->NotifyDependents(REFMSG_CHANGE, PART_ALL);
    ip().RedrawViews(ip().GetTime());
}

void CacheRollouts::explode() {
    // The settings come from the object; only the source node and the quiet flag are filled in
    // here. The nodes vector is needed for the call and is not read afterwards.
    ExplodeRequest r = object_->explodeRequest();
    r.sourceNode = object_->firstNode();
    r.quiet = false;
    std::vector<INode*> nodes;
    ExplodeToObjects(*object_, r, nodes);
}

bool CacheRollouts::recordCommand(int id, Modifiers mods) {
    switch (id) {
    case kRecordRangeButton: setRangeToAnimation(pb_recStart, pb_recEnd); return true;
    case kPickButton:
        // Pick works as a toggle: pressing it while this mode is active ends the mode.
        if (ip().GetCurPickMode() == &CachePickMode()) {
            ip().ClearPickMode();
        } else {
            // The pick mode is shared, so it must be given this panel's object before it starts.
            CachePickMode().SetObj(object_);
            ip().SetPickMode(&CachePickMode());
        }
        return true;
    case kAddNodesButton: addNodes(mods.shift); return true;
    case kRemoveNodesButton: removeNodes(mods.shift); return true;
    // Sized from the lines rather than from the old selection, so the two match afterwards.
    // Selecting and inverting touch panel state only and leave no undo step.
    case kSelectAllNodesButton: state_->nodeSelection.assign(state_->nodeLines.size(), true); return true;
    case kInvertNodesButton: state_->nodeSelection.flip(); return true;
    case kRecordButton: record(); return true;
    default: return false;
    }
}

void CacheRollouts::addNodes(bool fromSelection) {
    std::vector<INode*> add;
    // Shift skips the dialog and takes the scene's selected nodes, as far as they are recordable.
    if (fromSelection) {
        for (INode* n : ip().GetScene().Nodes())
            if (n->Selected() && IsRecordableNode(*object_, {object_->params(), pb_nodes}, n, true)) add.push_back(n);
    } else if (services_.dialogs) {
        NodesByNameDialog dialog(*object_, ip());
        if (services_.dialogs->runNodesByName(dialog)) add = dialog.chosen();
    }
    // A cancelled dialog, a missing presenter or an unsuitable selection ends here, before an
    // empty undo step is made.
    if (add.empty()) return;
    const std::wstring label = StringText(IDS_UNDO_SELECT_MULTIPLE);
    editNodeList(label, [&](IParamBlock2& b) {
        for (INode* n : add) b.Append(pb_nodes, n);
    });
}

void CacheRollouts::removeNodes(bool all) {
    const std::vector<bool>& sel = state_->nodeSelection;
    const size_t picked = size_t(std::count(sel.begin(), sel.end(), true));
    if (!all && picked == 0) return;
    if (all || picked == sel.size()) {
        editNodeList(StringText(IDS_UNDO_EMPTY_NODE_LIST), [](IParamBlock2& b) { b.SetCount(pb_nodes, 0); });
        return;
    }
    editNodeList(StringText(IDS_UNDO_REMOVE_NODES), [&](IParamBlock2& b) {
        for (size_t i = sel.size(); i-- > 0;)
            if (sel[i]) b.Delete(pb_nodes, int(i), 1);
    });
}

void CacheRollouts::editNodeList(const std::wstring& label, const std::function<void(IParamBlock2&)>& edit) {
    IParamBlock2& b = object_->params();
    // The list is refreshed once, after the whole edit.
    state_->suspended = true;
    theHold.Begin();
    // The restore object goes in before edit runs, while the list still has its old contents.
    theHold.Put(std::make_unique<NodeListRestore>(b, pb_nodes, label));
    edit(b);
    theHold.Accept(label);
    state_->suspended = false;
    state_->nodeLines.clear(); // rebuilt: the selection goes
    refreshNodeList();
}

void CacheRollouts::record() {
    std::optional<CacheFilePrompts> prompts;
    if (services_.fileDialogs && services_.messages && services_.history)
        prompts.emplace(CacheFilePrompts{*services_.fileDialogs, *services_.messages, *services_.history,
                                         services_.defaultFolder});
    RecordFrontEnd frontEnd;
    frontEnd.messages = services_.messages;
    // This points into the local optional, which therefore has to outlive the record call below.
    frontEnd.prompts = prompts ? &*prompts : nullptr;
    object_->record(std::nullopt, false, frontEnd);
    refreshAll();
}

// Works in two stages: commands that need no selected group come first, then those that act on the
// group called name.
bool CacheRollouts::groupCommand(int id, Modifiers mods) {
    ModelGroupDialogs dialogs(services_.dialogs);
    const std::wstring name = selectedGroupName();
    tsCache_obj& obj = *object_;
    switch (id) {
    case kSelectByNameButton: SelectElementsByName(obj, dialogs); return true;
    case kNewGroupButton: AddGroup(obj, L"", false, !mods.shift, &dialogs); return true;
    case kRemoveGroupButton:
        // Shift+Remove clears all groups and so must work with none selected, which is why it is
        // handled before the check for an empty name.
        if (mods.shift) RemoveAllGroups(obj, true);
        else if (!name.empty()) RemoveGroup(obj, name);
        return true;
    default: break;
    }
    // Without a selected group these buttons do nothing but still count as handled. The list must
    // match the cases of the switch below.
    if (name.empty()) return id == kUpButton || id == kDownButton || id == kRenameButton || id == kGroupByNameButton ||
                              id == kSetElementsButton || id == kAddElementsButton || id == kRemoveElementsButton ||
                              id == kRemoveFromOthersButton || id == kEnabledButton || id == kRespectActivationBox ||
                              id == kByAgeBox || id == kByDistanceBox;
    switch (id) {
    case kUpButton: MoveGroup(obj, name, -1); return true;
    case kDownButton: MoveGroup(obj, name, +1); return true;
    case kRenameButton: RenameGroup(obj, name, L"", &dialogs); return true;
    case kGroupByNameButton: SetGroupElementsByDialog(obj, name, dialogs); return true;
    case kSetElementsButton: SetGroupElements(obj, name, obj.elementSelection(), false, mods.shift); return true;
    case kAddElementsButton: SetGroupElements(obj, name, obj.elementSelection(), true, mods.shift); return true;
    case kRemoveElementsButton: RemoveGroupElements(obj, name, obj.elementSelection()); return true;
    case kRemoveFromOthersButton: RemoveFromOthers(obj, name); return true;
    case kEnabledButton: ToggleGroupEnabled(obj, name); return true;
    // The current value is read and its opposite passed on: a box at 0 sends true, any other value
    // false.
    case kRespectActivationBox: SetGroupRespectActivation(obj, name, number(id) == 0); return true;
    case kByAgeBox: SetGroupDeleteByAge(obj, name, number(id) == 0); return true;
    case kByDistanceBox: SetGroupDeleteByDistance(obj, name, number(id) == 0); return true;
    default: return false;
    }
}

} // namespace TesselTools
