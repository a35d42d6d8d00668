#pragma once
// The subcommands of tscache. Each registers itself on the application and sets the
// function main runs when it is chosen.

#include "apps/tscache/cli_common.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace tscache {

using Runner = std::function<int()>;

void AddInfoCommand(CLI::App& app, Runner& run);
void AddLsCommand(CLI::App& app, Runner& run);
void AddDumpCommand(CLI::App& app, Runner& run);
void AddEvalCommand(CLI::App& app, Runner& run);
void AddExportCommand(CLI::App& app, Runner& run);

} // namespace tscache
