#pragma once
// A one-line progress bar for long tscache commands:
//
//   [#########           ]  45% Reading Cache
//
// It draws only when its stream is a terminal, so scripts and CI logs that capture stderr
// stay clean. The line is redrawn in place with '\r', at most about ten times a second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tscache {

// The text of one bar line, without '\r' or newline: a 20-cell bar, the percentage
// (rounded down, 0 when total is 0, at most 100) and the label. The label is cut so the
// line fits in maxColumns (no cut when 0).
std::string ProgressLine(std::string_view label, uint64_t done, uint64_t total, size_t maxColumns = 0);

class ProgressBar {
public:
    // Draws on stderr.
    explicit ProgressBar(std::string label);
    // Draws on out, provided it is a terminal; the caller keeps out open.
    ProgressBar(std::string label, std::FILE* out);
    // Ends the line if one was drawn.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Shows done of total, unless the shown percentage is unchanged or the last redraw was
    // under 100 ms ago; reaching 100 % always shows.
    void update(uint64_t done, uint64_t total);
    // Shows the last state reported and ends the line, so later output starts on a line of
    // its own. Nothing is written when nothing was drawn. Later updates are ignored.
    void finish();

    // False when the stream is not a terminal: the bar writes nothing at all.
    bool drawing() const { return out_ != nullptr; }

private:
    void draw(uint64_t done, uint64_t total);

    std::string label_;
    std::FILE* out_ = nullptr;
    size_t columns_ = 0;
    bool drawn_ = false, finished_ = false;
    int shownPercent_ = -1;
    uint64_t done_ = 0, total_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace tscache
