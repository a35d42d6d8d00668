/*
 * Holds the state and logic of three dialogs, which a presenter draws and runs: naming a group,
 * picking cache elements through a name filter, and picking scene nodes to record. Both pickers
 * keep parallel arrays, where one position stands for the same item in each, so these must be
 * filled and cleared together. The element picker rebuilds its arrays whenever the filter changes
 * and carries the selection over by element index, since positions shift. Results are read from
 * the selection flags when the dialog is accepted, and a missing presenter gives the same empty
 * answer as a cancelled dialog.
 */
#include "rollouts/dialog_models.h"

#include "cachefile/reader.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "plugin/cache_object.h"
#include "recording/scene_analysis.h"
#include "resources/strings.h"
#include "rollouts/list_selection.h"

#include <algorithm>
#include <map>

namespace TesselTools {

namespace {

// Fields not set here keep their defaults: no box, no bound parameter, single selection.
PanelControl Make(int id, ControlKind kind, std::wstring caption) {
    PanelControl c;
    c.id = id;
    c.kind = kind;
    c.caption = std::move(caption);
    return c;
}

// The element picker's controls and where they sit in the dialog as it opens; resizing
// keeps their distances from the edges they are anchored to.
enum PickerID : int { kPrompt = 1111, kFilter = 1085, kList = 1053, kAll = 1116, kNone = 1117, kInvert = 1118 };

// A control either moves with an edge or grows towards it. Setting both right and growX would
// apply the width change twice and push its right side past the margin.
struct Anchored {
    int id;
    PixelRect rect; // at the open size
    bool right;     // keeps its distance from the right edge (else from the left)
    bool bottom;    // keeps its distance from the bottom edge (else from the top)
    bool growX, growY;
};

constexpr int W = ElementPickerDialog::kOpenWidth, H = ElementPickerDialog::kOpenHeight;
// The rows are spaced 8 pixels apart: the list ends at H - 68, the selection buttons run from H -
// 60 to H - 38, and OK and Cancel from H - 30 to H - 8. Changing one height means moving its
// neighbours.
const Anchored kPickerLayout[] = {
    {kPrompt, {8, 8, W - 16, 16}, false, false, true, false},
    {kFilter, {8, 30, W - 16, 20}, false, false, true, false},
    {kList, {8, 56, W - 16, H - 56 - 68}, false, false, true, true},
    {kAll, {8, H - 60, 60, 22}, false, true, false, false},
    {kNone, {72, H - 60, 60, 22}, false, true, false, false},
    {kInvert, {136, H - 60, 60, 22}, false, true, false, false},
    {kDialogOk, {W - 136, H - 30, 60, 22}, true, true, false, false},
    {kDialogCancel, {W - 68, H - 30, 60, 22}, true, true, false, false},
};

} // namespace

GroupNameDialog::GroupNameDialog(std::wstring name) : name_(std::move(name)) {}

std::wstring GroupNameDialog::title() const { return L"Group Name"; }

// Built once and shared by all instances, so it holds nothing that belongs to one dialog; the name
// being edited is in name_.
const std::vector<PanelControl>& GroupNameDialog::controls() const {
    static const std::vector<PanelControl> controls = {Make(1068, ControlKind::Edit, L""),
                                                  Make(kDialogOk, ControlKind::Button, L"OK"),
                                                  Make(kDialogCancel, ControlKind::Button, L"Cancel")};
    return controls;
}

// One rectangle for the whole run of the program, shared by every element picker.
RememberedRect& RememberedElementPickerRect() {
    static RememberedRect rect;
    return rect;
}

// The request's selection must be in initial_ before refill runs, as the first fill takes its
// marks from there.
ElementPickerDialog::ElementPickerDialog(const ElementPickRequest& request)
    : title_(request.title), prompt_(request.prompt), filter_(request.filter), reader_(request.reader),
      initial_(request.selection) {
    refill(true);
}

const std::vector<PanelControl>& ElementPickerDialog::controls() const {
    static const std::vector<PanelControl> controls = [] {
        std::vector<PanelControl> c = {Make(kPrompt, ControlKind::Label, L""), Make(kFilter, ControlKind::Edit, L"Filter :"),
                                  Make(kList, ControlKind::List, L""),    Make(kAll, ControlKind::Button, L"All"),
                                  Make(kNone, ControlKind::Button, L"None"), Make(kInvert, ControlKind::Button, L"Invert"),
                                  Make(kDialogOk, ControlKind::Button, L"OK"),
                                  Make(kDialogCancel, ControlKind::Button, L"Cancel")};
        // Index 2 is the list's place in the initializer above; reordering the controls means
        // changing it.
        c[2].multiSelect = true;
        return c;
    }();
    return controls;
}

// Marks are carried over as element indices. With elements 4 and 9 marked, a filter matching 2 and
// 4 leaves {false, true}. Element 9 loses its mark, and widening the filter later does not bring
// it back.
void ElementPickerDialog::refill(bool opening) {
    ElementSet keep = initial_;
    if (!opening) {
        keep.clear();
        for (size_t i = 0; i < elements_.size(); ++i)
            if (selected_[i]) keep.insert(elements_[i]);
    }
    // Read before the arrays are cleared, because the anchor is a position in the old list. It is
    // looked up again below by element and stays -1 if that element is filtered out.
    const int32_t anchorElement = anchor_ >= 0 && size_t(anchor_) < elements_.size() ? elements_[size_t(anchor_)] : -1;
    std::map<int, std::wstring> matches;
    // Without a reader there are no matches and the list is empty.
    if (reader_) reader_->elementNamesMatching(filter_.empty() ? std::wstring(L"*") : filter_, matches);
    names_.clear();
    elements_.clear();
    selected_.clear();
    anchor_ = -1;
    // A std::map is walked in ascending key order, so the list is sorted by element index and not
    // by name.
    for (auto& [index, name] : matches) {
        if (index == anchorElement) anchor_ = int(elements_.size());
        elements_.push_back(index);
        names_.push_back(std::move(name));
        selected_.push_back(keep.contains(index));
    }
}

void ElementPickerDialog::setFilter(std::wstring filter) {
    filter_ = std::move(filter);
    refill(false);
}

// Positions outside the list are ignored; selectItems relies on this for the items it is given.
void ElementPickerDialog::setSelected(int item, bool on) {
    if (item >= 0 && size_t(item) < selected_.size()) selected_[size_t(item)] = on;
}

void ElementPickerDialog::selectItems(const std::vector<int>& items) {
    selected_.assign(selected_.size(), false);
    for (int i : items) setSelected(i, true);
}

void ElementPickerDialog::clickItem(int item, Modifiers mods) { ClickListItem(selected_, anchor_, item, mods); }

// The first selected position, or -1 when nothing is selected.
int ElementPickerDialog::topItem() const {
    const auto it = std::find(selected_.begin(), selected_.end(), true);
    return it == selected_.end() ? -1 : int(it - selected_.begin());
}

void ElementPickerDialog::selectAll() { selected_.assign(selected_.size(), true); }
void ElementPickerDialog::selectNone() { selected_.assign(selected_.size(), false); }

// Each branch gives the opposite of the current selection: none becomes all, all becomes none, and
// 2 selected out of 5 becomes the other 3.
void ElementPickerDialog::invert() {
    const size_t on = size_t(std::count(selected_.begin(), selected_.end(), true));
    if (on == 0) selectAll();
    else if (on == selected_.size()) selectNone();
    else selected_.flip();
}

// A remembered rectangle is used as it stands, wherever the owner is now. Otherwise the dialog is
// centred on the owner, starting left of or above it when the owner is smaller.
PixelRect ElementPickerDialog::openRect(const PixelRect& owner) const {
    const RememberedRect& r = RememberedElementPickerRect();
    if (r.set) return r.rect;
    return {owner.x + (owner.width - kOpenWidth) / 2, owner.y + (owner.height - kOpenHeight) / 2, kOpenWidth,
            kOpenHeight};
}

// Sizes below the minimum are laid out as the minimum, so controls do not shrink further. In a
// window 50 pixels wider than at opening, OK moves right by 50 and the filter becomes 50 wider,
// both keeping their right margins. An unknown ID gives an empty rectangle.
PixelRect ElementPickerDialog::controlRect(int id, int width, int height) const {
    width = std::max(width, minWidth());
    height = std::max(height, minHeight());
    const int dx = width - kOpenWidth, dy = height - kOpenHeight;
    for (const Anchored& a : kPickerLayout) {
        if (a.id != id) continue;
        PixelRect r = a.rect;
        if (a.right) r.x += dx;
        if (a.bottom) r.y += dy;
        if (a.growX) r.width += dx;
        if (a.growY) r.height += dy;
        return r;
    }
    return {};
}

// Closing first stores the window's place, so an accepted dialog is remembered just like one
// closed through close(). The pick holds element indices, not list positions.
ElementPick ElementPickerDialog::accept(const PixelRect& windowRect) {
    close(windowRect);
    ElementPick pick;
    pick.filter = filter_;
    for (size_t i = 0; i < elements_.size(); ++i)
        if (selected_[i]) pick.selection.insert(elements_[i]);
    return pick;
}

void ElementPickerDialog::close(const PixelRect& windowRect) {
    RememberedElementPickerRect() = {true, windowRect};
}

// Nodes already in the object's list are left out, since rejectListed is true. The choice is made
// once, here; the dialog does not follow later scene changes.
NodesByNameDialog::NodesByNameDialog(tsCache_obj& object, Interface& ip) {
    for (INode* n : ip.GetScene().Nodes()) {
        if (!IsRecordableNode(object, {object.params(), pb_nodes}, n, true)) continue;
        nodes_.push_back(n);
        names_.push_back(n->GetName());
    }
    selected_.assign(nodes_.size(), false);
}

std::wstring NodesByNameDialog::title() const { return StringText(IDS_PICK_PROMPT); }
std::wstring NodesByNameDialog::buttonText() const { return StringText(IDS_ADD); }

// The list has the same ID as the element picker's, which works because IDs need only be unique
// within one dialog.
const std::vector<PanelControl>& NodesByNameDialog::controls() const {
    static const std::vector<PanelControl> controls = [] {
        std::vector<PanelControl> c = {Make(kList, ControlKind::List, L""), Make(kDialogOk, ControlKind::Button, L"Add"),
                                  Make(kDialogCancel, ControlKind::Button, L"Cancel")};
        c[0].multiSelect = true;
        return c;
    }();
    return controls;
}

// Replaces the whole selection; items out of range are skipped, as they would index past the
// flags.
void NodesByNameDialog::selectItems(const std::vector<int>& items) {
    selected_.assign(selected_.size(), false);
    for (int i : items)
        if (i >= 0 && size_t(i) < selected_.size()) selected_[size_t(i)] = true;
}

void NodesByNameDialog::clickItem(int item, Modifiers mods) { ClickListItem(selected_, anchor_, item, mods); }

// Gives the nodes in the order the scene listed them, not the order they were clicked.
std::vector<INode*> NodesByNameDialog::chosen() const {
    std::vector<INode*> out;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (selected_[i]) out.push_back(nodes_[i]);
    return out;
}

// The dialog exists only for this call, so the name is returned as a copy. An empty optional means
// no name was accepted, which differs from accepting an empty one.
std::optional<std::wstring> ModelGroupDialogs::askGroupName(const std::wstring& name) {
    if (!presenter_) return std::nullopt;
    GroupNameDialog dialog(name);
    if (!presenter_->runGroupName(dialog)) return std::nullopt;
    return dialog.name();
}

// The presenter hands back the pick itself, so nothing is read from the dialog afterwards.
std::optional<ElementPick> ModelGroupDialogs::chooseElements(const ElementPickRequest& request) {
    if (!presenter_) return std::nullopt;
    ElementPickerDialog dialog(request);
    return presenter_->runElementPicker(dialog);
}

} // namespace TesselTools
