#pragma once
// Lays out cache files byte by byte from a small description, so tests can make valid,
// truncated and malformed files without the product's writer. Everything the reader
// must reject can be produced through the header overrides or by editing bytes().

#include "host/math/point3.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsfixture {

struct Face {
    uint16_t matID = 0;
    uint32_t smGroup = 1;
    uint8_t edgeVis = 7;
    uint8_t selected = 0;
    std::array<uint32_t, 3> v{0, 0, 0};
    std::array<Point3, 3> normals{}; // stored in versions 2 and 3 only
};

struct Channel {
    int32_t channel = 1;
    std::vector<Point3> verts;
    std::vector<std::array<uint32_t, 3>> faces; // one per element face
};

struct Element {
    std::string name; // stored as given (8-bit)
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<Channel> channels; // written in the order given; keep them ascending for valid files
    uint8_t hasSpecifiedNormals = 0;
    // Bounds default to the box around verts (all zero when there are none).
    std::optional<std::array<Point3, 2>> bounds;
};

// One transform record: four rows of three, then the visible byte.
struct Record {
    std::array<float, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    uint8_t visible = 1;
};

struct Deformation {
    int32_t recordCount = 0;
    std::vector<int32_t> elementVertexCounts; // D entries
    std::vector<int32_t> keySamples;          // K entries
    std::vector<std::vector<Point3>> keys;    // K keys of V positions each
};

// Values written in place of the computed header fields, to build malformed files.
// magic fills the first 7 bytes (cut or zero-padded to 7); deformDataOffset fills both
// copies at 46 and 50, in versions 1 and 2 too.
struct HeaderOverrides {
    std::optional<std::string> magic; // first 7 bytes
    std::optional<uint8_t> version, reserved, hasVisibility;
    std::optional<int32_t> start, end, stepSize, frameRate, numNodes, numSamples, sampleBlockSize,
        nodeTableOffset, transformDataOffset, deformDataOffset;
};

// Byte offsets of the sections of the laid-out file.
struct Layout {
    size_t elementTable = 256;
    std::vector<size_t> elementEntries; // start of each element table entry
    size_t baseMesh = 0;
    size_t mapSection = 0;
    size_t transform = 0;
    size_t deform = 0; // == end for versions 1 and 2
    size_t end = 0;
};

// The header is computed from this description; HeaderOverrides change only header bytes,
// never where the sections really are.
struct CacheFixture {
    int version = 2; // 1, 2 or 3; 3 writes the deformation section (empty when deform is unset)
    int32_t start = 0;
    int32_t step = 160;
    int32_t frameRate = 30;
    std::vector<Element> elements;
    std::vector<std::vector<Record>> samples; // samples[s][n]; cacheEnd = start + (S - 1) * step
    std::optional<Deformation> deform;
    HeaderOverrides header;

    std::vector<uint8_t> bytes() const;
    Layout layout() const;
    // Writes bytes() to path, creating or truncating the file.
    void writeTo(const std::filesystem::path& path) const;
};

// A unit cube (8 vertices, 12 faces) with material IDs 0..5 by side, smoothing by side,
// alternate faces selected, a texture channel 1 of 8 map vertices, and explicit normals
// (the face normals) when withNormals is set.
// Vertex i is offset + (bit 0, bit 1, bit 2 of i); map vertex i is the same without offset.
// Sides in material order: -z, +z, -y, +x, +y, -x, each as two faces wound counter-clockwise
// seen from outside, sharing a hidden diagonal (edge visibility 3); odd faces are selected.
Element CubeElement(std::string name, Point3 offset = {}, bool withNormals = false);

// prefix followed by n ("E12"). Built by appending: GCC 12 at -O3 reports a false
// -Wrestrict on a short literal + std::to_string(n).
std::string Numbered(std::string_view prefix, long long n);

// numElements cubes moving along x over numSamples samples (element n at sample s is
// translated by (n * 2 + s * 0.5, n, 0)), every second element hidden at odd samples.
// Elements are CubeElement("Cube<n>") without explicit normals; start, step and frame rate
// keep their defaults.
CacheFixture MovingCubes(int numElements, int numSamples, int version = 2);

// Writes bytes to path.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A scratch folder, removed with its content when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace tsfixture
