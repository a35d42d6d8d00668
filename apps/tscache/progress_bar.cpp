/*
 * Shows progress as a single terminal line that is rewritten in place. The constructor decides
 * once whether the stream is a terminal; if not, out_ stays null and update and finish write
 * nothing. update records the counts and redraws only when the percentage changed and the last
 * redraw is old enough, and finish brings the line up to the last recorded counts before ending
 * it.
 */
#include "apps/tscache/progress_bar.h"

#include <algorithm>
#include <cmath>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tscache {

namespace {

constexpr size_t kBarCells = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int Percent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 100;
    // Below 100 by construction; double keeps counts up to 2^53 exact enough for whole percents.
    return static_cast<int>(std::floor(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

bool IsTerminal(std::FILE* f) {
    if (!f) return false;
#if defined(_WIN32)
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

// Width of the terminal, so the line never wraps (a wrapped line cannot be redrawn with '\r').
size_t TerminalColumns(std::FILE* f) {
#if defined(TIOCGWINSZ)
    winsize ws{};
    // A width of 0 must not get through, because ProgressLine takes 0 as no limit.
    if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#else
    (void)f;
#endif
    return 80;
}

} // namespace

std::string ProgressLine(std::string_view label, uint64_t done, uint64_t total, size_t maxColumns) {
    const int percent = Percent(done, total);
    // Each cell stands for 5 %, rounded down: 45 % fills 9 of 20.
    const size_t filled = static_cast<size_t>(percent) * kBarCells / 100;
    std::string line = "[";
    line.append(filled, '#');
    line.append(kBarCells - filled, ' ');
    line += "] ";
    const std::string number = std::to_string(percent);
    // Padding to three digits keeps the label in place; the subtraction cannot wrap because the
    // percentage is at most 100.
    line.append(3 - number.size(), ' ');
    line += number;
    line += "% ";
    // The line is 28 characters long here, so 80 columns leave 80 - 28 - 1 = 51 for the label.
    if (maxColumns > 0) {
        // One column spare: a line that fills the last column makes some terminals wrap.
        const size_t room = maxColumns > line.size() + 1 ? maxColumns - line.size() - 1 : 0;
        label = label.substr(0, std::min(room, label.size()));
    }
    line += label;
    return line;
}

ProgressBar::ProgressBar(std::string label) : ProgressBar(std::move(label), stderr) {}

ProgressBar::ProgressBar(std::string label, std::FILE* out) : label_(std::move(label)) {
    if (IsTerminal(out)) {
        out_ = out;
        columns_ = TerminalColumns(out);
    }
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done, uint64_t total) {
    if (!out_ || finished_) return;
    // Stored before the early returns, so that finish can show a state whose redraw was skipped.
    done_ = done;
    total_ = total;
    const int percent = Percent(done, total);
    if (percent == shownPercent_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && percent != 100 && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(done, total);
}

void ProgressBar::finish() {
    // The destructor calls this again; the flag keeps it from ending the line twice.
    if (finished_) return;
    finished_ = true;
    if (!out_ || !drawn_) return;
    if (Percent(done_, total_) != shownPercent_) draw(done_, total_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressBar::draw(uint64_t done, uint64_t total) {
    // Nothing is erased: label and width stay fixed, so each line is as long as the one it covers.
    const std::string line = '\r' + ProgressLine(label_, done, total, columns_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    shownPercent_ = Percent(done, total);
    drawn_ = true;
}

} // namespace tscache
