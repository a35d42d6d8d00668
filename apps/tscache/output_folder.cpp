/*
 * Makes the parent folders of an output path and returns a filesystem failure as text.
 */
#include "apps/tscache/output_folder.h"

#include "apps/tscache/system_reason.h"

namespace tscache {

std::string CreateOutputFolder(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    // A bare name such as take.obj has no parent, so nothing is created.
    if (folder.empty()) return "";
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return "";
    std::filesystem::create_directories(folder, ec);
    if (ec) return WithSystemReason("cannot create " + folder.string(), ec.value());
    return "";
}

} // namespace tscache
