#pragma once
// The fixed numbers of the .tsc layout and little-endian field access.
//
// File: a 256-byte header area (46 header bytes, 54 in version 3), the element table at
// 256, the base meshes, the map channels, S blocks of N 49-byte transform records and,
// in version 3, the deformation section.

#include <bit>
#include <cstdint>
#include <cstring>

namespace TesselTools::format {

static_assert(std::endian::native == std::endian::little,
              "sample blocks are kept as raw little-endian records; a big-endian port must decode them");

inline constexpr char kMagic[7] = {'T', 'S', 'C', 'A', 'C', 'H', 'E'};
inline constexpr int kHeaderSize = 46;
inline constexpr int kHeaderSizeV3 = 54;
inline constexpr int kHeaderArea = 256;
inline constexpr int kNodeTableOffset = 256;
inline constexpr int kRecordSize = 49;      // 12 floats and the visible byte
inline constexpr int kFaceRecordV1 = 32;    // 20 bytes of face, 3 reserved floats
inline constexpr int kFaceRecordV2 = 56;    // 20 bytes of face, 3 corner normals
inline constexpr int kDeformHeaderSize = 16; // R, K, V, D
inline constexpr int kMinChannel = -2;
inline constexpr int kMaxChannel = 99;
inline constexpr int kNoChannel = -99;

// The bytes an element takes in the element table, the base mesh section and, per channel,
// the map channel section; the writer lays its files out with these, and recording
// counts a file's size with them before it starts.
constexpr uint64_t ElementEntryBytes(uint64_t nameBytes, uint64_t numChannels, int version) {
    return 4 + nameBytes + 24 + 12 + 8 * numChannels + (version >= 2 ? 1 : 0);
}
constexpr uint64_t BaseMeshBytes(uint64_t numVerts, uint64_t numFaces, int version) {
    return numVerts * 12 + numFaces * uint64_t(version == 1 ? kFaceRecordV1 : kFaceRecordV2);
}
constexpr uint64_t ChannelBytes(uint64_t numMapVerts, uint64_t numFaces) { return (numMapVerts + numFaces) * 12; }

// Header field offsets.
inline constexpr int kOffVersion = 7;
inline constexpr int kOffReserved = 8;
inline constexpr int kOffStart = 9;
inline constexpr int kOffEnd = 13;
inline constexpr int kOffStep = 17;
inline constexpr int kOffFrameRate = 21;
inline constexpr int kOffNumNodes = 25;
inline constexpr int kOffNumSamples = 29;
inline constexpr int kOffSampleBlockSize = 33;
inline constexpr int kOffNodeTableOffset = 37;
inline constexpr int kOffTransformDataOffset = 41;
inline constexpr int kOffHasVisibility = 45;
inline constexpr int kOffDeformCopy = 46;
inline constexpr int kOffDeform = 50;

// Unaligned little-endian field access (the static_assert above pins the byte order).
template <class T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int32_t LoadI32(const uint8_t* p) { return Load<int32_t>(p); }
inline uint32_t LoadU32(const uint8_t* p) { return Load<uint32_t>(p); }
inline uint16_t LoadU16(const uint8_t* p) { return Load<uint16_t>(p); }
inline float LoadF32(const uint8_t* p) { return Load<float>(p); }
inline void StoreI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreF32(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// The 46 header bytes, decoded.
struct Header {
    uint8_t magic[7] = {};
    uint8_t version = 0;
    uint8_t reserved = 0;
    int32_t start = 0, end = 0, step = 0, frameRate = 0, numNodes = 0, numSamples = 0, sampleBlockSize = 0,
            nodeTableOffset = 0, transformDataOffset = 0;
    uint8_t hasVisibility = 0;

    static Header Decode(const uint8_t* b);
    void Encode(uint8_t* b) const;
};

inline Header Header::Decode(const uint8_t* b) {
    Header h;
    std::memcpy(h.magic, b, 7);
    h.version = b[kOffVersion];
    h.reserved = b[kOffReserved];
    h.start = LoadI32(b + kOffStart);
    h.end = LoadI32(b + kOffEnd);
    h.step = LoadI32(b + kOffStep);
    h.frameRate = LoadI32(b + kOffFrameRate);
    h.numNodes = LoadI32(b + kOffNumNodes);
    h.numSamples = LoadI32(b + kOffNumSamples);
    h.sampleBlockSize = LoadI32(b + kOffSampleBlockSize);
    h.nodeTableOffset = LoadI32(b + kOffNodeTableOffset);
    h.transformDataOffset = LoadI32(b + kOffTransformDataOffset);
    h.hasVisibility = b[kOffHasVisibility];
    return h;
}

inline void Header::Encode(uint8_t* b) const {
    std::memcpy(b, magic, 7);
    b[kOffVersion] = version;
    b[kOffReserved] = reserved;
    StoreI32(b + kOffStart, start);
    StoreI32(b + kOffEnd, end);
    StoreI32(b + kOffStep, step);
    StoreI32(b + kOffFrameRate, frameRate);
    StoreI32(b + kOffNumNodes, numNodes);
    StoreI32(b + kOffNumSamples, numSamples);
    StoreI32(b + kOffSampleBlockSize, sampleBlockSize);
    StoreI32(b + kOffNodeTableOffset, nodeTableOffset);
    StoreI32(b + kOffTransformDataOffset, transformDataOffset);
    b[kOffHasVisibility] = hasVisibility;
}

} // namespace TesselTools::format
