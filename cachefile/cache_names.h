#pragma once
// The names of a cache's files: the cache extension, and the material library beside a cache.

#include <filesystem>

namespace TesselTools {

// Whether the file name ends in ".tsc", in any case.
bool EndsInCacheExtension(const std::filesystem::path& path);

// The file that recording under a given name writes (the script function and the command
// line): the name itself when it is longer than ".tsc" and ends in it (any case), else the
// name with ".tsc" appended. "shot.v2" -> "shot.v2.tsc", "take.TSC" -> "take.TSC".
std::filesystem::path CacheFileForName(const std::filesystem::path& name);

// The material library of a cache, in the same folder: a name ending in ".tsc" (any case)
// has those characters replaced by ".mat"; any other name gets ".mat" appended, so that
// the library never names an unrelated file. "take.tsc" -> "take.mat", "ab." -> "ab..mat".
std::filesystem::path MaterialLibraryPathFor(const std::filesystem::path& cachePath);

} // namespace TesselTools
