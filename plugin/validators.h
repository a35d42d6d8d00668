#pragma once
// The hooks of the parameter block: the node validators of nodes, triggerOmni and
// explodeToNode, and the accessor that names the entries of elementFrames.
//
// The descriptor is shared by every object, while the validators must know the object
// being edited: tsCacheParamHooks installs them for one object while its rollouts are
// open. The accessor needs no object of its own; it finds the object from the block.

#include "host/paramblock.h"

#include <string>

namespace TesselTools {

class tsCache_obj;

// nodes: a node recording can take (IsRecordableNode) that is not listed yet.
class tsCacheNodesValidator : public PBValidator {
public:
    explicit tsCacheNodesValidator(tsCache_obj& object) : object_(&object) {}
    bool Validate(INode* node) override;

private:
    tsCache_obj* object_;
};

// explodeToNode: a node that is no loop, not deleted and not downstream of the object.
class tsCacheExplodeNodeValidator : public PBValidator {
public:
    explicit tsCacheExplodeNodeValidator(tsCache_obj& object) : object_(&object) {}
    bool Validate(INode* node) override;

private:
    tsCache_obj* object_;
};

// triggerOmni: a node whose world state at the current scene time is an omni light.
class tsCacheHelperValidator : public PBValidator {
public:
    bool Validate(INode* node) override;
};

// elementFrames: entry i is named after group i of the block's object ("<identifier>_Frame");
// past the last group, and for any other parameter, the name is empty.
class tsCacheFramesAccessor : public PBAccessor {
public:
    std::wstring GetLocalName(IParamBlock2* block, ParamID id, int tabIndex) override;
};

// Attaches the one frame-name accessor to elementFrames of the shared descriptor. Calling
// it again changes nothing.
void InstallFramesAccessor();

// Installs the three validators for object on the shared descriptor (one object is edited
// at a time); the destructor removes those still installed. The object must outlive the
// installer (rollouts close before their object goes).
class tsCacheParamHooks {
public:
    explicit tsCacheParamHooks(tsCache_obj& object);
    ~tsCacheParamHooks();
    tsCacheParamHooks(const tsCacheParamHooks&) = delete;
    tsCacheParamHooks& operator=(const tsCacheParamHooks&) = delete;

private:
    tsCacheNodesValidator nodes_;
    tsCacheExplodeNodeValidator explode_;
    tsCacheHelperValidator omni_;
};

} // namespace TesselTools
