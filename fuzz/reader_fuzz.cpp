// Opens arbitrary bytes as a cache and touches everything a player would: every sample,
// the deformation index and the memory figures. Any crash, leak or overflow is a finding.

#include "cachefile/reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/tscache-fuzz-" + std::to_string(getpid()) + ".tsc";
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    TesselTools::tsCacheReader reader(path);
    if (reader.isLoaded()) {
        uint64_t total = 0, loaded = 0;
        reader.memoryUsage(total, loaded);
        std::vector<Matrix3> transforms;
        for (int s = 0; s < reader.cacheNumSamples() && reader.isLoaded(); ++s) reader.sampleTransforms(transforms, s);
        reader.reload();
        reader.setKeepFileOpen(false);
        reader.preloadAllSamples();
    }
    return 0;
}
