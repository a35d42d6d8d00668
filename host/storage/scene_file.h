#pragma once
// Scene files (".tss"): the scene of an interface, its nodes and everything they reference,
// saved to disk and loaded back. The byte layout is in docs/scene-format.md.
//
// Saving stores every reference target reachable from the scene's nodes once, in a fixed
// order (the nodes in scene order, then the targets breadth first in slot order), each with
// its class identity and its references by index; each target then writes its own chunks.
// The same scene therefore always gives the same bytes, and saving a loaded scene again
// reproduces the file. Every class must be in the interface's class directory (nodes
// excepted), so that what saves can load. The file is written to a temporary file next to
// the target and renamed over it once complete, so a failed save leaves the old file.
//
// Loading treats the file as untrusted. It reads the whole file (at most kMaxSceneFileSize
// bytes), creates every object through the class directory, lets each read its chunks,
// restores the references by index (an index out of range, a loop, a node held as an
// object or nesting deeper than kMaxReferenceDepth is an error), links the node hierarchy
// (at most kMaxHierarchyDepth deep) and runs the post-load callbacks. Only when all of that
// succeeds does the loaded scene replace the interface's scene and time settings; any
// failure leaves them untouched and answers a message naming the chunk and what was wrong.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class Interface;

inline constexpr uint64_t kMaxSceneFileSize = uint64_t{1} << 30;
inline constexpr int kMaxReferenceDepth = 256;
inline constexpr int kMaxHierarchyDepth = 1000;

struct SceneFileResult {
    bool ok = true;
    std::string message; // what went wrong; empty on success
    explicit operator bool() const { return ok; }
};

// The scene of ip (nodes, what they reference, frame rate, animation range, current time).
SceneFileResult SaveSceneToBytes(Interface& ip, std::vector<uint8_t>& out);
SceneFileResult SaveScene(Interface& ip, const std::filesystem::path& path);

// Replaces ip's scene and time settings with the stored ones, or leaves them as they were.
SceneFileResult LoadSceneFromBytes(Interface& ip, std::span<const uint8_t> data);
SceneFileResult LoadScene(Interface& ip, const std::filesystem::path& path);
