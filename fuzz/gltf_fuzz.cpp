// Imports arbitrary bytes as a glTF scene (.gltf JSON or .glb) and touches what recording
// would: every node's transforms and captured mesh at ticks before, inside and after the
// animation, deforming meshes included. Any crash, leak, overflow or captured mesh whose
// faces point past its vertices is a finding.
//
// The input must not read files of this machine: inputs naming a file (gltf_embedded_only.h)
// are rejected before the import, and the scene is written into a private folder of its own.

#include "apps/gltf/gltf_scene.h"
#include "fuzz/gltf_embedded_only.h"
#include "recording/scene_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A folder of this process alone, under TMPDIR, holding nothing but the input.
const std::filesystem::path& InputPath() {
    static const std::filesystem::path path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tscache-gltf-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern) / "scene";
    }();
    return path;
}

void RemoveInputFolder() {
    std::error_code ec;
    std::filesystem::remove_all(InputPath().parent_path(), ec);
}

TimeValue SecondsToTicks(double seconds) {
    return TimeValue(std::clamp(std::round(seconds * 4800.0), -1e9, 1e9));
}

// A captured mesh must be one the cache writer can store: every face and map face refers
// to a vertex it has.
void CheckMesh(const Mesh& mesh) {
    const size_t verts = mesh.verts.size();
    for (const Face& f : mesh.faces)
        for (DWORD v : f.v)
            if (v >= verts) {
                std::fprintf(stderr, "captured face refers to vertex %u of %zu\n", unsigned(v), verts);
                std::abort();
            }
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.getNumMaps(); ++ch) {
        const MeshMap& map = mesh.Map(ch);
        if (!map.IsUsed()) continue;
        for (const TVFace& f : map.tf)
            for (DWORD v : f.t)
                if (v >= map.tv.size()) {
                    std::fprintf(stderr, "captured map face of channel %d refers to vertex %u of %zu\n", ch,
                                 unsigned(v), map.tv.size());
                    std::abort();
                }
    }
}

// What one input may cost after the import: parent links walked by the transform queries,
// and vertices captured. A small file can legally describe a deep chain with many leaves,
// or a large zero-filled mesh shared by many nodes; recording such a scene is slow in
// proportion to what it describes (and the record limits refuse the large ones), so the
// fuzzer samples part of it instead of timing out on it.
constexpr size_t kMaxParentSteps = size_t(1) << 20;
constexpr size_t kMaxCapturedVerts = size_t(1) << 22;

size_t Depth(INode* node) {
    size_t depth = 0;
    for (INode* p = node->GetParentNode(); p && depth <= kMaxParentSteps; p = p->GetParentNode()) ++depth;
    return depth;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InputPath();
    std::atexit(RemoveInputFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!tsfuzz::OnlyEmbeddedData(data, size)) return -1; // not kept in the corpus
    {
        std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out) return 0;
    }
    Scene scene;
    const tsgltf::LoadResult result = tsgltf::LoadGltfScene(InputPath(), scene);
    if (!result.ok) return 0;
    const TimeValue start = SecondsToTicks(result.animationStart), end = SecondsToTicks(result.animationEnd);
    size_t steps = 0, captured = 0;
    for (TimeValue t : {TimeValue(-480), TimeValue(0), start, TimeValue(start / 2 + end / 2), end, TimeValue(end + 160)})
        for (INode* node : scene.Nodes()) {
            steps += 2 * (Depth(node) + 1);
            if (steps > kMaxParentSteps || captured > kMaxCapturedVerts) return 0;
            (void)node->GetNodeTM(t);
            (void)node->GetObjTMAfterWSM(t);
            if (const std::unique_ptr<Mesh> mesh = TesselTools::CaptureNodeMesh(node, t)) {
                CheckMesh(*mesh);
                captured += mesh->verts.size();
            }
        }
    return 0;
}
