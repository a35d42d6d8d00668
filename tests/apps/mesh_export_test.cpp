// Mesh export as another tool reads it back: OBJ text parsed line by line, PLY byte by byte.

#include "apps/tscache/mesh_export.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

using tscache::NumberedPath;
using tscache::WriteObj;
using tscache::WriteObjFile;
using tscache::WritePly;
using tscache::WritePlyFile;

namespace {

// Two visible triangles per material ID 3 and one of ID 1, listed out of ID order, and a
// hidden face whose ID 7 no visible face has. The vertices carry floats whose shortest
// text differs from a fixed-precision one.
Mesh TestMesh(bool withUvs) {
    // A mesh of four vertices and four faces, with the hidden face last so that leaving it out
    // does not shift the mesh order of the others. The expected values in the tests below are
    // worked out from these tables, so a changed index, ID or coordinate means changing them too.
    Mesh m;
    m.setNumVerts(4);
    // The last component of the third vertex is negative zero: it equals 0 under ==, so only its
    // text "-0" or its bits show whether a writer kept the sign.
    m.verts = {{0, 0, 0}, {0.1f, -2.5f, 1e-8f}, {1.0f / 3.0f, 1e30f, -0.0f}, {-1, 2, 3.25f}};
    m.setNumFaces(4);
    const struct {
        DWORD a, b, c;
        MtlID id;
        bool hidden;
    } faces[] = {{0, 1, 2, 3, false}, {0, 2, 3, 1, false}, {1, 3, 2, 3, false}, {3, 1, 0, 7, true}};
    for (int f = 0; f < 4; ++f) {
        m.faces[size_t(f)].setVerts(faces[f].a, faces[f].b, faces[f].c);
        m.faces[size_t(f)].setMatID(faces[f].id);
        m.faces[size_t(f)].SetHide(faces[f].hidden);
    }
    // Without UVs map channel 1 is never set up, and the OBJ corners are then expected as plain
    // vertex numbers with no slash.
    if (withUvs) {
        m.setMapSupport(1);
        m.setNumMapVerts(1, 4);
        m.Map(1).tv = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 0.25f, 0}};
        // Map faces differ from the vertex indices, so a writer mixing them up shows.
        m.Map(1).tf[0].setTVerts(3, 2, 1);
        m.Map(1).tf[1].setTVerts(1, 0, 2);
        m.Map(1).tf[2].setTVerts(0, 1, 3);
        m.Map(1).tf[3].setTVerts(2, 2, 2);
    }
    return m;
}

// Accepts the text only if all of it is one float: from_chars stops at the first character it
// cannot use, so "1.5x" parses as 1.5 but fails the pointer check. It also ignores the locale, so
// a decimal comma fails. It records a failure and still returns a value, since ASSERT macros need
// a void function.
float ParseFloat(const std::string& s) {
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
    return v;
}

struct ObjFile {
    struct Corner {
        int v = 0, vt = 0; // 1-based as written; vt 0 when absent
        // Lets whole face lists be compared in a single EXPECT_EQ, vertex and UV numbers together.
        bool operator==(const Corner&) const = default;
    };
    struct Group {
        std::string name, material;
        std::vector<std::vector<Corner>> faces;
    };
    // The "v" lines as written, kept beside the parsed values because different texts can parse to
    // the same float.
    std::vector<std::string> vLines;
    std::vector<std::array<float, 3>> v;
    std::vector<std::array<float, 2>> vt;
    std::vector<Group> groups;
};

// A strict reader for what the writer may produce: comments, v, vt, g, usemtl and f.
ObjFile ParseObj(const std::string& text) {
    ObjFile obj;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        // Every word after the key, so the count checks below also catch surplus values, such as a
        // third UV component.
        std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
        if (key == "#") continue;
        if (key == "v") {
            // A wrong count only records a failure here; if a word is missing, at() then throws
            // and ends the test instead of reading past the arguments.
            EXPECT_EQ(args.size(), 3u) << line;
            obj.vLines.push_back(line);
            obj.v.push_back({ParseFloat(args.at(0)), ParseFloat(args.at(1)), ParseFloat(args.at(2))});
        } else if (key == "vt") {
            EXPECT_EQ(args.size(), 2u) << line;
            obj.vt.push_back({ParseFloat(args.at(0)), ParseFloat(args.at(1))});
        } else if (key == "g") {
            EXPECT_EQ(args.size(), 1u) << line;
            obj.groups.push_back({args.at(0), "", {}});
        } else if (key == "usemtl") {
            EXPECT_FALSE(obj.groups.empty()) << "usemtl before any group";
            // Holds each group to one usemtl, placed before its first face; a later material
            // change inside the same group fails.
            EXPECT_TRUE(obj.groups.back().material.empty() && obj.groups.back().faces.empty()) << line;
            obj.groups.back().material = args.at(0);
        } else if (key == "f") {
            EXPECT_FALSE(obj.groups.empty()) << "face outside a group";
            EXPECT_EQ(args.size(), 3u) << line;
            std::vector<ObjFile::Corner> face;
            for (const std::string& a : args) {
                ObjFile::Corner c;
                const size_t slash = a.find('/');
                // "4/2" gives v 4 and vt 2. For a bare "4" find returns npos, substr then takes
                // the whole word, and vt stays 0.
                c.v = std::stoi(a.substr(0, slash));
                if (slash != std::string::npos) c.vt = std::stoi(a.substr(slash + 1));
                face.push_back(c);
            }
            obj.groups.back().faces.push_back(face);
        } else {
            // Blank lines land here too, as their key is empty, and so does a comment with no
            // space after its "#".
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return obj;
}

// Binary mode keeps line endings untranslated, so sizes and offsets are those on disk. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Little-endian reads over the PLY body, failing the test when it runs short.
class ByteReader {
public:
    // Holds a view, not a copy: the string behind it must outlive the reader.
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
    uint32_t u32() {
        const std::string_view b = take(4);
        uint32_t v = 0;
        // Goes from the last byte to the first, so the result does not depend on the host's byte
        // order: 01 02 00 00 becomes 0x0201, or 513.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[size_t(i)]);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }
    size_t left() const { return bytes_.size() - pos_; }

private:
    std::string_view take(size_t n) {
        // Comparing with what is left avoids a sum that could wrap, and as pos_ moves only after
        // this check, left() cannot go below zero.
        if (left() < n) {
            ADD_FAILURE() << "body ends early at byte " << pos_;
            static const char zeros[4] = {};
            // Zeros stand in so the caller can go on after the failure. The buffer has four bytes,
            // which covers the reads of 1 and 4 made above; a wider read needs a larger one.
            return {zeros, n};
        }
        pos_ += n;
        return bytes_.substr(pos_ - n, n);
    }
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Compares bit patterns, which tells -0 from 0 and allows no rounding; EXPECT_EQ on the floats
// would accept either zero.
void ExpectSameFloat(float actual, float expected) {
    EXPECT_EQ(std::bit_cast<uint32_t>(actual), std::bit_cast<uint32_t>(expected)) << actual << " vs " << expected;
}

} // namespace

TEST(MeshExportObj, GroupsByMaterialLeavesHiddenOutAndKeepsFloatsExact) {
    for (bool withUvs : {true, false}) {
        SCOPED_TRACE(withUvs ? "with UVs" : "without UVs");
        const Mesh mesh = TestMesh(withUvs);
        std::ostringstream out;
        std::string error;
        ASSERT_TRUE(WriteObj(mesh, out, error)) << error;
        const ObjFile obj = ParseObj(out.str());

        // An assertion, not an expectation, because the loop below indexes four entries.
        ASSERT_EQ(obj.v.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) ExpectSameFloat(obj.v[i][size_t(k)], mesh.verts[i][k]);
        // Shortest round-trip text, not a fixed number of digits.
        EXPECT_EQ(obj.vLines[1], "v 0.1 -2.5 1e-08");
        EXPECT_EQ(obj.vLines[2], "v 0.33333334 1e+30 -0");

        using C = ObjFile::Corner;
        // Two groups, not three: the hidden face's ID 7 must not leave an empty one. ID 1 comes
        // first although the mesh starts with a face of ID 3.
        ASSERT_EQ(obj.groups.size(), 2u);
        EXPECT_EQ(obj.groups[0].name, "mat1");
        EXPECT_EQ(obj.groups[0].material, "mat1");
        EXPECT_EQ(obj.groups[1].name, "mat3");
        EXPECT_EQ(obj.groups[1].material, "mat3");
        if (withUvs) {
            ASSERT_EQ(obj.vt.size(), 4u);
            EXPECT_EQ(obj.vt[3][0], 0.5f);
            EXPECT_EQ(obj.vt[3][1], 0.25f);
            using F = std::vector<C>;
            // Mesh face 1 has vertices 0, 2, 3 and map vertices 1, 0, 2; one added to each gives
            // 1/2 3/1 4/3.
            EXPECT_EQ(obj.groups[0].faces, (std::vector<F>{{{1, 2}, {3, 1}, {4, 3}}}));
            // Faces 0 and 2 share ID 3 and keep their mesh order inside the group, although face 1
            // lies between them.
            EXPECT_EQ(obj.groups[1].faces, (std::vector<F>{{{1, 4}, {2, 3}, {3, 2}}, {{2, 1}, {4, 2}, {3, 4}}}));
        } else {
            EXPECT_TRUE(obj.vt.empty());
            using F = std::vector<C>;
            EXPECT_EQ(obj.groups[0].faces, (std::vector<F>{{{1, 0}, {3, 0}, {4, 0}}}));
            EXPECT_EQ(obj.groups[1].faces, (std::vector<F>{{{1, 0}, {2, 0}, {3, 0}}, {{2, 0}, {4, 0}, {3, 0}}}));
        }
    }
}

TEST(MeshExportPly, BinaryLayoutReadsBackByteByByte) {
    tsfixture::TempDir dir;
    const Mesh mesh = TestMesh(true);
    std::string error;
    ASSERT_TRUE(WritePlyFile(mesh, dir / "m.ply", error)) << error;
    const std::string bytes = ReadAll(dir / "m.ply");

    // The face count is 3, not the mesh's 4: readers size the body from it, so it has to leave out
    // the hidden face as the body does.
    const std::string header = "ply\n"
                               "format binary_little_endian 1.0\n"
                               "comment written by tscache\n"
                               "element vertex 4\n"
                               "property float x\n"
                               "property float y\n"
                               "property float z\n"
                               "element face 3\n"
                               "property list uchar int vertex_indices\n"
                               "property int material_index\n"
                               "end_header\n";
    // Stops here if the file is shorter than the header, as taking the body's view below would
    // throw.
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(bytes.substr(0, header.size()), header);

    ByteReader body(std::string_view(bytes).substr(header.size()));
    // A vertex is three floats, 12 bytes; a face is a count byte, three indices and a material
    // index, 1 + 4 * 4 = 17 bytes. That makes 48 + 51 = 99 bytes with no padding.
    EXPECT_EQ(body.left(), 4u * 12 + 3u * 17);
    for (const Point3& p : mesh.verts)
        for (int k = 0; k < 3; ++k) ExpectSameFloat(body.f32(), p[k]);
    // Mesh order, the hidden face left out.
    const std::array<std::array<int32_t, 4>, 3> faces{{{0, 1, 2, 3}, {0, 2, 3, 1}, {1, 3, 2, 3}}};
    // The first three numbers are zero-based vertex indices, unlike OBJ's, and the fourth is the
    // material ID.
    for (const auto& f : faces) {
        EXPECT_EQ(body.u8(), 3);
        EXPECT_EQ(body.i32(), f[0]);
        EXPECT_EQ(body.i32(), f[1]);
        EXPECT_EQ(body.i32(), f[2]);
        EXPECT_EQ(body.i32(), f[3]) << "material index";
    }
    EXPECT_EQ(body.left(), 0u);
}

TEST(MeshExportFiles, ObjFileMatchesTheStreamText) {
    tsfixture::TempDir dir;
    const Mesh mesh = TestMesh(true);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(WriteObj(mesh, out, error)) << error;
    ASSERT_TRUE(WriteObjFile(mesh, dir / "m.obj", error)) << error;
    // Compared as raw bytes, so a file opened in text mode would fail where the platform
    // translates newlines.
    EXPECT_EQ(ReadAll(dir / "m.obj"), out.str());
}

TEST(MeshExportFiles, FailuresReturnFalseWithAReason) {
    tsfixture::TempDir dir;
    const Mesh mesh = TestMesh(true);
    std::string error;

    // The parent folder does not exist, so the writer must fail rather than create it, and its
    // message has to name the full path.
    const auto missing = dir / "no-such-folder" / "m.obj";
    EXPECT_FALSE(WriteObjFile(mesh, missing, error));
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(WritePlyFile(mesh, dir.path(), error)); // a folder cannot be opened as a file
    EXPECT_FALSE(error.empty());

    // A stream that fails, once quietly and once by throwing.
    struct FullDisk : std::streambuf {
        // No put area is set, so every character goes straight to these two overrides; an eof or a
        // short count makes the ostream set badbit.
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    };
    for (bool throwing : {false, true}) {
        FullDisk disk;
        std::ostream broken(&disk);
        // Now the same badbit throws std::ios_base::failure from inside the writer, which has to
        // turn it into false and a message instead of letting it escape.
        if (throwing) broken.exceptions(std::ios::badbit);
        error.clear();
        EXPECT_FALSE(WriteObj(mesh, broken, error)) << throwing;
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_FALSE(WritePly(mesh, broken, error)) << throwing;
        EXPECT_FALSE(error.empty());
    }
}

TEST(MeshExportFiles, BadIndicesFailAndLeaveNoFile) {
    tsfixture::TempDir dir;
    std::string error;

    Mesh badVertex = TestMesh(false);
    // Valid indices are 0 to 3, so 4 catches a check written with > instead of >=. The message
    // gives the zero-based index.
    badVertex.faces[2].setVerts(1, 4, 2); // one past the last vertex
    EXPECT_FALSE(WritePlyFile(badVertex, dir / "v.ply", error));
    EXPECT_NE(error.find("vertex 4"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "v.ply"));

    Mesh badUv = TestMesh(true);
    // Only the map index is bad: the four map vertices end at 3, while the face's vertex indices
    // stay valid.
    badUv.Map(1).tf[1].setTVerts(0, 9, 0);
    error.clear();
    EXPECT_FALSE(WriteObjFile(badUv, dir / "uv.obj", error));
    EXPECT_NE(error.find("map vertex 9"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "uv.obj"));

    // A hidden face is not written, so its indices do not matter.
    Mesh hiddenBad = TestMesh(true);
    hiddenBad.faces[3].setVerts(0, 99, 0);
    hiddenBad.Map(1).tf[3].setTVerts(99, 0, 0);
    std::ostringstream out;
    EXPECT_TRUE(WriteObj(hiddenBad, out, error)) << error;
    EXPECT_TRUE(WritePly(hiddenBad, out, error)) << error;
}

TEST(MeshExportNumberedPath, FrameGoesBetweenStemAndExtension) {
    // The width counts digits only, so -3 at width 4 is "-0003", with the sign extra. Width 0
    // still prints the number. The last case is the lowest int, whose negation does not fit an
    // int, so the digits cannot come from simply negating the frame.
    const struct {
        const char* path;
        int frame, width;
        const char* expected;
    } cases[] = {
        {"out/frame.obj", 12, 4, "out/frame_0012.obj"},
        {"out/frame.obj", 0, 4, "out/frame_0000.obj"},
        {"out/frame.obj", -3, 4, "out/frame_-0003.obj"},
        {"out/frame.obj", 123456, 4, "out/frame_123456.obj"}, // never cut
        {"frame", 7, 1, "frame_7"},
        {"a.b/shot.v2.ply", 5, 3, "a.b/shot.v2_005.ply"}, // only the last extension moves
        {"f.obj", 5, 0, "f_5.obj"},
        {"f.obj", -2147483647 - 1, 1, "f_-2147483648.obj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedPath(c.path, c.frame, c.width).generic_string(), c.expected) << c.path << " " << c.frame;
    // An oversized width is capped at 32 digits: the six characters of "f_.obj" plus 32 make 38.
    EXPECT_EQ(NumberedPath("f.obj", 1, 1000).generic_string().size(), std::string("f_.obj").size() + 32);
}

namespace {

// Elements in their own order, faces in mesh order inside each, a material line wherever the
// material changes; a name from the cache is one word on one line, whatever bytes it holds.
TEST(MeshExportElements, ObjNamesEachElementOnOneLine) {
    const Mesh mesh = TestMesh(false);
    tscache::ExportExtras extras;
    // The first element covers faces 2 and 3, the second faces 0 and 1. The newline in the first
    // name would otherwise start a line that reads as a vertex.
    extras.elements = {{"Rock\nv 9 9 9", 2, 2, 5}, {"", 0, 2, 1}};
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(WriteObj(mesh, out, error, extras)) << error;
    const std::string text = out.str();
    // Searching with the leading newline finds "o " only at a line start. The comparison runs to
    // the end of the text, so nothing may follow the last face.
    EXPECT_EQ(text.substr(text.find("\no ")), "\no Rock_v_9_9_9\nusemtl mat3\nf 2 4 3\n"
                                                 "o element_1\nusemtl mat3\nf 1 2 3\nusemtl mat1\nf 1 3 4\n")
        << "the hidden face 3 is left out";
    // A base mesh: groups, and the hidden face too.
    extras.hiddenFaces = true;
    // The same first element now opens with "g" instead of "o", and its hidden face 3 appears as 4
    // 2 1 under a second usemtl, as its ID is 7.
    extras.objGroups = true;
    std::ostringstream all;
    ASSERT_TRUE(WriteObj(mesh, all, error, extras)) << error;
    EXPECT_NE(all.str().find("g Rock_v_9_9_9\nusemtl mat3\nf 2 4 3\nusemtl mat7\nf 4 2 1\n"), std::string::npos)
        << all.str();
}

TEST(MeshExportElements, RefusesElementsAndVelocitiesThatDoNotFitTheMesh) {
    const Mesh mesh = TestMesh(false);
    const std::vector<Point3> three(3);
    // Faces 3 and 4 are asked of a mesh that ends at face 3. In the second case 1 + 0xFFFFFFFF
    // wraps to 0 in 32 bits, so a check on that sum would let it through. The last has three
    // velocities for four vertices.
    const struct {
        const char* what;
        tscache::ExportExtras extras;
    } cases[] = {
        {"faces past the mesh", {{{"a", 3, 2, 0}}, false, false, nullptr}},
        {"a face count that wraps", {{{"a", 1, 0xFFFFFFFF, 0}}, false, false, nullptr}},
        {"a velocity short", {{}, false, false, &three}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::string error;
        EXPECT_FALSE(WritePly(mesh, out, error, c.extras));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
