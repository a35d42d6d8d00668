#pragma once
// Whether a glTF input names a file to read. tinygltf loads a buffer or image whose uri is
// not a data URI from the scene's folder and from the working directory, percent-decoded
// and joined as given, so ".." climbs out of both: a fuzzer must not import such inputs.

#include <cstddef>
#include <cstdint>

namespace tsfuzz {

// True when the input (.gltf JSON, or a .glb) is JSON that tinygltf would parse and every
// "uri" string in it, at any depth, is a data URI or empty (which tinygltf never opens).
bool OnlyEmbeddedData(const uint8_t* data, size_t size);

} // namespace tsfuzz
