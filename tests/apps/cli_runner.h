#pragma once
// Runs the tscache executable the way a user or a script does and captures what it says.

#include <string>
#include <vector>

namespace tstest {

struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs tscache with the arguments (each passed as one word, no shell expansion).
CliResult RunTscache(const std::vector<std::string>& args);

} // namespace tstest
