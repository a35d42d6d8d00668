#pragma once
// One rule for every command that writes files: an existing file is replaced only with
// --force. The write itself always goes through a temporary file and a rename
// (host/file_replace.h), so --force never leaves a half-written file either.

#include <filesystem>

namespace tscache {

// UsageError "PATH already exists; pass --force to replace it" when something (a dangling
// link included) has that name and force is off.
void RefuseToReplace(const std::filesystem::path& path, bool force);

} // namespace tscache
