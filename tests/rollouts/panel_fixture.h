/*
 * Prepares a panel bound to a playing cache object and takes it down in reverse. The object is
 * evaluated once before editing begins, so the panel meets an object that has already built a
 * mesh. Dialog requests go from the panel to the scripted presenter, which answers at once and
 * never waits for a user.
 */
#pragma once
// A host with a cache of three moving cubes (Cube0..Cube2) and an object edited in the
// panel; the dialogs answer as the test scripts them.

#include "plugin/group_operations.h"
#include "rollouts/dialog_models.h"
#include "rollouts/panel_ids.h"
#include "rollouts/rollout_model.h"
#include "tests/plugin/playing_cubes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

struct ScriptedPresenter : TesselTools::DialogPresenter {
    std::deque<std::optional<std::wstring>> names; // nothing: Cancel
    bool runGroupName(TesselTools::GroupNameDialog& d) override {
        // Both an empty queue and an empty entry cancel, but only the entry is used up: with
        // {nothing, "G"} the first call cancels and the second answers G.
        if (names.empty() || !names.front()) return names.empty() ? false : (names.pop_front(), false);
        d.setName(*names.front());
        names.pop_front();
        return true;
    }
    // Takes what the dialog lists, so a filter in the request narrows the result.
    std::optional<TesselTools::ElementPick> runElementPicker(TesselTools::ElementPickerDialog& d) override {
        d.selectAll();
        return d.accept({0, 0, 300, 400});
    }
    bool runNodesByName(TesselTools::NodesByNameDialog& d) override {
        std::vector<int> all;
        for (int i = 0; i < int(d.items().size()); ++i) all.push_back(i);
        d.selectItems(all);
        return true;
    }
};

class PanelTest : public PlayingCubesTest {
protected:
    void SetUp() override {
        PlayingCubesTest::SetUp();
        obj = Playing(cubes);
        ip.GetScene().CreateNode(obj, L"Cache");
        obj->BuildMesh(0);
        panel = std::make_unique<TesselTools::CacheRollouts>(TesselTools::RolloutServices{&presenter, nullptr, nullptr, nullptr, {}, nullptr});
        obj->BeginEditParams(*panel);
    }
    void TearDown() override {
        // Editing ends before the panel is destroyed, because the object was given a reference to
        // it.
        obj->EndEditParams();
        panel.reset();
        PlayingCubesTest::TearDown();
    }
    TesselTools::ElementGroupList& groups() { return obj->playbackState().groups; }
    // A failed ASSERT returns from this helper only, and the calling test carries on.
    void addGroup(const std::wstring& name, int mode) {
        ASSERT_TRUE(TesselTools::AddGroup(*obj, name, false, false));
        ASSERT_TRUE(TesselTools::SetGroupMode(*obj, name, mode));
    }

    // Declared before the panel, which keeps a pointer to it, so it is destroyed after the panel.
    ScriptedPresenter presenter;
    std::shared_ptr<TesselTools::tsCache_obj> obj;
    std::unique_ptr<TesselTools::CacheRollouts> panel;
};
