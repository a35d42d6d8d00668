#pragma once
// Which scene nodes recording may take, and which may serve as the explode source.
//
// Both tests are asked by node pickers (through the parameter validators) and by the
// record command itself, always on the host's main thread. They never change the scene;
// the dependency test only toggles the host's dependency-test flags.

#include "host/paramblock.h"
#include "host/reference.h"

class INode;

namespace TesselTools {

// A node-list parameter of a block: the object's list of nodes to record. Recording
// knows the list only through this, so it needs nothing of the object's own code.
struct NodeListParam {
    const IParamBlock2& block;
    ParamID id;
};

// True when node may be the explode source of object: there is a node, referencing it from
// object would make no reference loop, it is not marked deleted, and it is not downstream
// of object (the node that shows object, for one).
bool IsExplodeSourceNode(ReferenceTarget& object, INode* node);

// True when node can be recorded for object: IsExplodeSourceNode, then (with rejectListed)
// no entry of the list, read at the current scene time, is node, and finally the node's
// world state at the current time is a triangle-mesh object or converts to one. The node
// picker passes rejectListed so a node cannot be listed twice; recording itself does not.
bool IsRecordableNode(ReferenceTarget& object, NodeListParam list, INode* node, bool rejectListed);

} // namespace TesselTools
