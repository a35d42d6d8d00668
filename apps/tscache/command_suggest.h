#pragma once
// "unknown command 'inf'; did you mean 'info'?": the nearest of the known names.

#include <string>
#include <vector>

namespace tscache {

// The name closest to typed by edit distance (a name that starts with typed counts as
// close), or empty when none is near enough to be a likely slip: at most a third of the
// longer word, and at least 1, may differ.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names);

} // namespace tscache
