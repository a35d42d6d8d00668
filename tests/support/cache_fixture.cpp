/*
 * Turns a description of elements, samples and optional deformation into the bytes of a cache file
 * for tests. Build reserves a zeroed header area, appends the element table, base mesh, map
 * channels, transforms and deformation in that order, and notes each offset in a Layout. The
 * header is patched last, because it needs those offsets, and a test may override its fields one
 * by one. Byte and layout requests each run Build afresh, so they follow later changes to the
 * fixture. The cube helpers supply ready-made input, and the rest writes files and manages a
 * scratch folder.
 */
#include "tests/support/cache_fixture.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace tsfixture {
namespace {

// Reserved in full although the fields written end at byte 54 at most, so the element table starts
// at 256 in all versions.
constexpr size_t kHeaderArea = 256;
// Twelve 4-byte floats and the visibility byte: 12 * 4 + 1 = 49. It must match what the transform
// loop in Build writes per record.
constexpr size_t kRecordSize = 49;

// Appends values one byte at a time, least significant first, so the layout does not
// depend on the build machine's byte order.
class ByteSink {
public:
    std::vector<uint8_t> data;

    size_t size() const { return data.size(); }
    void u8(uint8_t v) { data.push_back(v); }
    void u16(uint16_t v) { putLE(v, 2); }
    void u32(uint32_t v) { putLE(v, 4); }
    void i32(int32_t v) { putLE(static_cast<uint32_t>(v), 4); }
    void f32(float v) { putLE(std::bit_cast<uint32_t>(v), 4); }
    void point(const Point3& p) {
        f32(p.x);
        f32(p.y);
        f32(p.z);
    }
    void zeros(size_t n) { data.insert(data.end(), n, uint8_t{0}); }

    // Overwrites already reserved bytes, for the header that is known only at the end.
    void patchU8(size_t at, uint8_t v) { data.at(at) = v; }
    void patchI32(size_t at, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (size_t i = 0; i < 4; ++i)
            data.at(at + i) = static_cast<uint8_t>(u >> (8 * i));
    }

private:
    void putLE(uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

int32_t Count(size_t n) {
    return static_cast<int32_t>(n);
}

// Given bounds win even where they don't fit the vertices, so a test can store a false box; an
// element with neither gets a zero box.
std::array<Point3, 2> BoundsOf(const Element& e) {
    if (e.bounds) return *e.bounds;
    if (e.verts.empty()) return {Point3{}, Point3{}};
    Point3 mn = e.verts.front(), mx = e.verts.front();
    for (const Point3& p : e.verts) {
        for (int a = 0; a < 3; ++a) {
            mn[a] = std::min(mn[a], p[a]);
            mx[a] = std::max(mx[a], p[a]);
        }
    }
    return {mn, mx};
}

// Lays out the whole file and reports where each section landed; bytes() and layout()
// both come from here so they cannot disagree.
std::vector<uint8_t> Build(const CacheFixture& fx, Layout& layout) {
    const bool oldFaces = fx.version <= 1;   // 32-byte faces, no hasSpecifiedNormals byte
    const bool withDeform = fx.version >= 3; // 54-byte header and a deformation section
    ByteSink out;
    out.zeros(kHeaderArea);

    layout = Layout{};
    layout.elementTable = out.size();
    for (const Element& e : fx.elements) {
        layout.elementEntries.push_back(out.size());
        out.i32(Count(e.name.size()));
        for (char c : e.name)
            out.u8(static_cast<uint8_t>(c));
        const auto bounds = BoundsOf(e);
        out.point(bounds[0]);
        out.point(bounds[1]);
        out.i32(Count(e.verts.size()));
        out.i32(Count(e.faces.size()));
        out.i32(Count(e.channels.size()));
        // Only the channel's number and vertex count go in the table. Its triangles are written
        // later with no count, so ch.faces needs as many entries as e.faces, whose count is
        // stored.
        for (const Channel& ch : e.channels) {
            out.i32(ch.channel);
            out.i32(Count(ch.verts.size()));
        }
        if (!oldFaces) out.u8(e.hasSpecifiedNormals);
    }

    layout.baseMesh = out.size();
    for (const Element& e : fx.elements) {
        for (const Point3& p : e.verts)
            out.point(p);
        for (const Face& f : e.faces) {
            // A face takes 2 + 4 + 1 + 1 + 12 = 20 bytes up to its indices; 12 zeros then make the
            // old 32, while three normals make 56.
            out.u16(f.matID);
            out.u32(f.smGroup);
            out.u8(f.edgeVis);
            out.u8(f.selected);
            for (uint32_t v : f.v)
                out.u32(v);
            if (oldFaces) {
                out.zeros(12);
            } else {
                for (const Point3& n : f.normals)
                    out.point(n);
            }
        }
    }

    layout.mapSection = out.size();
    // The set sorts the numbers and drops duplicates, so the section runs by channel first, then
    // by element. With channels 1 and 3 on A and 1 on B, the order is A1, B1, A3.
    std::set<int32_t> channelNumbers;
    for (const Element& e : fx.elements)
        for (const Channel& ch : e.channels)
            channelNumbers.insert(ch.channel);
    for (int32_t number : channelNumbers) {
        for (const Element& e : fx.elements) {
            for (const Channel& ch : e.channels) {
                if (ch.channel != number) continue;
                for (const Point3& p : ch.verts)
                    out.point(p);
                for (const auto& tri : ch.faces)
                    for (uint32_t v : tri)
                        out.u32(v);
            }
        }
    }

    layout.transform = out.size();
    bool anyHidden = false;
    for (const auto& block : fx.samples) {
        for (const Record& r : block) {
            for (float v : r.m)
                out.f32(v);
            out.u8(r.visible);
            anyHidden = anyHidden || r.visible == 0;
        }
    }

    layout.deform = out.size();
    if (withDeform && fx.deform) {
        const Deformation& d = *fx.deform;
        int64_t vertexCount = 0;
        // Without keys there is no vertex list to measure, so the total is the sum of the element
        // counts: 8 and 8 give 16. With keys the first one decides, so the others should be as
        // long.
        if (d.keys.empty()) {
            for (int32_t c : d.elementVertexCounts)
                vertexCount += c;
        } else {
            vertexCount = static_cast<int64_t>(d.keys.front().size());
        }
        out.i32(d.recordCount);
        out.i32(Count(d.keys.size()));
        out.i32(static_cast<int32_t>(vertexCount));
        out.i32(Count(d.elementVertexCounts.size()));
        for (int32_t c : d.elementVertexCounts)
            out.i32(c);
        for (int32_t k : d.keySamples)
            out.i32(k);
        for (const auto& key : d.keys)
            for (const Point3& p : key)
                out.point(p);
    }
    layout.end = out.size();

    const HeaderOverrides& h = fx.header;
    const int64_t numSamples = static_cast<int64_t>(fx.samples.size());
    // Time of the last sample, not one past it: start 0, step 160 and 5 samples give 640. With no
    // samples the formula would land one step before start, so start is used.
    const int64_t end = numSamples == 0 ? fx.start : fx.start + (numSamples - 1) * int64_t{fx.step};

    const std::string magic = h.magic.value_or("TSCACHE");
    // Seven bytes are written whatever the length: a shorter magic is filled with zeros, a longer
    // one cut.
    for (size_t i = 0; i < 7; ++i)
        out.patchU8(i, i < magic.size() ? static_cast<uint8_t>(magic[i]) : uint8_t{0});
    // An override changes just the header field; the body and layout keep the real values, so a
    // test can make header and content disagree.
    out.patchU8(7, h.version.value_or(static_cast<uint8_t>(fx.version)));
    out.patchU8(8, h.reserved.value_or(0));
    out.patchI32(9, h.start.value_or(fx.start));
    out.patchI32(13, h.end.value_or(static_cast<int32_t>(end)));
    out.patchI32(17, h.stepSize.value_or(fx.step));
    out.patchI32(21, h.frameRate.value_or(fx.frameRate));
    out.patchI32(25, h.numNodes.value_or(Count(fx.elements.size())));
    out.patchI32(29, h.numSamples.value_or(Count(fx.samples.size())));
    out.patchI32(33, h.sampleBlockSize.value_or(Count(kRecordSize * fx.elements.size())));
    out.patchI32(37, h.nodeTableOffset.value_or(Count(layout.elementTable)));
    out.patchI32(41, h.transformDataOffset.value_or(Count(layout.transform)));
    out.patchU8(45, h.hasVisibility.value_or(anyHidden ? 1 : 0));
    // An override is written even into a version 1 or 2 header area: that is how a test
    // shows the reader ignores those bytes there.
    if (withDeform || h.deformDataOffset) {
        const int32_t deformOffset = h.deformDataOffset.value_or(Count(layout.deform));
        out.patchI32(46, deformOffset);
        out.patchI32(50, deformOffset);
    }
    // data is a member, not a local, so without the move the return would copy it.
    return std::move(out.data);
}

// The cube's sides in material order, each as four corner indices counter-clockwise seen
// from outside, with its outward normal. Corner i has x = bit 0, y = bit 1, z = bit 2.
struct Side {
    std::array<uint32_t, 4> corners;
    Point3 normal;
};
constexpr std::array<Side, 6> kSides{{
    {{0, 2, 3, 1}, {0.0f, 0.0f, -1.0f}}, // bottom
    {{4, 5, 7, 6}, {0.0f, 0.0f, 1.0f}},  // top
    {{0, 1, 5, 4}, {0.0f, -1.0f, 0.0f}}, // front
    {{1, 3, 7, 5}, {1.0f, 0.0f, 0.0f}},  // right
    {{3, 2, 6, 7}, {0.0f, 1.0f, 0.0f}},  // back
    {{2, 0, 4, 6}, {-1.0f, 0.0f, 0.0f}}, // left
}};

Point3 UnitCorner(uint32_t i) {
    return {static_cast<float>(i & 1u), static_cast<float>((i >> 1) & 1u), static_cast<float>((i >> 2) & 1u)};
}

} // namespace

std::vector<uint8_t> CacheFixture::bytes() const {
    Layout unused;
    return Build(*this, unused);
}

Layout CacheFixture::layout() const {
    Layout result;
    Build(*this, result);
    return result;
}

void CacheFixture::writeTo(const std::filesystem::path& path) const {
    WriteBytes(path, bytes());
}

Element CubeElement(std::string name, Point3 offset, bool withNormals) {
    Element e;
    e.name = std::move(name);
    e.hasSpecifiedNormals = withNormals ? 1 : 0;
    Channel uvw;
    uvw.channel = 1;
    for (uint32_t i = 0; i < 8; ++i) {
        e.verts.push_back(UnitCorner(i) + offset);
        // Map vertices leave out the offset, so they stay in 0..1 wherever the cube sits, and the
        // mesh triangles can index them unchanged.
        uvw.verts.push_back(UnitCorner(i));
    }
    for (size_t side = 0; side < kSides.size(); ++side) {
        const auto& c = kSides[side].corners;
        // Two triangles sharing the diagonal c0-c2; only the quad's outline is visible.
        for (const std::array<uint32_t, 3> tri :
             {std::array{c[0], c[1], c[2]}, std::array{c[2], c[3], c[0]}}) {
            Face f;
            f.matID = static_cast<uint16_t>(side);
            f.smGroup = 1u << side;
            // Bits 0 and 1 mark the first two edges; the third runs along the diagonal in both
            // triangles, as each starts at one of its ends.
            f.edgeVis = 3;
            // Read before push_back, so the count is even for a side's first triangle and odd for
            // its second, which is selected.
            f.selected = e.faces.size() % 2 == 1 ? 1 : 0;
            f.v = tri;
            if (withNormals) f.normals = {kSides[side].normal, kSides[side].normal, kSides[side].normal};
            e.faces.push_back(f);
            uvw.faces.push_back(tri);
        }
    }
    e.channels.push_back(std::move(uvw));
    return e;
}

CacheFixture MovingCubes(int numElements, int numSamples, int version) {
    CacheFixture fx;
    fx.version = version;
    for (int n = 0; n < numElements; ++n)
        fx.elements.push_back(CubeElement("Cube" + std::to_string(n)));
    for (int s = 0; s < numSamples; ++s) {
        std::vector<Record> block;
        for (int n = 0; n < numElements; ++n) {
            Record r;
            // Cubes stand 2 apart and move 0.5 per sample: n = 2 at s = 3 gives x = 5.5.
            r.m[9] = static_cast<float>(n) * 2.0f + static_cast<float>(s) * 0.5f;
            r.m[10] = static_cast<float>(n);
            // Odd cubes hide on odd samples, so a fixture needs two elements and two samples
            // before hasVisibility becomes 1.
            r.visible = (n % 2 == 1 && s % 2 == 1) ? 0 : 1;
            block.push_back(r);
        }
        fx.samples.push_back(std::move(block));
    }
    return fx;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a full disk shows up in the check below instead of
    // passing unseen in the destructor.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string; it then
    // holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tscache-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored; // a destructor must not throw; a leftover scratch folder is harmless
    std::filesystem::remove_all(path_, ignored);
}

std::string Numbered(std::string_view prefix, long long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

} // namespace tsfixture
