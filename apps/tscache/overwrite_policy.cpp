/*
 * Stops a command with a UsageError before it replaces something unasked.
 */
#include "apps/tscache/overwrite_policy.h"

#include "apps/tscache/cli_common.h"

namespace tscache {

void RefuseToReplace(const std::filesystem::path& path, bool force) {
    if (force) return;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling one counts.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        throw UsageError(path.string() + " already exists; pass --force to replace it");
}

} // namespace tscache
