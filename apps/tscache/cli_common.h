#pragma once
// What every tscache subcommand shares: exit codes, opening a cache with its error
// report, JSON helpers and text conversion for the terminal.

#include "apps/tscache/exit_status.h"
#include "cachefile/reader.h"
#include "host/time.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tscache {

// Thrown by a subcommand for bad usage that the option parser cannot see (a sample index
// outside the cache, say); main turns it into exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    bool json = false;
};

// The frame range of the playback object's parameters: a frame past it would be clamped
// silently, so the command line refuses it.
constexpr int kFrameLimit = 9999999;

// A number within [min, max]. CLI::Range lets NaN through (no comparison with it is true);
// this refuses NaN and infinity.
CLI::Validator FiniteRange(double min, double max);
// An existing regular file. A FIFO or a device would block the read that opens it.
extern const CLI::Validator ExistingRegularFile;

// The ticks of a scene frame at ticksPerFrame. UsageError naming the option when the frame
// is not finite, lies outside +-kFrameLimit or has ticks past the 32-bit range.
TimeValue FrameTicks(double frame, TimeValue ticksPerFrame, const std::string& option);

// What lies behind a cache error beyond its code's text: the system's reason, a file that
// is not a regular one or that changed since it was opened; empty when there is nothing.
std::string CacheErrorReason(const TesselTools::tsCacheBase& cache);
// Reports a cache error: the text and its reason in parentheses on stderr and, with --json,
// {"errorCode", "errorText", "errorReason" (when there is one)} on stdout. Returns exit status 1.
int ReportCacheError(const TesselTools::tsCacheBase& cache, bool json);

// Opens a cache; null after reporting the error when it cannot be read.
std::unique_ptr<TesselTools::tsCacheReader> OpenCache(const std::string& path, bool json);

std::string Utf8(std::wstring_view s);
// A float as the shortest decimal that reads back as the same float; null when not finite.
nlohmann::ordered_json JsonFloat(float v);
nlohmann::ordered_json ToJson(const Point3& p);
nlohmann::ordered_json ToJson(const Matrix3& m); // 12 floats, row by row

void PrintJson(const nlohmann::ordered_json& j);

// "A-B" (either may be negative) as two frames, the end not before the start; UsageError otherwise.
std::pair<double, double> ParseFrameRange(const std::string& text);

// "0,3,7": element indices below numElements; UsageError naming option otherwise.
std::vector<int32_t> ParseElementList(const std::string& text, int32_t numElements, const std::string& option);

} // namespace tscache
