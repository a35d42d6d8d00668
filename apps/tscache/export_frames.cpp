/*
 * Turns the text of --frames into a first frame, a step and a count, and builds the file name for
 * a frame. ParseExportFrames picks the number of decimals, and FramePath has to be given that same
 * number for distinct frames to get distinct names.
 */
#include "apps/tscache/export_frames.h"

#include "apps/tscache/cli_common.h"

#include <cmath>
#include <optional>

namespace tscache {

namespace {

std::optional<double> Number(const std::string& text) {
    try {
        size_t used = 0;
        // stod stops at the first character it can't use, so "12abc" reports 2 characters used out
        // of 5 and is turned down.
        const double v = std::stod(text, &used);
        if (used == text.size()) return v;
    } catch (const std::logic_error&) {
    }
    return std::nullopt;
}

// "A-B" split at the '-' that follows a digit, or "A" alone.
std::optional<std::pair<double, double>> SplitRange(const std::string& text) {
    if (const auto single = Number(text)) return std::pair{*single, *single};
    for (size_t i = 1; i < text.size(); ++i) {
        // Asking for a digit before the '-' keeps a sign or an exponent from being taken for the
        // separator: "-5--2" splits at index 2 into -5 and -2.
        if (text[i] != '-' || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) continue;
        const auto a = Number(text.substr(0, i)), b = Number(text.substr(i + 1));
        if (a && b) return std::pair{*a, *b};
    }
    return std::nullopt;
}

bool Whole(double v) { return std::abs(v - std::round(v)) <= 1e-6 * std::max(1.0, std::abs(v)); }

// The fewest decimals (up to 3) that name every frame exactly. Steps are at least 0.001
// frames, so even where 3 decimals round, two frames never round to the same name.
int FrameDecimals(double first, double step) {
    // For first 0 and step 0.25 the scales 1 and 10 leave 0.25 and 2.5, and 100 gives 25, so the
    // result is 2.
    double scale = 1;
    for (int d = 0; d < 3; ++d, scale *= 10)
        if (Whole(first * scale) && Whole(step * scale)) return d;
    return 3;
}

} // namespace

ExportFrames ParseExportFrames(const std::string& text, double step) {
    const auto range = SplitRange(text);
    if (!range) throw UsageError("--frames expects A-B or one frame A, for example 0-100 or 12, got '" + text + "'");
    const auto [a, b] = *range;
    if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kFrameLimit || std::abs(b) > kFrameLimit)
        throw UsageError("--frames " + text + ": frames run from -" + std::to_string(kFrameLimit) + " to " +
                         std::to_string(kFrameLimit));
    if (b < a) throw UsageError("--frames " + text + ": the end comes before the start");
    // step has to be above zero. The small addition makes up for rounding: 0-0.3 at step 0.1
    // divides to just under 3, which floor alone would take down to 2 and lose the last frame.
    const double steps = std::floor((b - a) / step + 1e-9);
    if (steps >= kFrameLimit)
        throw UsageError("--frames " + text + " gives more than " + std::to_string(kFrameLimit) + " frames");
    ExportFrames frames;
    frames.first = a;
    // This is the end as typed, which the steps need not reach: 0-10 at step 3 has a count of 4
    // and its final frame is 9.
    frames.last = b;
    frames.step = step;
    frames.count = long(steps) + 1;
    // A single frame is not stepped from, so only its own decimals count.
    frames.decimals = frames.count > 1 ? FrameDecimals(a, step) : FrameDecimals(a, 1);
    return frames;
}

std::filesystem::path FramePath(const std::filesystem::path& out, double frame, int decimals) {
    long long scale = 1;
    for (int d = 0; d < decimals; ++d) scale *= 10;
    // Rounding the scaled number as a whole lets a carry reach the digits before the point: 1.96
    // at one decimal becomes 20 and then "0002.0".
    const long long scaled = std::llround(std::abs(frame) * double(scale));
    std::string digits = std::to_string(scaled / scale);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    if (decimals > 0) {
        std::string fraction = std::to_string(scaled % scale);
        fraction.insert(0, size_t(decimals) - fraction.size(), '0');
        digits += '.' + fraction;
    }
    // A negative frame that rounds to zero loses its sign, so no name reads "-0000".
    const std::string sign = frame < 0 && scaled != 0 ? "-" : "";
    std::filesystem::path name = out.stem();
    name += "_" + sign + digits;
    name += out.extension();
    return out.parent_path() / name;
}

} // namespace tscache
