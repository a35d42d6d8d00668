#include "apps/tscache/cli_common.h"

#include "host/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tscache {

std::string CacheErrorReason(const TesselTools::tsCacheBase& cache) {
    using TesselTools::tsCacheBase;
    switch (cache.fault()) {
    case tsCacheBase::kFaultChanged: return "the file changed since it was opened";
    case tsCacheBase::kFaultNotRegular: return "not a regular file";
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
        if (!reason.empty()) j["errorReason"] = reason;
        PrintJson(j);
    }
    return kExitCacheError;
}

std::unique_ptr<TesselTools::tsCacheReader> OpenCache(const std::string& path, bool json) {
    auto reader = std::make_unique<TesselTools::tsCacheReader>(path);
    if (!reader->isLoaded()) {
        ReportCacheError(*reader, json);
        return nullptr;
    }
    return reader;
}

std::string Utf8(const std::wstring& s) { return ToUTF8(s); }

nlohmann::ordered_json JsonFloat(float v) {
    if (!std::isfinite(v)) return nullptr; // JSON has no NaN or infinity
    // The shortest text that reads back as the same float, so 0.1f prints as 0.1.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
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

} // namespace tscache
