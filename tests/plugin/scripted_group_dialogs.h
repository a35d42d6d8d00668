#pragma once
// Group dialogs that answer from a script: each opening takes the next prepared answer
// (Cancel once the script runs out) and remembers what it was shown.

#include "plugin/group_dialogs.h"
#include "plugin/group_panel.h"

#include <optional>
#include <string>
#include <vector>

namespace grouptest {

class ScriptedGroupDialogs : public TesselTools::GroupDialogs {
public:
    std::optional<std::wstring> askGroupName(const std::wstring& name) override {
        namesShown.push_back(name);
        return nextName < names.size() ? names[nextName++] : std::nullopt;
    }
    std::optional<TesselTools::ElementPick> chooseElements(const TesselTools::ElementPickRequest& r) override {
        picksShown.push_back(r);
        return nextPick < picks.size() ? picks[nextPick++] : std::nullopt;
    }

    std::vector<std::optional<std::wstring>> names; // nullopt: Cancel
    std::vector<std::optional<TesselTools::ElementPick>> picks;
    size_t nextName = 0, nextPick = 0;
    std::vector<std::wstring> namesShown;
    std::vector<TesselTools::ElementPickRequest> picksShown;
};

// The rollout's side: counts list rebuilds and remembers the controls it was told to show.
class RecordingPanel : public TesselTools::GroupPanel {
public:
    void rebuildGroupList() override { ++rebuilds; }
    void showGroupField(TesselTools::GroupField field) override { fields.push_back(field); }
    void refreshGroupArea() override { ++areaRefreshes; }

    int rebuilds = 0, areaRefreshes = 0;
    std::vector<TesselTools::GroupField> fields;
};

} // namespace grouptest
