// Opens arbitrary bytes as a cache and touches everything a player would: every sample,
// the deformation keys under each load type, the assembled mesh between samples and the
// memory figures. Any crash, leak or overflow is a finding.

#include "cachefile/reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using TesselTools::tsCacheReader;

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/tscache-fuzz-" + std::to_string(getpid()) + ".tsc";
    }();
    return path;
}

// Every element at the same place on the cache timeline, in samples (fractions between
// samples, before the first and past the last included).
TesselTools::CachePlayState PlayingAt(const tsCacheReader& reader, float samples) {
    TesselTools::CachePlayState state;
    state.elements.resize(size_t(reader.cacheNumNodes()));
    for (auto& e : state.elements) e.position = samples * float(reader.cacheStepSize());
    return state;
}

// Sample positions that land on keys, between them and outside the recorded range.
std::vector<float> Positions(const tsCacheReader& reader) {
    const float last = float(reader.cacheNumSamples() - 1);
    return {-1.0f, 0.0f, 0.5f, last * 0.5f + 0.25f, last, last + 1.5f};
}

void PlayDeformation(tsCacheReader& reader) {
    const TesselTools::DeformIndex* index = reader.deformIndex();
    if (!index) return;
    std::vector<float> out;
    for (int loadType : {0, 1, 2})
        for (float p : Positions(reader)) {
            reader.evaluateDeformation(std::vector<float>(size_t(index->deformElementCount), p), loadType, out);
            if (!reader.isLoaded()) return;
        }
}

void PlayMesh(tsCacheReader& reader) {
    Mesh mesh;
    TesselTools::MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    TesselTools::MeshBuildOptions options;
    for (float p : Positions(reader)) {
        TesselTools::CachePlayState state = PlayingAt(reader, p);
        reader.buildMesh(mesh, assembly, hidden, state, options, false);
        if (!reader.isLoaded()) return;
    }
    TesselTools::CachePlayState boxes = PlayingAt(reader, 0.5f);
    boxes.settings.boxMode = true;
    reader.buildMesh(mesh, assembly, hidden, boxes, options, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    tsCacheReader reader(path);
    if (reader.isLoaded()) {
        uint64_t total = 0, loaded = 0;
        reader.memoryUsage(total, loaded);
        std::vector<Matrix3> transforms;
        for (int s = 0; s < reader.cacheNumSamples() && reader.isLoaded(); ++s) reader.sampleTransforms(transforms, s);
        if (reader.isLoaded()) PlayDeformation(reader);
        if (reader.isLoaded()) PlayMesh(reader);
        reader.reload();
        reader.setKeepFileOpen(false);
        reader.preloadAllSamples();
    }
    return 0;
}
