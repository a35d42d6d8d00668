#pragma once
// Runs the tscache executable the way a user or a script does and captures what it says.

#include <cstddef>
#include <string>
#include <vector>

namespace tstest {

struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs tscache with the arguments (each passed as one word, no shell expansion). A
// memoryLimit caps the program's address space in bytes, so that a run that would take
// more fails instead of filling the machine; sanitizer builds, which reserve large address
// ranges of their own, run without it.
CliResult RunTscache(const std::vector<std::string>& args, size_t memoryLimit = 0);

} // namespace tstest
