#pragma once
// Options whose value may be left out. CLI11 gives such an option the next word whatever
// it is, so "record --deform scene.gltf" would read the scene as the value. These options
// take only a word of their own set as the value; any other word stays where it was, for
// the positionals, and the bare option means its default value.

#include <string>
#include <vector>

namespace tscache {

// args without the program name. Rewrites each optional-valued option of the command that
// args[0] names into the joined form "--deform=VALUE", which CLI11 reads without looking
// at the next word. Nothing after "--" is touched.
std::vector<std::string> JoinOptionalValues(std::vector<std::string> args);

} // namespace tscache
