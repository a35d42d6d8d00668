#pragma once
// The command panel of a cache object as a model: the eight rollouts with their controls,
// what each control shows and whether it is enabled or shown, and the user's events on
// them. A front end draws the controls generically from this model and hands every click,
// typed value and spinner drag back to it; nothing here knows of windows.
//
// CacheRollouts is the object's CacheRolloutHost: BeginEditParams opens it and
// EndEditParams closes it. While it is open it is also the object's Per-Element Control
// panel (GroupPanel).

#include "host/paramblock.h"
#include "plugin/group_panel.h"
#include "plugin/rollout_host.h"
#include "rollouts/control.h"
#include "ui/file_prompts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Interface;

namespace TesselTools {

class DialogPresenter;
class ElementGroup;
class tsCache_obj;

// One rollout of the panel, in panel order.
struct Rollout {
    int map = 0;      // the parameter map index (CacheRollout)
    int dialogID = 0; // the dialog template it stands for
    std::wstring title;
    bool initiallyOpen = true;
    std::vector<PanelControl> controls; // in drawing order, top to bottom
};

// The eight rollouts as the panel shows them; the same for every object.
const std::vector<Rollout>& CacheRolloutLayout();

// What the Status field shows: text, or while an operation runs a progress bar. The bar
// fills fill (x, y, width, height from the field's top left); its top and left edges are
// drawn in the shadow colour with a black line one pixel inside, its bottom and right
// edges in the highlight colour.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct StatusPaint {
    bool bar = false;
    PixelRect fill;
    std::wstring text; // without a bar
};

// What the panel needs from the program around it. Null services make the commands that
// need them do nothing (a dialog answers Cancel).
struct RolloutServices {
    DialogPresenter* dialogs = nullptr;        // Group Name, Set Group Elements, nodes by name
    CacheFileDialogs* fileDialogs = nullptr;   // Load.. and New..
    MessageBoxes* messages = nullptr;          // recording's and the save prompt's boxes
    FolderHistory* history = nullptr;          // the file dialogs' History list
    std::filesystem::path defaultFolder;       // where a file dialog starts without history
    Interface* ip = nullptr;                   // null: the core interface
};

// The host notifications around which the recording node list is refreshed.
enum class HostNotification {
    BulkEditBegins = 70, // node list refreshes wait
    BulkEditEnds = 71,   // and happen again, with one now
    NodesChanged = 97,
    NodesReplaced = 98,
};

class CacheRollouts : public CacheRolloutHost, public GroupPanel {
public:
    explicit CacheRollouts(RolloutServices services = {});
    ~CacheRollouts() override;
    CacheRollouts(const CacheRollouts&) = delete;
    CacheRollouts& operator=(const CacheRollouts&) = delete;

    // CacheRolloutHost: the object's BeginEditParams and EndEditParams call these.
    void openRollouts(tsCache_obj& object) override;
    void closeRollouts(tsCache_obj& object) override;
    void refreshNodeList() override;
    bool nodeListSuspended() const override;
    void refreshEnabling() override;
    void refreshGroupFrames(TimeValue t) override;
    void refreshAll() override;
    // GroupPanel: the object's group edits call these while the panel is open.
    void rebuildGroupList() override;
    void showGroupField(GroupField field) override;
    void refreshGroupArea() override;

    // The edited object, or null while closed.
    tsCache_obj* object() const { return object_; }
    bool isOpen() const { return object_ != nullptr; }
    const std::vector<Rollout>& rollouts() const { return CacheRolloutLayout(); }
    // Whether a rollout is expanded (its start state when the panel opens); the user folds.
    bool expanded(int map) const;
    void setExpanded(int map, bool on);

    // Controls by ID (unique over the panel); null for an unknown ID.
    const PanelControl* control(int id) const;
    bool enabled(int id) const;
    bool visible(int id) const;
    // Spinners and number edits: the value; check boxes, check buttons and radios: 1 when
    // checked, pressed or chosen; combos: the item index (-1 none).
    double number(int id) const;
    // Labels and status fields: their text now; edits: their text.
    std::wstring text(int id) const;
    // A control's tooltip now (the File field's is the full path, or none).
    std::wstring tooltip(int id) const;
    // Spinners whose value is animated: whether a key sits at the current time.
    bool keyBracket(int id) const;
    // Lists: the lines and which are selected.
    const std::vector<std::wstring>& listItems(int id) const;
    std::vector<bool> listSelection(int id) const;
    // The Status field's painting at width x height pixels.
    StatusPaint statusPaint(int width, int height) const;

    // Events. click: buttons, check boxes, check buttons, radios. setValue: a value typed
    // into a spinner or number edit and confirmed with Enter, a check state, a combo's
    // chosen item. A spinner's drag: beginDrag when its arrow is pressed, drag for every
    // value it steps through, cancelDrag on a right click while pressed (the value from
    // before the press comes back, no undo step remains, and the rest of the gesture does
    // nothing), endDrag when released (confirmed false: a cancel too). Lists: the new selection (item indices), a double-click on an item.
    void click(int id, Modifiers mods = {});
    void setValue(int id, double value, Modifiers mods = {});
    void beginDrag(int id);
    void drag(int id, double value);
    void cancelDrag(int id);
    void endDrag(int id, bool confirmed);
    void selectListItems(int id, const std::vector<int>& items);
    // A click on a list item: Ctrl and Shift as desktop lists take them (ClickListItem) in
    // the lists that allow several selected items; a plain selection in the others.
    void clickListItem(int id, int item, Modifiers mods);
    void doubleClickItem(int id, int item);
    void hostNotify(HostNotification code);

    // Grows with every change a front end would draw differently.
    uint64_t revision() const { return revision_; }

private:
    struct State;
    Interface& ip() const;
    const ElementGroup* selectedGroup() const;
    std::wstring selectedGroupName() const;
    std::wstring statusText() const;
    void refreshFileInfo();
    void syncNodeList() const;
    void setParam(const PanelControl& c, double value);
    void afterParamChange(const PanelControl& c);
    void clickParam(const PanelControl& c);
    void pickNodeParam(const PanelControl& c);
    void setGroupFrame(float value);
    void setSpinnerValue(const PanelControl& c, double value);
    void setFileName(const std::wstring& name, int label);
    bool cacheFileCommand(int id, Modifiers mods);
    void newCacheFile(const CacheFilePrompts* prompts);
    void reloadCache();
    void setRangeToAnimation(ParamID start, ParamID end);
    void updateNow();
    void explode();
    bool recordCommand(int id, Modifiers mods);
    void addNodes(bool fromSelection);
    void removeNodes(bool all);
    void editNodeList(const std::wstring& label, const std::function<void(IParamBlock2&)>& edit);
    void record();
    bool groupCommand(int id, Modifiers mods);

    tsCache_obj* object_ = nullptr;
    RolloutServices services_;
    std::unique_ptr<State> state_;
    uint64_t revision_ = 0;
};

} // namespace TesselTools
