#include "apps/tscache/cli_common.h"

#include "host/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tscache {

int ReportCacheError(const TesselTools::tsCacheBase& cache, bool json) {
    const std::string text = Utf8(cache.errorText());
    std::cerr << "tscache: " << cache.path().string() << ": " << text << '\n';
    if (json) PrintJson({{"errorCode", cache.errorCode()}, {"errorText", text}});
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

void PrintJson(const nlohmann::ordered_json& j) { std::cout << j.dump(2) << '\n'; }

} // namespace tscache
