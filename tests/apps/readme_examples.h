#pragma once
// The examples of README.md as the README test runs them.
//
// In the README, an example is a "$ " line inside an indented block: the rest of the line
// is a shell command, and the lines after it with the same indentation, up to the next "$ "
// line or the end of the block, are what it prints: standard output, then standard error.
// In the expected text a line that is "..." alone stands for any number of lines, and
// "..." inside a line for any text within it (paths of this machine, elided JSON).

#include <string>
#include <vector>

namespace tstest {

struct ReadmeExample {
    int line = 0; // 1-based, of the "$ " line
    std::string command;
    std::vector<std::string> expected;
};

std::vector<ReadmeExample> ReadmeExamples(const std::string& markdown);

// Whether actual (split into lines, trailing spaces ignored) matches the expected lines.
bool MatchesExpected(const std::vector<std::string>& expected, const std::string& actual);

} // namespace tstest
