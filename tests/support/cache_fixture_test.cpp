// Pins the byte layout the fixture produces, decoded here by hand, so that a fault in the
// fixture shows up here and not as a mysterious reader failure.
#include "tests/support/cache_fixture.h"

#include <bit>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <utility>

namespace {

using namespace tsfixture;
using Bytes = std::vector<uint8_t>;

// Assembles the value low byte first, so the result does not depend on the byte order of the
// machine running the test. The at() calls throw when the fixture produced too few bytes, which
// fails the test instead of reading past the end. I32, F32 and P3 are built on this function and
// inherit both properties. Each byte is widened to uint32_t before the shift, since shifting a
// promoted int by 24 could reach its sign bit.
uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
           uint32_t{b.at(at + 3)} << 24;
}
int32_t I32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(U32(b, at));
}
// Both bytes are promoted to int before the shift, so the high byte is not lost; the cast then
// narrows the sum back to 16 bits.
uint16_t U16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
// Reinterprets the stored bits without converting the number, so the tests can compare floats with
// exact equality.
float F32(const Bytes& b, size_t at) {
    return std::bit_cast<float>(U32(b, at));
}
Point3 P3(const Bytes& b, size_t at) {
    return {F32(b, at), F32(b, at + 4), F32(b, at + 8)};
}

// A one-triangle element whose first vertex carries a marker, to find it in the file.
Element Triangle(std::string name, float marker) {
    // Bounds stay unset, so the fixture derives them from the three vertices, marker included.
    Element e;
    e.name = std::move(name);
    e.verts = {{marker, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    Face f;
    f.v = {0, 1, 2};
    e.faces = {f};
    return e;
}

// Builds a channel with a single face, so it fits elements that have one face themselves. The
// marker is the first float of the channel's data and shows which block landed at an offset. The
// indices run 2, 1, 0, so they cannot be mistaken for the mesh face's 0, 1, 2.
Channel MapChannel(int32_t number, float marker) {
    Channel ch;
    ch.channel = number;
    ch.verts = {{marker, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    ch.faces = {{2, 1, 0}};
    return ch;
}

TEST(CacheFixtureLayout, OneElementFileMatchesHandComputedOffsets) {
    CacheFixture fx;
    fx.start = 320;
    fx.step = 80;
    fx.frameRate = 25;
    Element e;
    e.name = "ab";
    e.verts = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 3.0f, -1.0f}};
    Face f;
    f.matID = 4;
    // The top bit is set so that a writer or reader treating the group as a small or signed number
    // would be noticed.
    f.smGroup = 0x80000001u;
    f.edgeVis = 5;
    f.selected = 1;
    f.v = {0, 1, 2};
    // Three different corner normals make a swapped or repeated corner visible.
    f.normals = {Point3{0.0f, 0.0f, 1.0f}, Point3{0.0f, 1.0f, 0.0f}, Point3{1.0f, 0.0f, 0.0f}};
    e.faces = {f};
    e.channels = {MapChannel(2, 7.0f)};
    e.hasSpecifiedNormals = 1;
    fx.elements = {e};
    Record shown, hidden;
    // Index 9 is the first number of the fourth row, the x translation, and so lies 9 * 4 = 36
    // bytes into the record.
    hidden.m[9] = 5.0f;
    hidden.visible = 0;
    fx.samples = {{shown}, {hidden}};

    // Entry: 4 + 2 name + 24 bounds + 4 + 4 + 4 + 8 pair + 1 = 51 bytes.
    // Base mesh: 3 * 12 + 56 = 92. Map: 3 * 12 + 12 = 48. Transform: 2 * 49.
    const Layout layout = fx.layout();
    // Each start is the previous start plus the size worked out above: 256 + 51 = 307, 307 + 92 =
    // 399, 399 + 48 = 447 and 447 + 98 = 545. Version 2 has no deformation section, so deform and
    // end coincide.
    EXPECT_EQ(layout.elementTable, 256u);
    EXPECT_EQ(layout.elementEntries, std::vector<size_t>{256});
    EXPECT_EQ(layout.baseMesh, 307u);
    EXPECT_EQ(layout.mapSection, 399u);
    EXPECT_EQ(layout.transform, 447u);
    EXPECT_EQ(layout.deform, 545u);
    EXPECT_EQ(layout.end, 545u);

    const Bytes b = fx.bytes();
    ASSERT_EQ(b.size(), 545u);
    // The header is packed without padding: 7 magic bytes and two single bytes come first, so the
    // 32-bit fields start at the odd offset 9 and follow every 4 bytes up to 41.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 7), "TSCACHE");
    EXPECT_EQ(b[7], 2);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(I32(b, 9), 320);
    // The end is the time of the last sample, not one step past it: 320 + (2 - 1) * 80 = 400.
    EXPECT_EQ(I32(b, 13), 400);
    EXPECT_EQ(I32(b, 17), 80);
    EXPECT_EQ(I32(b, 21), 25);
    EXPECT_EQ(I32(b, 25), 1);
    EXPECT_EQ(I32(b, 29), 2);
    // The size of one sample's block: 1 element * (12 floats * 4 + 1 visible byte) = 49.
    EXPECT_EQ(I32(b, 33), 49);
    EXPECT_EQ(I32(b, 37), 256);
    EXPECT_EQ(I32(b, 41), 447);
    // Set because the second sample hides the element; a file whose records are all visible has 0
    // here.
    EXPECT_EQ(b[45], 1);
    // In version 2 this range includes the two places, 46 and 50, where version 3 stores its
    // deformation offset.
    for (size_t i = 46; i < 256; ++i)
        ASSERT_EQ(b[i], 0) << "header tail byte " << i;

    // The name is a length followed by that many bytes with no terminator, so the bounds start at
    // 256 + 4 + 2 = 262.
    EXPECT_EQ(I32(b, 256), 2);
    EXPECT_EQ(b[260], 'a');
    EXPECT_EQ(b[261], 'b');
    // The box is taken per axis over the three vertices: z runs from -1 to 0, so the minimum and
    // maximum corners are not vertices of the triangle.
    EXPECT_EQ(P3(b, 262), (Point3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(P3(b, 274), (Point3{2.0f, 3.0f, 0.0f}));
    EXPECT_EQ(I32(b, 286), 3);
    EXPECT_EQ(I32(b, 290), 1);
    // One channel follows, as a pair of channel number and map vertex count: channel 2 with 3
    // vertices. The specified-normals byte closes the entry at 306.
    EXPECT_EQ(I32(b, 294), 1);
    EXPECT_EQ(I32(b, 298), 2);
    EXPECT_EQ(I32(b, 302), 3);
    EXPECT_EQ(b[306], 1);

    EXPECT_EQ(P3(b, 307 + 24), (Point3{0.0f, 3.0f, -1.0f}));
    // Faces start after the element's 3 * 12 bytes of positions. One face takes 2 + 4 + 1 + 1 + 12
    // = 20 bytes and then three normals of 12, 56 in total.
    const size_t face = 307 + 36;
    EXPECT_EQ(U16(b, face), 4);
    EXPECT_EQ(U32(b, face + 2), 0x80000001u);
    EXPECT_EQ(b[face + 6], 5);
    EXPECT_EQ(b[face + 7], 1);
    EXPECT_EQ(U32(b, face + 8), 0u);
    EXPECT_EQ(U32(b, face + 12), 1u);
    EXPECT_EQ(U32(b, face + 16), 2u);
    EXPECT_EQ(P3(b, face + 20), f.normals[0]);
    EXPECT_EQ(P3(b, face + 44), f.normals[2]);

    EXPECT_EQ(F32(b, 399), 7.0f);
    // The three indices follow the 36 bytes of map vertices. The first and last are checked, which
    // is enough to tell 2, 1, 0 from the mesh face's order.
    EXPECT_EQ(U32(b, 399 + 36), 2u);
    EXPECT_EQ(U32(b, 399 + 44), 0u);

    EXPECT_EQ(F32(b, 447), 1.0f);
    EXPECT_EQ(b[447 + 48], 1);
    EXPECT_EQ(F32(b, 447 + 49 + 36), 5.0f);
    EXPECT_EQ(b[447 + 49 + 48], 0);
}

// The size pairs cover a lone record, a full grid, a file with no samples and a file with one
// sample. MovingCubes writes version 2, so the transform section runs to the end of the file and
// its size can be taken from the file size.
TEST(CacheFixtureLayout, TransformSectionHoldsOneRecordPerElementAndSample) {
    for (const auto& [numElements, numSamples] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 4}, {2, 0}, {4, 1}}) {
        SCOPED_TRACE(testing::Message() << numElements << " elements, " << numSamples << " samples");
        const CacheFixture fx = MovingCubes(numElements, numSamples);
        const Bytes b = fx.bytes();
        const Layout layout = fx.layout();
        const auto n49 = static_cast<size_t>(49 * numElements);
        EXPECT_EQ(I32(b, 33), static_cast<int32_t>(n49));
        EXPECT_EQ(static_cast<size_t>(I32(b, 41)), layout.transform);
        EXPECT_EQ(b.size() - layout.transform, n49 * static_cast<size_t>(numSamples));
        // With no samples the formula would give -160, so the end falls back to the start, which
        // is 0 here.
        EXPECT_EQ(I32(b, 13), numSamples == 0 ? 0 : (numSamples - 1) * 160);
        // The first hidden record is element 1 at sample 1, so it takes two elements and two
        // samples; of the four pairs just 3 by 4 has it.
        EXPECT_EQ(b[45], numElements >= 2 && numSamples >= 2 ? 1 : 0);
        for (int s = 0; s < numSamples; ++s) {
            for (int n = 0; n < numElements; ++n) {
                // Records are grouped by sample first and by element within it. With 3 elements,
                // element 1 at sample 1 starts 147 + 49 = 196 bytes into the section.
                const size_t rec =
                    layout.transform + static_cast<size_t>(s) * n49 + static_cast<size_t>(n) * 49;
                EXPECT_EQ(F32(b, rec), 1.0f);
                // Element 1 at sample 3 sits at (1 * 2 + 3 * 0.5, 1, 0) = (3.5, 1, 0). Such halves
                // are exact in a float, so no tolerance is needed.
                EXPECT_EQ(P3(b, rec + 36), (Point3{n * 2.0 + s * 0.5, static_cast<double>(n), 0.0}));
                EXPECT_EQ(b[rec + 48], n % 2 == 1 && s % 2 == 1 ? 0 : 1) << "n " << n << " s " << s;
            }
        }
    }
}

TEST(CacheFixtureLayout, MapSectionGroupsByChannelThenElement) {
    CacheFixture fx;
    Element a = Triangle("A", 0.0f), b = Triangle("B", 0.0f), c = Triangle("C", 0.0f);
    // The markers encode their place: the tens digit is the channel number, and the last digit is
    // 0 for A and 1 for B.
    a.channels = {MapChannel(3, 30.0f)};
    b.channels = {MapChannel(1, 11.0f), MapChannel(3, 31.0f)};
    b.channels[1].verts.push_back({}); // four map verts: numMapVerts follows the list
    fx.elements = {a, b, c};
    const Bytes bytes = fx.bytes();
    const Layout layout = fx.layout();

    // Skips the name length, the one-byte name, the bounds and the three counts, 41 bytes in all,
    // to reach B's channel pairs.
    const size_t pairs = layout.elementEntries[1] + 4 + 1 + 24 + 12;
    EXPECT_EQ(I32(bytes, pairs), 1);
    EXPECT_EQ(I32(bytes, pairs + 4), 3);
    EXPECT_EQ(I32(bytes, pairs + 8), 3);
    EXPECT_EQ(I32(bytes, pairs + 12), 4);
    // Channel 1 of B, then channel 3 of A and of B; C lists none and has no data.
    const size_t block = 3 * 12 + 12;
    EXPECT_EQ(F32(bytes, layout.mapSection), 11.0f);
    EXPECT_EQ(F32(bytes, layout.mapSection + block), 30.0f);
    EXPECT_EQ(F32(bytes, layout.mapSection + 2 * block), 31.0f);
    // B's channel 3 has four map vertices, so its face starts 48 bytes into the block instead of
    // 36.
    EXPECT_EQ(U32(bytes, layout.mapSection + 2 * block + 4 * 12), 2u);
    // Three blocks of 48 bytes plus the extra map vertex of 12 make a map section of 156 bytes.
    EXPECT_EQ(layout.transform, layout.mapSection + 3 * block + 12);
}

TEST(CacheFixtureLayout, Version1FacesAre32BytesWithoutNormalsByte) {
    CacheFixture v1, v2;
    v1.version = 1;
    // The normals are set for both versions, which shows that version 1 drops them even when the
    // description has them.
    v1.elements = v2.elements = {CubeElement("c", {}, true)};
    const Bytes b1 = v1.bytes(), b2 = v2.bytes();
    const Layout l1 = v1.layout(), l2 = v2.layout();

    EXPECT_EQ(b1[7], 1);
    EXPECT_EQ(l2.baseMesh - l1.baseMesh, 1u); // the hasSpecifiedNormals byte
    EXPECT_EQ(l1.mapSection - l1.baseMesh, 8 * 12 + 12 * 32u);
    EXPECT_EQ(l2.mapSection - l2.baseMesh, 8 * 12 + 12 * 56u);
    // No samples were added, so what remains is the map section, and it must not depend on the
    // version. Passing both ends makes std::equal compare the lengths too.
    EXPECT_TRUE(std::equal(b1.begin() + static_cast<long>(l1.mapSection), b1.end(),
                           b2.begin() + static_cast<long>(l2.mapSection), b2.end()));
    for (size_t i = 0; i < 12; ++i) {
        // The 96 bytes skipped are 8 vertices of 12. The first 20 bytes of a face are common to
        // both versions; version 1 then has 12 zero bytes where version 2 has 36 bytes of normals.
        const size_t f1 = l1.baseMesh + 96 + i * 32, f2 = l2.baseMesh + 96 + i * 56;
        EXPECT_TRUE(std::equal(b1.begin() + static_cast<long>(f1), b1.begin() + static_cast<long>(f1 + 20),
                               b2.begin() + static_cast<long>(f2)));
        for (size_t k = 20; k < 32; ++k)
            EXPECT_EQ(b1[f1 + k], 0) << "face " << i;
        EXPECT_EQ(P3(b2, f2 + 20), v2.elements[0].faces[i].normals[0]);
        EXPECT_EQ(P3(b2, f2 + 44), v2.elements[0].faces[i].normals[2]);
    }
}

TEST(CacheFixtureLayout, Version3DiffersFromVersion2OnlyInUpgradedHeaderBytes) {
    const CacheFixture v2 = MovingCubes(3, 2, 2);
    CacheFixture v3 = MovingCubes(3, 2, 3);
    const Bytes b2 = v2.bytes();

    // No deformation: the file ends exactly at deformDataOffset.
    const Bytes empty = v3.bytes();
    ASSERT_EQ(empty.size(), b2.size());
    EXPECT_EQ(v3.layout().deform, b2.size());

    // Two element counts of 8 give 16 vertices per key although the file has three elements. Each
    // key vertex is (key, vertex, 0), so a position read back tells where it came from.
    v3.deform = Deformation{};
    v3.deform->recordCount = 5;
    v3.deform->elementVertexCounts = {8, 8};
    v3.deform->keySamples = {0, 4};
    for (int k = 0; k < 2; ++k) {
        std::vector<Point3> key;
        for (int v = 0; v < 16; ++v)
            key.push_back({static_cast<float>(k), static_cast<float>(v), 0.0f});
        v3.deform->keys.push_back(key);
    }
    const Bytes full = v3.bytes();
    const Layout layout = v3.layout();
    CacheFixture v2WithDeform = v3;
    v2WithDeform.version = 2;
    EXPECT_EQ(v2WithDeform.bytes(), b2); // only version 3 has a deformation section

    // Up to the old end of the file, just the version byte and the eight bytes of the two offset
    // copies may differ, whether or not deformation data follows.
    for (const Bytes* b3 : {&empty, &full}) {
        ASSERT_GE(b3->size(), b2.size());
        EXPECT_EQ((*b3)[7], 3);
        EXPECT_EQ(I32(*b3, 46), static_cast<int32_t>(b2.size()));
        EXPECT_EQ(I32(*b3, 50), static_cast<int32_t>(b2.size()));
        for (size_t i = 0; i < b2.size(); ++i) {
            if (i == 7 || (i >= 46 && i < 54)) continue;
            ASSERT_EQ((*b3)[i], b2[i]) << "byte " << i;
        }
    }

    const size_t d = layout.deform;
    EXPECT_EQ(d, b2.size());
    // Four counts lead the section: records 5, elements 2, vertices 16, keys 2. The element vertex
    // counts start at d + 16 and the key samples at d + 24, so the checks at d + 20 and d + 28
    // read the second entry of each list.
    EXPECT_EQ(I32(full, d), 5);
    EXPECT_EQ(I32(full, d + 4), 2);
    EXPECT_EQ(I32(full, d + 8), 16);
    EXPECT_EQ(I32(full, d + 12), 2);
    EXPECT_EQ(I32(full, d + 20), 8);
    EXPECT_EQ(I32(full, d + 28), 4);
    const size_t keys = d + 16 + 4 * 2 + 4 * 2;
    // Keys are stored one after the other: vertex 3 of key 1 comes after 16 positions of key 0 and
    // 3 of its own.
    EXPECT_EQ(P3(full, keys + 1 * 16 * 12 + 3 * 12), (Point3{1.0f, 3.0f, 0.0f}));
    EXPECT_EQ(full.size(), keys + 2 * 16 * 12);
    EXPECT_EQ(layout.end, full.size());

    // Without keys the vertex count is the sum of the element counts.
    v3.deform->keys.clear();
    v3.deform->keySamples.clear();
    const Bytes noKeys = v3.bytes();
    EXPECT_EQ(I32(noKeys, d + 8), 16);
    EXPECT_EQ(noKeys.size(), d + 16 + 8);
}

TEST(CacheFixtureLayout, HeaderOverridesChangeOnlyTheirBytes) {
    const CacheFixture plain = MovingCubes(2, 2);
    CacheFixture fx = plain;
    HeaderOverrides& h = fx.header;
    // The values below contradict the real content, such as 7 nodes for 2 elements, so an override
    // that leaked into the layout would move bytes after the header.
    h.magic = "TS";
    h.version = 4;
    h.reserved = 9;
    h.hasVisibility = 0;
    h.start = 10;
    h.end = 5;
    h.stepSize = 0;
    h.frameRate = -1;
    h.numNodes = 7;
    h.numSamples = 8;
    h.sampleBlockSize = 0;
    h.nodeTableOffset = 255;
    h.transformDataOffset = 256;
    h.deformDataOffset = 1234;
    const Bytes b = fx.bytes(), p = plain.bytes();

    ASSERT_EQ(b.size(), p.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{'T', 'S', 0, 0, 0, 0, 0}));
    // Maps each header offset to the value expected there. The deformation offset appears twice,
    // at 46 and 50, though this is a version 2 file.
    const std::map<size_t, int32_t> fields{{9, 10}, {13, 5},   {17, 0},   {21, -1},   {25, 7},   {29, 8},
                                           {33, 0}, {37, 255}, {41, 256}, {46, 1234}, {50, 1234}};
    for (const auto& [at, value] : fields)
        EXPECT_EQ(I32(b, at), value) << "offset " << at;
    EXPECT_EQ(b[7], 4);
    EXPECT_EQ(b[8], 9);
    EXPECT_EQ(b[45], 0);
    EXPECT_TRUE(std::equal(b.begin() + 256, b.end(), p.begin() + 256));
    EXPECT_EQ(fx.layout().transform, plain.layout().transform);

    CacheFixture longMagic = plain;
    longMagic.header.magic = "XSCACHEYZ";
    const Bytes cut = longMagic.bytes();
    // Nine characters are cut to seven, and byte 7 must still hold the version, 2, rather than the
    // eighth character of the magic.
    EXPECT_EQ(std::string(cut.begin(), cut.begin() + 8), std::string("XSCACHE\2"));
}

TEST(CubeElement, IsAClosedOutwardWoundCube) {
    for (bool withNormals : {false, true}) {
        SCOPED_TRACE(withNormals ? "with normals" : "without normals");
        const Point3 offset{10.0f, -2.0f, 3.0f};
        const Element e = CubeElement("box", offset, withNormals);
        ASSERT_EQ(e.verts.size(), 8u);
        ASSERT_EQ(e.faces.size(), 12u);
        EXPECT_EQ(e.hasSpecifiedNormals, withNormals ? 1 : 0);
        for (const Point3& p : e.verts)
            for (int a = 0; a < 3; ++a)
                EXPECT_TRUE(p[a] == offset[a] || p[a] == offset[a] + 1.0f);
        ASSERT_EQ(e.channels.size(), 1u);
        EXPECT_EQ(e.channels[0].channel, 1);
        EXPECT_EQ(e.channels[0].verts.size(), 8u);
        ASSERT_EQ(e.channels[0].faces.size(), 12u);

        // Every directed edge appears once and its reverse once: closed and consistently wound.
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        // Serves as the inside reference point: a face winds outward when its normal points away
        // from here towards the face's own middle.
        const Point3 centre = offset + Point3{0.5f, 0.5f, 0.5f};
        for (size_t i = 0; i < 12; ++i) {
            const Face& f = e.faces[i];
            SCOPED_TRACE(testing::Message() << "face " << i);
            const Point3 a = e.verts.at(f.v[0]), b = e.verts.at(f.v[1]), c = e.verts.at(f.v[2]);
            const Point3 n = Normalize(CrossProd(b - a, c - a));
            EXPECT_GT(DotProd(n, (a + b + c) / 3.0f - centre), 0.0f);
            // Two faces share each side, so faces 6 and 7 both have material 3 and smoothing group
            // 1 << 3 = 8.
            EXPECT_EQ(f.matID, i / 2);
            EXPECT_EQ(f.smGroup, 1u << (i / 2));
            EXPECT_EQ(f.edgeVis, 3);
            EXPECT_EQ(f.selected, i % 2);
            EXPECT_FLOAT_EQ((c - a).Length(), std::sqrt(2.0f)); // the hidden edge is the diagonal
            EXPECT_EQ(e.channels[0].faces[i], f.v);
            for (const Point3& corner : f.normals)
                EXPECT_EQ(corner, withNormals ? n : Point3{});
            for (int k = 0; k < 3; ++k)
                ++edges[{f.v[k], f.v[(k + 1) % 3]}];
        }
        // Twelve triangles have 36 directed edges. With 36 distinct keys none repeats, and pairing
        // each with its reverse leaves 18 edges: 12 of the cube and 6 diagonals.
        EXPECT_EQ(edges.size(), 36u);
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
        }
    }
}

TEST(TempDir, HoldsWrittenFilesAndIsRemovedWithThem) {
    const CacheFixture fx = MovingCubes(2, 3);
    std::filesystem::path kept;
    {
        TempDir dir, other;
        // Copies the path, because path() returns a reference into an object that is gone when the
        // last check runs.
        kept = dir.path();
        EXPECT_NE(dir.path(), other.path());
        EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
        EXPECT_EQ(dir.path().parent_path(), std::filesystem::temp_directory_path());
        fx.writeTo(dir / "a.tsc");
        // Declared after dir, so the stream is destroyed and its file closed before the folder is
        // removed.
        std::ifstream in(dir / "a.tsc", std::ios::binary);
        const Bytes read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(read, fx.bytes());
        // Writing two bytes over a longer file shows that WriteBytes truncates; otherwise the old
        // size would remain.
        WriteBytes(dir / "a.tsc", {1, 2});
        EXPECT_EQ(std::filesystem::file_size(dir / "a.tsc"), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
