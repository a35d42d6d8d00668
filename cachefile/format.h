#pragma once
// The .tsc layout: its fixed numbers and every record with its encode and decode. The
// reader, the writer and the deformation section code lay bytes out only through these.
//
// File: a 256-byte header area (46 header bytes, 54 in version 3), the element table at
// 256, the base meshes (per element its vertices, then its face records), the map channels
// (per channel, per element listing it: map vertices, then one map face per face), S blocks
// of N transform records and, in version 3, the deformation section.
//
// Every value is little-endian and records are packed. Decoders take a pointer to as many
// bytes as the record's size says; callers check that the file holds them first.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace TesselTools::format {

static_assert(std::endian::native == std::endian::little,
              "records are copied as little-endian bytes; a big-endian port must swap them");

inline constexpr char kMagic[7] = {'T', 'S', 'C', 'A', 'C', 'H', 'E'};
inline constexpr int kHeaderSize = 46;
inline constexpr int kHeaderSizeV3 = 54;
inline constexpr int kHeaderArea = 256;
inline constexpr int kNodeTableOffset = 256;
inline constexpr int kPointBytes = 12; // a vertex or map vertex: 3 f32
inline constexpr int kMinChannel = -2;
inline constexpr int kMaxChannel = 99;
inline constexpr int kNoChannel = -99;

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

// Header --------------------------------------------------------------------------------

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

// Version 3 adds the deformation section's offset to the header, twice. Raising a file to
// version 3 changes byte 7 and bytes 46 to 53 of it, nothing else.
struct Version3Header {
    int32_t deformDataOffset = 0;

    // b holds kHeaderSizeV3 bytes.
    static Version3Header Decode(const uint8_t* b) { return {LoadI32(b + kOffDeform)}; }
    // Into a header image of kHeaderSizeV3 bytes: the version byte and both offsets.
    void Encode(uint8_t* b) const {
        b[kOffVersion] = 3;
        StoreI32(b + kOffDeformCopy, deformDataOffset);
        StoreI32(b + kOffDeform, deformDataOffset);
    }
};

// Element table entry -------------------------------------------------------------------

struct ChannelPair {
    int32_t channel = 0;
    int32_t numMapVerts = 0;
};

// One element of the table: i32 nameLength, the name, boundsMin and boundsMax (3 f32
// each), i32 numVerts, numFaces and numChannels, numChannels channel pairs (i32 channel,
// i32 numMapVerts) and, in versions 2 and 3, the u8 hasSpecifiedNormals.
//
// Its length follows from its own fields, so a reader takes it in three steps: the name
// length (4 bytes), the head up to numChannels (HeadBytes), then the whole (Bytes).
struct ElementEntry {
    std::string_view name; // 8-bit text; decoded, it points into the entry's bytes
    float boundsMin[3] = {}, boundsMax[3] = {};
    int32_t numVerts = 0, numFaces = 0;
    int32_t numChannels = 0;               // decoded; Encode writes channels.size()
    std::span<const ChannelPair> channels; // decoded, into the caller's storage
    uint8_t hasSpecifiedNormals = 0;       // versions 2 and 3

    static constexpr uint64_t HeadBytes(uint64_t nameBytes) { return 4 + nameBytes + 36; }
    static constexpr uint64_t Bytes(uint64_t nameBytes, uint64_t numChannels, int version) {
        return HeadBytes(nameBytes) + 8 * numChannels + (version >= 2 ? 1 : 0);
    }
    static int32_t DecodeNameLength(const uint8_t* b) { return LoadI32(b); }
    // From HeadBytes(name length) bytes: name, bounds and the three counts; no channels.
    static ElementEntry DecodeHead(const uint8_t* b);
    // From Bytes(...) bytes at the entry's start, once decoded by DecodeHead: the channel
    // pairs, into storage, and the normals flag.
    void DecodeTail(const uint8_t* b, int version, std::vector<ChannelPair>& storage);
    // Bytes(name.size(), channels.size(), version) bytes.
    void Encode(uint8_t* b, int version) const;
};

// Base mesh and map channel records -----------------------------------------------------

// One face of a base mesh: u16 material ID, u32 smoothing groups, u8 edge visibility
// (bits 0 to 2), u8 selected, 3 u32 corner vertices, then 3 reserved f32 (version 1) or
// the 3 corner normals, 9 f32 (versions 2 and 3).
struct FaceRecord {
    uint16_t matID = 0;
    uint32_t smGroup = 0;
    uint8_t edges = 0;
    uint8_t selected = 0;
    uint32_t v[3] = {};

    static constexpr int Bytes(int version) { return version == 1 ? 32 : 56; }
    static constexpr int kOffNormals = 20;
    // The face without its normals: a reader takes those only where they are used.
    static FaceRecord Decode(const uint8_t* b) {
        FaceRecord f;
        f.matID = LoadU16(b);
        f.smGroup = LoadU32(b + 2);
        f.edges = b[6];
        f.selected = b[7];
        std::memcpy(f.v, b + 8, sizeof f.v);
        return f;
    }
    // The normal of corner k, x, y and z (versions 2 and 3).
    static void DecodeNormal(const uint8_t* b, int k, float n[3]) {
        std::memcpy(n, b + kOffNormals + 12 * k, 12);
    }
    // normals: the corners' 9 floats for versions 2 and 3, or null for zeros. Version 1 has
    // 3 reserved floats there, written as zero.
    void Encode(uint8_t* b, int version, const float* normals = nullptr) const {
        StoreU16(b, matID);
        StoreU32(b + 2, smGroup);
        b[6] = edges;
        b[7] = selected;
        for (int k = 0; k < 3; ++k)
            StoreU32(b + 8 + 4 * k, v[k]);
        const size_t tail = size_t(Bytes(version) - kOffNormals);
        if (normals && version >= 2)
            std::memcpy(b + kOffNormals, normals, tail);
        else
            std::memset(b + kOffNormals, 0, tail);
    }
};

// One map face: 3 u32 map vertex indices, relative to the element's map vertices.
struct MapFace {
    uint32_t t[3] = {};

    static constexpr int kBytes = 12;
    static MapFace Decode(const uint8_t* b) {
        MapFace f;
        for (int k = 0; k < 3; ++k)
            f.t[k] = LoadU32(b + 4 * k);
        return f;
    }
    void Encode(uint8_t* b) const {
        for (int k = 0; k < 3; ++k)
            StoreU32(b + 4 * k, t[k]);
    }
};

// The bytes an element takes in the base mesh section and, per channel, in the map channel
// section; the writer lays its files out with these, and recording counts a file's size
// with them before it starts.
constexpr uint64_t BaseMeshBytes(uint64_t numVerts, uint64_t numFaces, int version) {
    return numVerts * kPointBytes + numFaces * uint64_t(FaceRecord::Bytes(version));
}
constexpr uint64_t ChannelBytes(uint64_t numMapVerts, uint64_t numFaces) {
    return numMapVerts * kPointBytes + numFaces * MapFace::kBytes;
}

// Transform record ----------------------------------------------------------------------

// An element at one sample: its transform as four rows of three f32 (x, y, z axes and the
// translation; a point maps to p * M), then the u8 visible.
struct TransformRecord {
    float rows[4][3] = {};
    uint8_t visible = 0;

    static constexpr int kBytes = 49;
    static constexpr int kOffVisible = 48;
    static TransformRecord Decode(const uint8_t* b) {
        TransformRecord r;
        std::memcpy(r.rows, b, 48);
        r.visible = b[kOffVisible];
        return r;
    }
    static bool DecodeVisible(const uint8_t* b) { return b[kOffVisible] != 0; }
    void Encode(uint8_t* b) const {
        std::memcpy(b, rows, 48);
        b[kOffVisible] = visible;
    }
};

// Deformation section -------------------------------------------------------------------

// The head of the version-3 deformation section: i32 recordCount (R), keyCount (K),
// vertexCount (V) and deformElementCount (D). D i32 element vertex counts follow, then K
// i32 key samples, then K keys of V positions (3 f32 each).
struct DeformSectionHeader {
    int32_t recordCount = 0, keyCount = 0, vertexCount = 0, deformElementCount = 0;

    static constexpr int kBytes = 16;
    static DeformSectionHeader Decode(const uint8_t* b) {
        return {LoadI32(b), LoadI32(b + 4), LoadI32(b + 8), LoadI32(b + 12)};
    }
    void Encode(uint8_t* b) const {
        StoreI32(b, recordCount);
        StoreI32(b + 4, keyCount);
        StoreI32(b + 8, vertexCount);
        StoreI32(b + 12, deformElementCount);
    }

    // Offsets from the section's start. The key offsets are exact in 64 bits only for
    // counts the file can hold: a reader checks K * V * 12 against the file first.
    int64_t keySamplesOffset() const { return kBytes + 4 * int64_t(deformElementCount); }
    int64_t keysOffset() const { return keySamplesOffset() + 4 * int64_t(keyCount); }
    int64_t keyBytes() const { return int64_t(vertexCount) * kPointBytes; }
    int64_t keyOffset(int64_t k) const { return keysOffset() + k * keyBytes(); }
    int64_t sectionBytes() const { return keyOffset(keyCount); }
};

// Definitions ---------------------------------------------------------------------------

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

inline ElementEntry ElementEntry::DecodeHead(const uint8_t* b) {
    ElementEntry e;
    const int32_t nameLength = LoadI32(b);
    e.name = {reinterpret_cast<const char*>(b + 4), size_t(nameLength)};
    const uint8_t* p = b + 4 + nameLength;
    std::memcpy(e.boundsMin, p, 12);
    std::memcpy(e.boundsMax, p + 12, 12);
    e.numVerts = LoadI32(p + 24);
    e.numFaces = LoadI32(p + 28);
    e.numChannels = LoadI32(p + 32);
    return e;
}

inline void ElementEntry::DecodeTail(const uint8_t* b, int version, std::vector<ChannelPair>& storage) {
    const uint8_t* p = b + HeadBytes(name.size());
    storage.resize(size_t(numChannels));
    for (ChannelPair& c : storage) {
        c = {LoadI32(p), LoadI32(p + 4)};
        p += 8;
    }
    channels = storage;
    hasSpecifiedNormals = version >= 2 ? *p : 0;
}

inline void ElementEntry::Encode(uint8_t* b, int version) const {
    StoreI32(b, int32_t(name.size()));
    if (!name.empty()) std::memcpy(b + 4, name.data(), name.size());
    uint8_t* p = b + 4 + name.size();
    std::memcpy(p, boundsMin, 12);
    std::memcpy(p + 12, boundsMax, 12);
    StoreI32(p + 24, numVerts);
    StoreI32(p + 28, numFaces);
    StoreI32(p + 32, int32_t(channels.size()));
    p += 36;
    for (const ChannelPair& c : channels) {
        StoreI32(p, c.channel);
        StoreI32(p + 4, c.numMapVerts);
        p += 8;
    }
    if (version >= 2) *p = hasSpecifiedNormals;
}

} // namespace TesselTools::format
