/*
 * Extracts shell commands with their expected output from Markdown text, and compares such an
 * expectation with what a command printed. Extraction walks the lines once and closes a block at
 * the next command or at a shallower line. Comparison splits the output and hands both lists to
 * two recursive matchers, one across lines and one within a line. Both sides trim line ends and
 * drop trailing blank lines, and must go on doing so alike, or equal texts would differ.
 */
#include "tests/apps/readme_examples.h"

#include <sstream>

namespace tstest {

namespace {

// Only spaces count; a line of nothing but spaces is indented by its whole length.
size_t Indent(const std::string& line) {
    const size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

std::string TrimEnd(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

bool IsCommand(const std::string& line) {
    const size_t at = Indent(line);
    return at >= 4 && line.compare(at, 2, "$ ") == 0;
}

// A line against a pattern whose "..." parts match any text.
bool LineMatches(const std::string& pattern, const std::string& text) {
    const size_t cut = pattern.find("...");
    if (cut == std::string::npos) return pattern == text;
    if (text.compare(0, cut, pattern, 0, cut) != 0) return false;
    const std::string rest = pattern.substr(cut + 3);
    // Tries every length for the wildcard, the empty one included; <= lets an empty rest match at
    // the end of the text.
    for (size_t from = cut; from <= text.size(); ++from)
        if (LineMatches(rest, text.substr(from))) return true;
    return false;
}

// Backtracks over whole lines as LineMatches does over characters; both lists must be used up
// together.
bool LinesMatch(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& actual, size_t a) {
    if (e == expected.size()) return a == actual.size();
    if (expected[e] == "...") {
        for (size_t skip = a; skip <= actual.size(); ++skip)
            if (LinesMatch(expected, e + 1, actual, skip)) return true;
        return false;
    }
    return a < actual.size() && LineMatches(expected[e], actual[a]) && LinesMatch(expected, e + 1, actual, a + 1);
}

} // namespace

std::vector<ReadmeExample> ReadmeExamples(const std::string& markdown) {
    std::vector<std::string> lines;
    std::istringstream in(markdown);
    for (std::string line; std::getline(in, line);) lines.push_back(TrimEnd(line));
    std::vector<ReadmeExample> examples;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsCommand(lines[i])) continue;
        const size_t indent = Indent(lines[i]);
        ReadmeExample ex;
        ex.line = int(i + 1);
        ex.command = lines[i].substr(indent + 2);
        size_t j = i + 1;
        for (; j < lines.size() && !IsCommand(lines[j]); ++j) {
            // Blank lines may be shallower without ending the block.
            if (!Blank(lines[j]) && Indent(lines[j]) < indent) break;
            ex.expected.push_back(Blank(lines[j]) ? "" : lines[j].substr(indent));
        }
        while (!ex.expected.empty() && ex.expected.back().empty()) ex.expected.pop_back();
        examples.push_back(std::move(ex));
        // The loop's ++i then lands on line j, which may itself be a command.
        i = j - 1;
    }
    return examples;
}

bool MatchesExpected(const std::vector<std::string>& expected, const std::string& actual) {
    std::vector<std::string> lines;
    std::istringstream in(actual);
    for (std::string line; std::getline(in, line);) lines.push_back(TrimEnd(line));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return LinesMatch(expected, 0, lines, 0);
}

} // namespace tstest
