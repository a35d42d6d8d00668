#pragma once
// A .gltf or .glb file read into tinygltf's model with the file treated as hostile:
//
// - the scene file must be a regular file of at most kMaxSceneFileBytes;
// - its JSON (the whole .gltf, the JSON chunk of a .glb) may nest arrays and objects at most
//   kMaxJsonDepth deep, checked before any parser sees it (the parser recurses per level);
// - buffer and image URIs are data: URIs or relative file names, %-escapes decoded, that
//   resolve (symlinks followed) inside the scene file's folder to a regular file: of the
//   buffer's byteLength exactly, for an image of at most kMaxImageBytes. A buffer that
//   breaks this fails the load, naming its URI; such an image is left out with a warning
//   (images are not imported). tinygltf reads no other file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tinygltf {
class Model;
}

namespace tsgltf {

inline constexpr size_t kMaxJsonDepth = 512;
inline constexpr uint64_t kMaxSceneFileBytes = uint64_t(1) << 31;
inline constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;

// The deepest nesting of arrays and objects in text, counting stops at limit + 1 (so the
// answer is either the depth or limit + 1). Brackets inside strings, escaped quotes
// included, do not count; the text need not be valid JSON.
size_t JsonDepth(std::string_view text, size_t limit = kMaxJsonDepth);

struct ModelInput {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
};

ModelInput ReadGltfModel(const std::filesystem::path& path, tinygltf::Model& model);

} // namespace tsgltf
