#pragma once
// The pick mode behind a node parameter's pick button ("Pick Object.."): a click starts
// it with the parameter's prompt, a node the parameter's validator accepts becomes its
// value as one undo step "Parameter Change" and ends the mode; a right click, Escape or a
// second click on the button ends it without a change. Clicks on nothing pickable keep it
// running, as the host's own pick buttons do.

#include "host/paramblock.h"
#include "host/viewport/pick_mode.h"

#include <functional>
#include <string>

namespace TesselTools {

class ParamNodePick : public PickModeCallback, public PickNodeCallback {
public:
    // The parameter picks go to; set it before the mode is entered. changed runs after
    // every pick that set the parameter.
    void Target(IParamBlock2* block, ParamID id, std::function<void()> changed);
    ParamID Param() const { return id_; }
    // Whether the mode runs for this parameter (its button shows pressed).
    bool Picking(ParamID id) const { return pressed_ && id == id_; }

    bool HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int flags) override;
    bool Pick(Interface& ip, ViewExp& vpt) override;
    void EnterMode(Interface& ip) override;
    void ExitMode(Interface& ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    bool Filter(INode* node) override;

private:
    IParamBlock2* block_ = nullptr;
    ParamID id_ = -1;
    std::function<void()> changed_;
    bool pressed_ = false;
};

} // namespace TesselTools
