#include "apps/tscache/cli_common.h"

#include "host/text.h"

#include <cstdio>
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

nlohmann::json ToJson(const Point3& p) { return nlohmann::json::array({p.x, p.y, p.z}); }

nlohmann::json ToJson(const Matrix3& m) {
    nlohmann::json a = nlohmann::json::array();
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) a.push_back(m[row][k]);
    return a;
}

void PrintJson(const nlohmann::json& j) { std::cout << j.dump(2) << '\n'; }

} // namespace tscache
