/*
 * Finds the node under the cursor and passes clicks, right clicks and Escape to the current pick
 * mode. The viewport's closest hit carries the result from HitTest to Pick. The handlers return
 * whether a mode took the event, not whether a node was picked.
 */
#include "host/viewport/pick_mode.h"

#include "host/interface.h"
#include "host/scene/scene.h"

INode* PickNode(Interface& ip, ViewExp& vpt, IPoint2 m, PickNodeCallback* filter) {
    INode* picked = nullptr;
    for (INode* node : vpt.HitNodes(ip.GetScene(), m, ip.GetTime())) {
        if (!filter || filter->Filter(node)) {
            picked = node;
            break;
        }
    }
    vpt.SetClosestHit(picked);
    return picked;
}

bool PickModeClick(Interface& ip, ViewExp& vpt, IPoint2 m) {
    PickModeCallback* mode = ip.GetCurPickMode();
    if (!mode) return false;
    // Cleared first, so a HitTest that sets nothing doesn't leave Pick the previous click's node.
    vpt.SetClosestHit(nullptr);
    mode->HitTest(ip, vpt, m, 0);
    // The mode may have been replaced while it picked; only the mode that picked ends.
    if (mode->Pick(ip, vpt) && ip.GetCurPickMode() == mode) ip.ClearPickMode();
    return true;
}

bool PickModeRightClick(Interface& ip, ViewExp& vpt) {
    PickModeCallback* mode = ip.GetCurPickMode();
    if (!mode) return false;
    if (mode->RightClick(ip, vpt) && ip.GetCurPickMode() == mode) ip.ClearPickMode();
    return true;
}

bool PickModeEscape(Interface& ip) {
    if (!ip.GetCurPickMode()) return false;
    ip.ClearPickMode();
    return true;
}
