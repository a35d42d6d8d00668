#pragma once
// What a change of each parameter does to the object: whether it asks for a new activation
// sweep, how much of the evaluation it invalidates, and what follows. One row per group of
// parameters that behave alike; a parameter without a row changes nothing the object shows
// (display options read at drawing time, record and explode settings read when they run).

#include "plugin/params.h"

#include <span>
#include <vector>

namespace TesselTools {

// When the change asks for an activation sweep (always with the standard invalidation).
// Activation follows parameter changes only while Interactive Updates is on.
enum class SweepRule {
    Never,
    Interactive,       // triggerInteractive on
    InteractiveOmni,   // ... and activation by omni light
    InteractiveTiming, // ... and activation on, and the timing not taken from the graph
};

// What is invalidated when no sweep was asked for.
enum class InvalidationRule {
    None,
    Standard,     // playback stamp, mesh validity, dependents told
    WithoutGraph, // Standard when playUseGraph is off (the value times playback then)
    WithGraph,    // Standard when playUseGraph is on
    ViewMesh,     // the viewport settings change in place: mesh validity only, the stamp stays
};

enum class FollowUp {
    None,
    NodeList,     // refresh the open node list
    FileName,     // a new cache file: reader, selection and groups go
    Enabling,     // the rollouts' enabling rules
    GroupFrames,  // the open group frame display
    RecordRange,  // keep recStart <= recEnd
    ExplodeRange, // keep explodeStart <= explodeEnd
};

struct ParamRule {
    std::vector<ParamID> ids;
    SweepRule sweep = SweepRule::Never;
    InvalidationRule invalidation = InvalidationRule::None;
    FollowUp followUp = FollowUp::None;
};

// The inputs of the rules: triggerInteractive, triggerMode and playUseGraph as they are now.
struct ParamRuleContext {
    bool interactive = true;
    int mode = 0;
    bool graph = false;
};

std::span<const ParamRule> ParamRules();
// The row of id; null for a parameter without one.
const ParamRule* FindParamRule(ParamID id);

bool SweepWanted(SweepRule rule, const ParamRuleContext& c);
// Whether the rule's standard invalidation applies (false for ViewMesh, which is its own).
bool StandardInvalidation(InvalidationRule rule, const ParamRuleContext& c);

} // namespace TesselTools
