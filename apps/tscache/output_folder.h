#pragma once
// Output folders are made on demand: "--out shots/take.obj" works on a fresh checkout.

#include <filesystem>
#include <string>

namespace tscache {

// Creates the missing folders above file. Empty on success, else the message with the
// system's reason ("cannot create shots: Permission denied").
std::string CreateOutputFolder(const std::filesystem::path& file);

} // namespace tscache
