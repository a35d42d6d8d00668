#pragma once
// The cache object's parameters by their script names on the command line: every value as
// JSON and as text, and NAME=VALUE assignments parsed by the parameter's type and set
// through the parameter block, so that the object's change rules run as for any edit.

#include "plugin/cache_object.h"

#include <nlohmann/json.hpp>

#include <string>

class Interface;

namespace tscache {

// Every parameter by script name, in the block's order, at time 0: ints and the radio
// choices as numbers, check boxes as booleans, floats, the file name, nodes by name (null
// for none) and lists as arrays.
nlohmann::ordered_json ParamsJson(const IParamBlock2& block);
// The script names of the parameters (and list entries, as "name[i]") driven by a
// controller.
nlohmann::ordered_json AnimatedParamsJson(const IParamBlock2& block);
// One parameter's value as info prints it: the JSON value, with a combo's item text after
// its index ("2 (Loop)").
std::string ParamText(const IParamBlock2& block, const ParamDef& def);

// Sets one NAME=VALUE on obj. The name is a script name (case ignored). Values by type:
// int and float parameters take a number in the parameter's range, check boxes true/false
// (on/off, yes/no, 1/0), radio choices and combos their index or a combo item's text
// (case, spaces and dashes ignored: "pingpong", "per-sample"), the file name a path (stored
// as a full path; empty clears it), node parameters a node of ip's scene by name and the
// node list comma-separated names (empty: none), each checked by the object's validators.
// scaleUnitsFrom and scaleUnitsTo also set scaleUnits, as their combos do. UsageError naming
// the parameter for an unknown name, elementFrames (the groups own it) or a value refused.
void SetParam(TesselTools::tsCache_obj& obj, Interface& ip, const std::string& assignment);

} // namespace tscache
