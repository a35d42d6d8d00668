#pragma once
// The group dialogs as the edits see them: the front end shows the Group Name dialog and
// the Set Group Elements dialog and reports the answer; tests script the answers.

#include "groups/element_group.h"

#include <optional>
#include <string>

namespace TesselTools {

class tsCacheReader;

// What the Set Group Elements dialog opens with.
struct ElementPickRequest {
    std::wstring title;
    std::wstring prompt;
    std::wstring filter;                  // the initial filter text
    ElementSet selection;                 // the initially selected elements
    const tsCacheReader* reader = nullptr; // the source of the element names; never null
};

// How the Set Group Elements dialog was confirmed.
struct ElementPick {
    ElementSet selection; // the chosen elements
    std::wstring filter;  // the filter text left in the edit
};

class GroupDialogs {
public:
    virtual ~GroupDialogs() = default;
    // The Group Name dialog starting with name: the edit's text on OK, nothing on Cancel.
    virtual std::optional<std::wstring> askGroupName(const std::wstring& name) = 0;
    // The Set Group Elements dialog: the choice on OK, nothing on Cancel.
    virtual std::optional<ElementPick> chooseElements(const ElementPickRequest& request) = 0;
};

} // namespace TesselTools
