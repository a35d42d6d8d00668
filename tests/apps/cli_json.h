#pragma once
// tscache's answer with --json, parsed, for tests that read what a command reports.

#include "tests/apps/cli_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tstest {

// Runs tscache with the arguments and --json; a run that fails fails the test, with what it
// said, and answers null.
inline nlohmann::json Json(std::vector<std::string> args) {
    args.push_back("--json");
    const CliResult r = RunTscache(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

} // namespace tstest
