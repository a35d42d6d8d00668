#pragma once
// What a front end needs to draw one control of a rollout or dialog without knowing what
// it does: its kind, its ID, its texts and images and, for spinners and combos, their
// range and items. Values, enabling and visibility are asked of the model by ID.

#include <string>
#include <vector>

namespace TesselTools {

enum class ControlKind {
    GroupBox,    // a frame with a caption around the controls that name it as their box
    Label,       // a static text; its text may change (the model's text())
    Status,      // a sunken text field (File, Status, the File Info fields)
    Button,      // a push button: click()
    CheckButton, // a push button that stays pressed: click() toggles, number() is 0 or 1
    CheckBox,    // click() toggles, number() is 0 or 1
    Radio,       // one button of a set sharing a parameter: click() chooses radioValue
    Spinner,     // an edit with arrows: setValue() typed, beginDrag/drag/endDrag dragged
    FloatEdit,   // an edit of a number without arrows: setValue() typed
    Edit,        // a text edit: setText()
    Combo,       // a drop-down list of items: setValue() with the item index
    List,        // a list box of lines: listItems(), listSelection(), selectListItems()
};

// One image of a strip the front end draws for us. Strips: "cache_file" (24 x 24, five
// images), "record_kind" (45 x 45, three), "node_list" (25 x 25, five).
struct ControlImage {
    std::wstring strip; // empty: no image
    int index = -1;
    int size = 0; // width and height in pixels
};

struct PanelControl {
    int id = -1;     // unique in its rollout or dialog
    int spinID = 0;  // spinners: the arrows' own ID (events use id)
    ControlKind kind = ControlKind::Label;
    std::wstring caption; // button text, box caption or label text as it starts
    std::wstring tooltip; // empty: none (the File field's is dynamic: model tooltip())
    ControlImage image;
    int box = -1; // the ID of the group box it sits in, or -1
    // Spinners and number edits.
    bool integer = false;
    double minValue = 0.0, maxValue = 0.0, step = 1.0;
    std::vector<std::wstring> items; // combo items
    int radioValue = 0;              // radios: the value this button stands for
    bool multiSelect = false;        // lists
    int param = -1;                  // the parameter it is bound to, or -1
};

// Keys held with an event; the SHIFT variants of the commands read shift, and clicks on a
// list that allows several selected items read both.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
};

} // namespace TesselTools
