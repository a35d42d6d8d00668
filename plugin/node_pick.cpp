/*
 * Runs the picking of scene nodes into an object's node list. HitTest looks for a node that passes
 * Filter, and Pick then appends the viewport's closest hit inside a hold of its own.
 */
#include "plugin/node_pick.h"

#include "host/interface.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "plugin/node_list_restore.h"
#include "recording/scene_analysis.h"
#include "resources/strings.h"

#include <memory>

namespace TesselTools {

namespace {
// Built when the module is loaded.
tsCachePick g_pick;
} // namespace

tsCachePick& CachePickMode() { return g_pick; }

bool tsCachePick::Filter(INode* node) {
    return ob_ && IsRecordableNode(*ob_, {ob_->params(), pb_nodes}, node, true);
}

bool tsCachePick::HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int /*flags*/) {
    return PickNode(ip, vpt, m, this) != nullptr;
}

bool tsCachePick::Pick(Interface& /*ip*/, ViewExp& vpt) {
    INode* node = vpt.GetClosestHit();
    // True ends the mode; the false at the end keeps it running for the next click.
    if (!node || !ob_) return true;
    IParamBlock2& b = ob_->params();
    const std::wstring label = StringText(IDS_UNDO_ADD_NODE);
    theHold.Begin();
    // The record copies the list when it is built, so it goes in before Append.
    theHold.Put(std::make_unique<NodeListRestore>(b, pb_nodes, label));
    b.Append(pb_nodes, node);
    theHold.Accept(label);
    return false;
}

void tsCachePick::EnterMode(Interface& ip) {
    pressed_ = true;
    ip.PushPrompt(StringText(IDS_PICK_PROMPT));
}

void tsCachePick::ExitMode(Interface& ip) {
    pressed_ = false;
    ip.PopPrompt();
}

} // namespace TesselTools
