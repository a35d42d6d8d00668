/*
 * Decides the names of a cache and its material library purely from the text of a path, without
 * touching the disk, using one suffix test for both.
 */
#include "cachefile/cache_names.h"

#include <string>

namespace TesselTools {

namespace {
constexpr std::string_view kExtension = ".tsc";
}

bool EndsInCacheExtension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() < kExtension.size()) return false;
    for (size_t i = 0; i < kExtension.size(); ++i) {
        char c = name[name.size() - kExtension.size() + i];
        // Only ASCII letters are folded, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

std::filesystem::path CacheFileForName(const std::filesystem::path& name) {
    // A bare ".tsc" is not longer than the extension, so it becomes ".tsc.tsc".
    if (name.filename().string().size() > kExtension.size() && EndsInCacheExtension(name)) return name;
    std::filesystem::path p = name;
    p += kExtension;
    return p;
}

std::filesystem::path MaterialLibraryPathFor(const std::filesystem::path& cachePath) {
    std::string name = cachePath.filename().string();
    if (EndsInCacheExtension(cachePath)) name.resize(name.size() - kExtension.size());
    return cachePath.parent_path() / (name + ".mat");
}

} // namespace TesselTools
