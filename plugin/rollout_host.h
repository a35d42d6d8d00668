#pragma once
// What the object asks of the front end that shows its rollouts while it is edited. The
// object opens and closes them through BeginEditParams and EndEditParams and asks for the
// refreshes its changes need; the front end draws them. Nothing here knows of windows.

#include "host/time.h"

namespace TesselTools {

class tsCache_obj;

class CacheRolloutHost {
public:
    virtual ~CacheRolloutHost() = default;

    // Editing begins: show the rollouts of object, with their controls filled and enabled.
    virtual void openRollouts(tsCache_obj& object) = 0;
    // Editing ends: the rollouts go; the object forgets this host right after.
    virtual void closeRollouts(tsCache_obj& object) = 0;

    // The recording node list changed.
    virtual void refreshNodeList() = 0;
    // Between the host's notifications around operations that edit the node list in bulk
    // the list is not refreshed at every change.
    virtual bool nodeListSuspended() const { return false; }
    // A parameter that enables other controls changed: apply the enabling rules again and
    // refresh the File field.
    virtual void refreshEnabling() = 0;
    // The per-group frame values changed: show the selected group's frame at t.
    virtual void refreshGroupFrames(TimeValue t) = 0;
    // The cache file changed: every rollout shows the new file, its groups and its status.
    virtual void refreshAll() = 0;
};

} // namespace TesselTools
