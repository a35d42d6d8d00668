#pragma once
// The dialogs the rollouts open, as models: the Group Name dialog, the Set Group Elements
// dialog (an element list with a filter) and the dialog that adds recording nodes by name.
// A front end shows them through DialogPresenter, modally: it draws the model, hands it
// the user's edits and returns when the user closes it.

#include "plugin/group_dialogs.h"
#include "rollouts/control.h"
#include "rollouts/rollout_model.h"

#include <optional>
#include <string>
#include <vector>

class INode;

namespace TesselTools {

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Group Name: one edit (1068) holding the name, OK and Cancel; centred on its owner.
class GroupNameDialog {
public:
    explicit GroupNameDialog(std::wstring name);
    std::wstring title() const;
    const std::vector<PanelControl>& controls() const;
    const std::wstring& name() const { return name_; }
    void setName(std::wstring name) { name_ = std::move(name); }

private:
    std::wstring name_;
};

// Where the Set Group Elements dialog was when it last closed, for the program's run.
struct RememberedRect {
    bool set = false;
    PixelRect rect;
};
RememberedRect& RememberedElementPickerRect();

// Set Group Elements: filter edit 1085, multi-select list 1053, All 1116, None 1117,
// Invert 1118, OK, Cancel, prompt 1111.
class ElementPickerDialog {
public:
    // The size it opens with; it cannot be made narrower nor lower than 200 pixels.
    static constexpr int kOpenWidth = 280;
    static constexpr int kOpenHeight = 380;
    static constexpr int kMinHeight = 200;

    explicit ElementPickerDialog(const ElementPickRequest& request);
    const std::wstring& title() const { return title_; }
    const std::wstring& prompt() const { return prompt_; }
    const std::vector<PanelControl>& controls() const;

    // Typing in the filter refills the list, keeping the selection of visible items.
    const std::wstring& filter() const { return filter_; }
    void setFilter(std::wstring filter);
    // The listed elements: their names, element indices and selection.
    const std::vector<std::wstring>& items() const { return names_; }
    const std::vector<int32_t>& itemElements() const { return elements_; }
    const std::vector<bool>& selection() const { return selected_; }
    void setSelected(int item, bool on);
    void selectItems(const std::vector<int>& items); // exactly these
    // A click on an item with Ctrl and Shift as desktop lists take them (ClickListItem); the
    // anchor stays with its element through a refill while that element is listed.
    void clickItem(int item, Modifiers mods);
    // The first selected item, scrolled to the top; -1 for none.
    int topItem() const;
    void selectAll();
    void selectNone();
    void invert();

    // Where the dialog opens (centred on owner, or where it last closed) and how small it
    // may get.
    PixelRect openRect(const PixelRect& owner) const;
    int minWidth() const { return kOpenWidth; }
    int minHeight() const { return kMinHeight; }
    // The controls' rectangles at a client size: the buttons keep their distance from the
    // bottom (OK and Cancel also from the right), the filter its right margin, the list
    // grows both ways.
    PixelRect controlRect(int id, int width, int height) const;

    // OK or a double-click on an item: the answer. The window's rectangle is remembered on
    // every close (close() for Cancel).
    ElementPick accept(const PixelRect& windowRect);
    void close(const PixelRect& windowRect);

private:
    void refill(bool opening);

    std::wstring title_, prompt_, filter_;
    const tsCacheReader* reader_;
    ElementSet initial_;
    std::vector<std::wstring> names_;
    std::vector<int32_t> elements_;
    std::vector<bool> selected_;
    int anchor_ = -1;
};

// "Select objects to add": the scene nodes recording may take that are not listed yet,
// by name; "Add" appends the chosen ones.
class NodesByNameDialog {
public:
    NodesByNameDialog(tsCache_obj& object, Interface& ip);
    std::wstring title() const;      // "Select objects to add"
    std::wstring buttonText() const; // "Add"
    const std::vector<PanelControl>& controls() const;
    const std::vector<std::wstring>& items() const { return names_; }
    const std::vector<INode*>& nodes() const { return nodes_; }
    const std::vector<bool>& selection() const { return selected_; }
    void selectItems(const std::vector<int>& items);
    void clickItem(int item, Modifiers mods); // as ClickListItem
    std::vector<INode*> chosen() const;

private:
    std::vector<std::wstring> names_;
    std::vector<INode*> nodes_;
    std::vector<bool> selected_;
    int anchor_ = -1;
};

// The front end's modal loop for each dialog: true for OK (or Add), false for Cancel.
// The element picker's loop answers dialog.accept(rect) on OK and calls dialog.close(rect)
// before it answers nothing on Cancel.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual bool runGroupName(GroupNameDialog& dialog) = 0;
    virtual std::optional<ElementPick> runElementPicker(ElementPickerDialog& dialog) = 0;
    virtual bool runNodesByName(NodesByNameDialog& dialog) = 0;
};

// The object's GroupDialogs on these models and a presenter (null: every dialog cancels).
class ModelGroupDialogs : public GroupDialogs {
public:
    explicit ModelGroupDialogs(DialogPresenter* presenter) : presenter_(presenter) {}
    std::optional<std::wstring> askGroupName(const std::wstring& name) override;
    std::optional<ElementPick> chooseElements(const ElementPickRequest& request) override;

private:
    DialogPresenter* presenter_;
};

} // namespace TesselTools
