/*
 * Checks the text a user typed and reports caches and values back to the terminal. Option values
 * pass through validators that return a message, while the frame and element parsers throw
 * UsageError with the option's name in it. Cache failures take another path: OpenCache reports
 * through ReportCacheError and returns null. Messages go to stderr and JSON to stdout, so that
 * output can be piped, and floats pass through JsonFloat to stay short and valid.
 */
#include "apps/tscache/cli_common.h"

#include "host/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>

namespace tscache {

namespace {
// The shortest text that reads back as v ("nan" and "inf" included).
std::string NumberText(double v) {
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308.
    // to_chars writes no terminating zero, so the returned pointer marks the end.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
} // namespace

// The lambda holds its own copies of the bounds and the range text, because the validator outlives
// this call.
CLI::Validator FiniteRange(double min, double max) {
    const std::string range = NumberText(min) + " to " + NumberText(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so 12x ends early and is refused.
            // It does accept nan and inf, and turns 1e999 into infinity, which is why the finite
            // test follows.
            if (text.empty() || end != text.c_str() + text.size()) return "not a number: " + text;
            if (!std::isfinite(v)) return "not a finite number: " + text;
            if (v < min || v > max) return "value " + text + " not in range " + range;
            return "";
        },
        "NUMBER in " + range);
}

const CLI::Validator ExistingRegularFile(
    [](std::string& path) -> std::string {
        std::error_code ec;
        // Asks for the type without opening the file, and follows symbolic links. With an error
        // code given, a failed query does not throw but counts as a missing file.
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status)) return "File does not exist: " + path;
        if (!std::filesystem::is_regular_file(status)) return "not a regular file: " + path;
        return "";
    },
    "FILE");

TimeValue FrameTicks(double frame, TimeValue ticksPerFrame, const std::string& option) {
    const std::string text = NumberText(frame);
    // The finite test is needed on its own, since NaN compares false with the limit.
    if (!std::isfinite(frame) || std::abs(frame) > kFrameLimit)
        throw UsageError(option + " " + text + ": frames run from -" + std::to_string(kFrameLimit) + " to " +
                         std::to_string(kFrameLimit));
    // Rounded to the nearest tick: at 160 ticks per frame, frame 12.5 gives 2000. A frame within
    // the limit can still be too far: 9999999 at 320 ticks is about 3.2 billion, past 32 bits. The
    // test must precede the cast, which is undefined for a double out of range.
    const double ticks = std::round(frame * double(ticksPerFrame));
    if (ticks < double(std::numeric_limits<TimeValue>::min()) || ticks > double(std::numeric_limits<TimeValue>::max()))
        throw UsageError(option + " " + text + ": past the last tick of a scene at " +
                         std::to_string(TIME_TICKSPERSEC / ticksPerFrame) + " fps");
    return TimeValue(ticks);
}

std::string CacheErrorReason(const TesselTools::tsCacheBase& cache) {
    using TesselTools::tsCacheBase;
    switch (cache.fault()) {
    case tsCacheBase::kFaultChanged: return "the file changed since it was opened";
    case tsCacheBase::kFaultNotRegular: return "not a regular file";
    // A system fault with error number 0 has nothing to add, so the reason stays empty.
    case tsCacheBase::kFaultSystem: return cache.systemError() ? std::strerror(cache.systemError()) : "";
    case tsCacheBase::kFaultNone: break;
    }
    return "";
}

int ReportCacheError(const TesselTools::tsCacheBase& cache, bool json) {
    const std::string text = Utf8(cache.errorText()), reason = CacheErrorReason(cache);
    std::cerr << "tscache: " << cache.path().string() << ": " << text;
    if (!reason.empty()) std::cerr << " (" << reason << ')';
    std::cerr << '\n';
    if (json) {
        nlohmann::ordered_json j = {{"errorCode", cache.errorCode()}, {"errorText", text}};
        // The key is left out when there is no reason, so readers of the JSON must not count on
        // it.
        if (!reason.empty()) j["errorReason"] = reason;
        PrintJson(j);
    }
    return kExitCacheError;
}

std::unique_ptr<TesselTools::tsCacheReader> OpenCache(const std::string& path, bool json) {
    auto reader = std::make_unique<TesselTools::tsCacheReader>(path);
    if (!reader->isLoaded()) {
        // The exit status is dropped here; a caller that gets null has to return kExitCacheError
        // itself.
        ReportCacheError(*reader, json);
        return nullptr;
    }
    return reader;
}

std::string Utf8(std::wstring_view s) { return ToUTF8(s); }

nlohmann::ordered_json JsonFloat(float v) {
    if (!std::isfinite(v)) return nullptr; // JSON has no NaN or infinity
    // The shortest text that reads back as the same float, so 0.1f prints as 0.1.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    // Widening 0.1f directly would print 0.10000000149011612; reading the text 0.1 back as a
    // double avoids those digits.
    return std::strtod(std::string(buf, end).c_str(), nullptr);
}

nlohmann::ordered_json ToJson(const Point3& p) { return nlohmann::ordered_json::array({JsonFloat(p.x), JsonFloat(p.y), JsonFloat(p.z)}); }

nlohmann::ordered_json ToJson(const Matrix3& m) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) a.push_back(JsonFloat(m[row][k]));
    return a;
}

// Strings that are not UTF-8 (a file name of other bytes, say) print with U+FFFD in
// place of the bad bytes instead of failing the command.
void PrintJson(const nlohmann::ordered_json& j) {
    std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// Takes the first '-' that follows a digit as the separator. In "-5--2" the leading sign is passed
// over and the split falls after the 5, giving -5 and -2; in "1e-3-5" the first '-' follows an e
// and is passed over too.
std::pair<double, double> ParseFrameRange(const std::string& text) {
    // "A-B", where either number may be negative: split at the '-' that follows a digit.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
            try {
                size_t used = 0;
                const double a = std::stod(text.substr(0, i), &used);
                // stod stops at the first character it cannot use, so leftovers on either side
                // mean malformed text. The break leaves the loop for the general message at the
                // end.
                if (used != i) break;
                const std::string rest = text.substr(i + 1);
                const double b = std::stod(rest, &used);
                if (used != rest.size()) break;
                if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kFrameLimit || std::abs(b) > kFrameLimit)
                    throw UsageError("--frames " + text + ": frames run from -" + std::to_string(kFrameLimit) +
                                     " to " + std::to_string(kFrameLimit));
                if (b < a) throw UsageError("--frames " + text + ": the end comes before the start");
                return {a, b};
            } catch (const std::logic_error&) {
                break;
            }
        }
    }
    throw UsageError("--frames expects A-B, for example 0-100, got '" + text + "'");
}

// Order and duplicates are kept as typed.
std::vector<int32_t> ParseElementList(const std::string& text, int32_t numElements, const std::string& option) {
    std::vector<int32_t> out;
    size_t at = 0;
    // The test is <= so that a trailing comma yields one last empty item and is refused: "0,3,"
    // ends with at equal to the size, 4. For "0,3" at moves to 4, past the size 3, and the loop
    // ends. Empty text is refused in the same way.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        size_t used = 0;
        long value = -1;
        try {
            value = std::stol(item, &used);
        } catch (const std::logic_error&) {
            used = 0;
        }
        if (item.empty() || used != item.size() || value < 0)
            throw UsageError(option + " expects element indices like 0,3,7, got '" + text + "'");
        if (value >= numElements)
            throw UsageError(option + " " + item + ": the cache has " + std::to_string(numElements) + " elements");
        // The cast cannot lose digits, as value lies between 0 and numElements, itself an int32_t.
        out.push_back(int32_t(value));
        at = comma + 1;
    }
    return out;
}

} // namespace tscache
