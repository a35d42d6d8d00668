#pragma once
// Pick modes: a tool takes the viewports' clicks to pick scene nodes one by one until it
// ends the mode (or another mode replaces it). The interface holds the current mode
// (Interface::SetPickMode); the viewport passes it each click through PickModeClick.
//
// A click runs the mode's HitTest at the cursor, which sets the viewport's closest hit
// (usually through PickNode with the mode's filter), and then its Pick, with the closest
// hit null when nothing pickable was under the cursor; Pick answers whether the mode ends.

#include "host/viewport/viewport.h"

class Interface;

// Which nodes a pick may take.
class PickNodeCallback {
public:
    virtual ~PickNodeCallback() = default;
    virtual bool Filter(INode* node) = 0;
};

class PickModeCallback {
public:
    virtual ~PickModeCallback() = default;
    // Whether something pickable is under m; sets the viewport's closest hit.
    virtual bool HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int flags) = 0;
    // A click after HitTest; true ends the mode.
    virtual bool Pick(Interface& ip, ViewExp& vpt) = 0;
    // A right click; true (the default) ends the mode.
    virtual bool RightClick(Interface& /*ip*/, ViewExp& /*vpt*/) { return true; }
    virtual void EnterMode(Interface& /*ip*/) {}
    virtual void ExitMode(Interface& /*ip*/) {}
    virtual PickNodeCallback* GetFilter() { return nullptr; }
};

// The closest node of ip's scene under m at ip's current time that filter accepts (every
// node without a filter), or null; it also becomes the viewport's closest hit.
INode* PickNode(Interface& ip, ViewExp& vpt, IPoint2 m, PickNodeCallback* filter);

// One left click at m while ip has a pick mode: HitTest, Pick, and the mode ends when Pick
// says so. False when ip has no pick mode.
bool PickModeClick(Interface& ip, ViewExp& vpt, IPoint2 m);
// One right click: the mode ends when its RightClick says so. False without a pick mode.
bool PickModeRightClick(Interface& ip, ViewExp& vpt);
// Escape: the mode ends, whatever it would answer to a right click. False without one.
bool PickModeEscape(Interface& ip);
