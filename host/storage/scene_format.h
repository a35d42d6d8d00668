#pragma once
// The constants of the scene file layout (docs/scene-format.md) and the reference-graph
// check that saving and loading share.

#include "host/storage/storage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scenefile {

inline constexpr uint8_t kMagic[4] = {'T', 'S', 'S', 'C'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 8;

// Top-level chunks, in file order.
inline constexpr USHORT kClassesChunk = 0x0001;
inline constexpr USHORT kObjectTableChunk = 0x0002;
inline constexpr USHORT kObjectsChunk = 0x0003;
inline constexpr USHORT kSceneChunk = 0x0004;
inline constexpr USHORT kEndChunk = 0x00FF;
// Inside kObjectsChunk: one object chunk per table entry, holding its references and data.
inline constexpr USHORT kObjectChunk = 0x0010;
inline constexpr USHORT kRefsChunk = 0x0011;
inline constexpr USHORT kDataChunk = 0x0012;

// The smallest object chunk: its header, a references chunk with its count, a data chunk.
inline constexpr size_t kMinObjectChunkBytes = kChunkHeaderSize + (kChunkHeaderSize + 4) + kChunkHeaderSize;

inline constexpr const wchar_t* kNodeClassName = L"Node";

// targets[i] lists the objects object i references (by index, -1 for an empty slot).
// Fills makersFirst with every object so that each comes before all it references, and
// answers an empty text; or answers what is wrong: a loop, or a chain of references longer
// than maxDepth. Linear in objects and references, without recursion.
std::string OrderReferences(const std::vector<std::vector<int32_t>>& targets, int maxDepth,
                            std::vector<uint32_t>& makersFirst);

} // namespace scenefile
