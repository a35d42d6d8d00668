#pragma once
// tsCachePick: the Record rollout's pick mode, adding scene nodes to the object's nodes
// list one click at a time. It takes the nodes recording may take that are not listed
// yet; each pick is one undo step "Add node", and a click on empty space ends the mode.

#include "host/viewport/pick_mode.h"

namespace TesselTools {

class tsCache_obj;

class tsCachePick : public PickModeCallback, public PickNodeCallback {
public:
    // The object whose list picks go to; set it before the mode is entered.
    void SetObj(tsCache_obj* obj) { ob_ = obj; }
    tsCache_obj* Obj() const { return ob_; }

    bool HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int flags) override;
    bool Pick(Interface& ip, ViewExp& vpt) override;
    // The pick button shows pressed and the prompt line asks for nodes while the mode runs.
    void EnterMode(Interface& ip) override;
    void ExitMode(Interface& ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    bool Filter(INode* node) override;

    // Whether the pick button is shown pressed.
    bool ButtonPressed() const { return pressed_; }

private:
    tsCache_obj* ob_ = nullptr;
    bool pressed_ = false;
};

// The module's one pick mode.
tsCachePick& CachePickMode();

} // namespace TesselTools
