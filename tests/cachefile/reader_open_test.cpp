/*
 * Checks how tsCacheReader opens cache files, from the header through element data to combined
 * meshes, names and the material library. Tests build a CacheFixture, change part of it or of its
 * bytes, write it to a temporary directory and compare the reader's error code or decoded data
 * with the fixture. The replaced global allocation functions record the largest request while a
 * flag is set, which bounds what a crafted count may allocate. That state is global, so the
 * maximum is reset and the flag switched around each measured open.
 */
#include "cachefile/reader.h"
#include "cachefile/format.h"
#include "host/material.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

using namespace TesselTools;
using tsfixture::CacheFixture;
using tsfixture::TempDir;

// Tracks the largest single allocation, to show that crafted counts are refused before
// anything is sized by them.
namespace {
std::atomic<size_t> g_largestAlloc{0};
std::atomic<bool> g_trackAllocs{false};
} // namespace

// The replacement pairs malloc with free on purpose; compilers that inline it misread that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
    if (g_trackAllocs.load(std::memory_order_relaxed)) {
        size_t prev = g_largestAlloc.load(std::memory_order_relaxed);
        // A failed exchange reloads prev with the current maximum, so the loop ends once n is
        // stored or another thread has stored something at least as large. With 500 stored, a
        // request for 300 skips the loop and one for 800 replaces it.
        while (n > prev && !g_largestAlloc.compare_exchange_weak(prev, n)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // give a non-null pointer for zero bytes. Asking for 1 byte avoids that.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// With the default name, a call overwrites the file of the call before in the same directory, so
// tests that compare several files at once pass their own names.
std::unique_ptr<tsCacheReader> Open(const TempDir& dir, const std::vector<uint8_t>& bytes,
                                    const char* name = "c.tsc") {
    const auto path = dir / name;
    tsfixture::WriteBytes(path, bytes);
    return std::make_unique<tsCacheReader>(path);
}

// Two elements: a cube with channel 1 and a second cube with channels 1 and 2.
CacheFixture TwoCubes(int version, bool normals) {
    CacheFixture f;
    f.version = version;
    f.elements.push_back(tsfixture::CubeElement("Box001", {}, normals));
    f.elements.push_back(tsfixture::CubeElement("Box002", {3, 0, 0}, false));
    tsfixture::Channel c2;
    c2.channel = 2;
    c2.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    c2.faces.assign(12, {0, 1, 2});
    f.elements[1].channels.push_back(c2);
    f.samples.assign(3, std::vector<tsfixture::Record>(2));
    return f;
}

} // namespace

TEST(ReaderHeader, EveryAcceptanceTestRejectsWithInvalidCache) {
    using Edit = std::function<void(tsfixture::HeaderOverrides&)>;
    // Each edit aims at one rule in an otherwise good header. Some values sit right at the limit:
    // a record takes 49 bytes, so a block of 48 is one byte short for the single element, and the
    // node table must start at exactly 256, so 255 and 257 both fail.
    const std::vector<std::pair<const char*, Edit>> cases = {
        {"version 0", [](auto& h) { h.version = 0; }},
        {"version 4", [](auto& h) { h.version = 4; }},
        {"start after end", [](auto& h) { h.start = 10, h.end = 9; }},
        {"step 0", [](auto& h) { h.stepSize = 0; }},
        {"frame rate 0", [](auto& h) { h.frameRate = 0; }},
        {"negative node count", [](auto& h) { h.numNodes = -1; }},
        {"negative sample count", [](auto& h) { h.numSamples = -1; }},
        {"sample block 0", [](auto& h) { h.sampleBlockSize = 0; }},
        {"sample block smaller than the records", [](auto& h) { h.sampleBlockSize = 48; }},
        {"node table at 255", [](auto& h) { h.nodeTableOffset = 255; }},
        {"node table at 257", [](auto& h) { h.nodeTableOffset = 257; }},
        {"transforms at 256", [](auto& h) { h.transformDataOffset = 256; }},
        {"no elements", [](auto& h) { h.numNodes = 0, h.sampleBlockSize = 0; }},
    };
    TempDir dir;
    CacheFixture base = tsfixture::MovingCubes(1, 2);
    for (const auto& [what, edit] : cases) {
        CacheFixture f = base;
        edit(f.header);
        auto r = Open(dir, f.bytes());
        EXPECT_EQ(r->errorCode(), kErrInvalidCache) << what;
        EXPECT_EQ(r->errorText(), L"Invalid cache file.") << what;
        EXPECT_FALSE(r->isLoaded()) << what;
        EXPECT_EQ(r->cacheStart(), std::numeric_limits<int32_t>::min()) << what;
        EXPECT_EQ(r->cacheNumNodes(), 0) << what;
    }
    for (int i = 0; i < 7; ++i) {
        CacheFixture f = base;
        std::string magic = "TSCACHE";
        magic[size_t(i)] = char(magic[size_t(i)] + 1);
        f.header.magic = magic;
        EXPECT_EQ(Open(dir, f.bytes())->errorCode(), kErrInvalidCache) << "magic byte " << i;
    }
    // A header that fails a test is invalid even when the file is also too short.
    CacheFixture f = base;
    f.header.version = 9;
    auto bytes = f.bytes();
    // 100 bytes end before offset 256, where the node table starts. With a good header the same
    // cut would give kErrReadPastEOF, as the truncation test shows.
    bytes.resize(100);
    EXPECT_EQ(Open(dir, bytes)->errorCode(), kErrInvalidCache);
}

TEST(ReaderHeader, UntestedBytesMayHoldAnything) {
    TempDir dir;
    CacheFixture f = tsfixture::MovingCubes(2, 3);
    f.header.reserved = 0xAB;
    f.header.hasVisibility = 0x7F;
    auto r = Open(dir, f.bytes());
    ASSERT_TRUE(r->isLoaded()) << r->errorCode();
    EXPECT_TRUE(r->cacheHasVisibility());
}

TEST(ReaderHeader, MissingFileIsFileNotFound) {
    TempDir dir;
    tsCacheReader r(dir / "nothing.tsc");
    EXPECT_EQ(r.errorCode(), kErrFileNotFound);
    EXPECT_EQ(r.errorText(), L"File not found.");
    EXPECT_EQ(r.fileSize(), 0);
}

TEST(ReaderOpen, EveryTruncationIsReadPastEOF) {
    TempDir dir;
    for (int version : {1, 2, 3}) {
        CacheFixture f = TwoCubes(version, version != 1);
        if (version == 3) f.deform = tsfixture::Deformation{};
        const auto bytes = f.bytes();
        // The loop stops where the transforms end, because a version 3 file cut inside its
        // deformation section still loads, just without a usable deformation index. Shorter
        // lengths, starting from an empty file, must all report kErrReadPastEOF.
        const size_t transformEnd = f.layout().deform;
        for (size_t len = 0; len < transformEnd; ++len) {
            auto r = Open(dir, {bytes.begin(), bytes.begin() + long(len)});
            ASSERT_EQ(r->errorCode(), kErrReadPastEOF) << "version " << version << ", " << len << " bytes";
            ASSERT_FALSE(r->isLoaded());
        }
        EXPECT_TRUE(Open(dir, bytes)->isLoaded());
    }
}

TEST(ReaderOpen, CraftedCountsAreRefusedBeforeAllocation) {
    struct Case {
        const char* what;
        // Adding up the entry layout gives the offsets: 4 + 6 + 24 = 34 for the vertex count, then
        // 38 and 42 for the face and channel counts. The first channel follows with its number at
        // 46 and its map vertex count at 50. The sums hold only for a six-character name.
        size_t fieldOffset; // from the start of the first element entry (name "Box001", 6 bytes)
        int32_t value;
        int error;
    };
    // Entry layout: nameLength(4) name(6) bounds(24) numVerts numFaces numChannels, pairs.
    const std::vector<Case> cases = {
        {"negative name length", 0, -1, kErrInvalidCache},
        {"oversized name length", 0, 0x7FFFFFFF, kErrReadPastEOF},
        {"negative vertex count", 34, -5, kErrInvalidCache},
        {"oversized vertex count", 34, 0x10000000, kErrReadPastEOF},
        {"negative face count", 38, -1, kErrInvalidCache},
        {"oversized face count", 38, 0x7FFFFFFF, kErrReadPastEOF},
        {"negative channel count", 42, -1, kErrInvalidCache},
        {"oversized channel count", 42, 0x7FFFFFFF, kErrReadPastEOF},
        {"channel number above 99", 46, 100, kErrInvalidCache},
        {"channel number below -2", 46, -3, kErrInvalidCache},
        {"negative map vertex count", 50, -1, kErrInvalidCache},
        {"oversized map vertex count", 50, 0x7FFFFFFF, kErrReadPastEOF},
    };
    TempDir dir;
    CacheFixture f = TwoCubes(2, false);
    const auto good = f.bytes();
    const size_t entry = f.layout().elementEntries[0];
    for (const Case& c : cases) {
        auto bytes = good;
        format::StoreI32(bytes.data() + entry + c.fieldOffset, c.value);
        g_largestAlloc = 0;
        g_trackAllocs = true;
        auto r = Open(dir, bytes);
        g_trackAllocs = false;
        EXPECT_EQ(r->errorCode(), c.error) << c.what;
        EXPECT_FALSE(r->isLoaded()) << c.what;
        // The limit is four times the file plus a fixed 65536 bytes. Sizing even a one-byte array
        // by 0x7FFFFFFF would ask for about 2 GB and go far beyond it.
        EXPECT_LT(g_largestAlloc.load(), 4 * good.size() + (1u << 16)) << c.what;
    }
    // A node count far beyond what the file could hold.
    f.header.numNodes = 0x01000000;
    // At 49 bytes a record this block size, 822083584, still fits in an int32 and matches the node
    // count. The header therefore passes its own checks, and with no samples it is the missing
    // element entries that give kErrReadPastEOF.
    f.header.sampleBlockSize = 0x01000000 * 49;
    f.header.numSamples = 0;
    g_largestAlloc = 0;
    g_trackAllocs = true;
    auto r = Open(dir, f.bytes());
    g_trackAllocs = false;
    EXPECT_EQ(r->errorCode(), kErrReadPastEOF);
    EXPECT_LT(g_largestAlloc.load(), 4 * good.size() + (1u << 16));
}

TEST(ReaderOpen, IndicesOutsideTheirArraysAreInvalid) {
    TempDir dir;
    {
        CacheFixture f = TwoCubes(2, false);
        f.elements[0].faces[3].v[1] = 8; // one past the last vertex
        EXPECT_EQ(Open(dir, f.bytes())->errorCode(), kErrInvalidCache);
    }
    {
        CacheFixture f = TwoCubes(2, false);
        f.elements[1].channels[1].faces[0] = {0, 1, 3};
        EXPECT_EQ(Open(dir, f.bytes())->errorCode(), kErrInvalidCache);
    }
    {
        CacheFixture f = TwoCubes(2, false);
        f.elements[0].channels.push_back(f.elements[0].channels[0]); // channel 1 twice
        EXPECT_EQ(Open(dir, f.bytes())->errorCode(), kErrInvalidCache);
    }
}

TEST(ReaderOpen, CombinedMeshLaysElementsOutInOrder) {
    TempDir dir;
    CacheFixture f = TwoCubes(2, false);
    f.elements[1].faces[0].matID = 9;
    auto r = Open(dir, f.bytes());
    ASSERT_TRUE(r->isLoaded()) << r->errorCode();
    const CacheInfo& info = *r->info();
    EXPECT_EQ(info.totalVerts, 16);
    EXPECT_EQ(info.totalFaces, 24);
    EXPECT_EQ(info.lowChannel, 1);
    EXPECT_EQ(info.highChannel, 2);
    EXPECT_EQ(info.channelTotals, (std::map<int, int32_t>{{1, 16}, {2, 3}}));

    const Mesh& m = r->fullMesh();
    ASSERT_EQ(m.getNumVerts(), 16);
    ASSERT_EQ(m.getNumFaces(), 24);
    EXPECT_EQ(m.getNumMaps(), 3);
    for (int e = 0; e < 2; ++e) {
        const auto& src = f.elements[size_t(e)];
        for (int i = 0; i < 8; ++i) EXPECT_EQ(m.verts[size_t(8 * e + i)], src.verts[size_t(i)]);
        for (int j = 0; j < 12; ++j) {
            const Face& face = m.faces[size_t(12 * e + j)];
            const auto& sf = src.faces[size_t(j)];
            // The second cube's indices are shifted by the 8 vertices before it, so its vertex 5
            // becomes 13 in the combined mesh.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(face.v[k], sf.v[size_t(k)] + 8u * e);
            EXPECT_EQ(face.getMatID(), sf.matID);
            EXPECT_EQ(face.smGroup, sf.smGroup);
            EXPECT_EQ(face.getEdgeVisFlags(), sf.edgeVis & 7u);
            EXPECT_FALSE(face.Hidden());
            EXPECT_EQ(m.faceSel[size_t(12 * e + j)], sf.selected != 0);
            // Map face i belongs to face i, offset by the earlier elements' map vertices.
            const TVFace& tf = m.Map(1).tf[size_t(12 * e + j)];
            for (int k = 0; k < 3; ++k) EXPECT_EQ(tf.t[k], src.channels[0].faces[size_t(j)][size_t(k)] + 8u * e);
        }
    }
    EXPECT_EQ(m.Map(1).getNumVerts(), 16);
    // Channel 2 exists on the second element only; its faces sit at the second element's faces.
    ASSERT_TRUE(m.mapSupport(2));
    EXPECT_EQ(m.Map(2).getNumVerts(), 3);
    // Face 12 is the second element's first face. Its map index stays 2 without a shift, since the
    // first element adds no vertices to channel 2.
    EXPECT_EQ(m.Map(2).tf[12].t[2], 2u);
    EXPECT_EQ(r->elementMatID(1, 0), 9);
    EXPECT_EQ(r->boxMesh().faces[12].getMatID(), 9); // combined box carries the first face's ID
    EXPECT_EQ(r->elementBox(1).faces[0].getMatID(), 0);

    // Each element's own mesh is the same construction without offsets.
    const Mesh& own = r->elementMesh(1);
    EXPECT_EQ(own.getNumMaps(), 3);
    EXPECT_EQ(own.faces[5].v[0], f.elements[1].faces[5].v[0]);
    EXPECT_FALSE(r->elementMesh(0).mapSupport(2));
}

TEST(ReaderOpen, VersionsDecodeToTheSameMeshesApartFromNormals) {
    TempDir dir;
    auto v1 = Open(dir, TwoCubes(1, true).bytes(), "v1.tsc");
    auto v2 = Open(dir, TwoCubes(2, true).bytes(), "v2.tsc");
    CacheFixture f3 = TwoCubes(3, true);
    f3.deform = tsfixture::Deformation{};
    auto v3 = Open(dir, f3.bytes(), "v3.tsc");
    for (auto* r : {v1.get(), v2.get(), v3.get()}) ASSERT_TRUE(r->isLoaded()) << r->errorCode();

    // ASSERT in a lambda leaves only the lambda, so the test goes on after a mismatch. It has to
    // stand before the loop, which indexes both meshes with the map count of the first. Hidden
    // maps have negative numbers, hence the start at -NUM_HIDDENMAPS.
    auto same = [](const Mesh& a, const Mesh& b) {
        EXPECT_EQ(a.verts, b.verts);
        EXPECT_EQ(a.faces, b.faces);
        EXPECT_EQ(a.faceSel, b.faceSel);
        ASSERT_EQ(a.getNumMaps(), b.getNumMaps());
        for (int c = -NUM_HIDDENMAPS; c < a.getNumMaps(); ++c) EXPECT_EQ(a.Map(c), b.Map(c)) << c;
    };
    same(v1->fullMesh(), v2->fullMesh());
    same(v2->fullMesh(), v3->fullMesh());
    same(v1->boxMesh(), v2->boxMesh());

    // Version 1 never has explicit normals, though its face records carry three floats.
    EXPECT_FALSE(v1->cacheHasSpecifiedNormals());
    EXPECT_EQ(v1->fullMesh().GetSpecifiedNormals(), nullptr);
    ASSERT_TRUE(v2->cacheHasSpecifiedNormals());
    const MeshNormalSpec* n = v2->fullMesh().GetSpecifiedNormals();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetNumFaces(), 24);
    // The first cube's corners carry the recorded normals, marked specified and explicit.
    const CacheFixture f2 = TwoCubes(2, true);
    const auto& rec = f2.elements[0].faces[4];
    for (int k = 0; k < 3; ++k) {
        // Face 4 lies in the first cube, so its index is the same in the fixture's element and in
        // the combined mesh. Face 16 is 12 + 4, the matching face of the second cube.
        EXPECT_EQ(n->GetNormal(4, k), rec.normals[size_t(k)]);
        EXPECT_TRUE(n->Face(4).GetSpecified(k));
        EXPECT_TRUE(n->GetNormalExplicit(n->Face(4).GetNormalID(k)));
        EXPECT_FALSE(n->Face(16).GetSpecified(k)); // the second cube has none
    }
    EXPECT_NE(v2->elementMesh(0).GetSpecifiedNormals(), nullptr);
    EXPECT_EQ(v2->elementMesh(1).GetSpecifiedNormals(), nullptr);
}

TEST(ReaderOpen, BoxMeshFollowsTheBoundsLayout) {
    TempDir dir;
    CacheFixture f = TwoCubes(2, false);
    f.elements[0].bounds = std::array<Point3, 2>{Point3{-1, -2, -3}, Point3{4, 5, 6}};
    auto r = Open(dir, f.bytes());
    ASSERT_TRUE(r->isLoaded());
    const Mesh& box = r->elementBox(0);
    ASSERT_EQ(box.getNumVerts(), 8);
    ASSERT_EQ(box.getNumFaces(), 12);
    // The bits of a corner's index choose between minimum and maximum: bit 0 for x, bit 1 for y,
    // bit 2 for z. Corner 3 is binary 011, so it takes the maximum x and y and the minimum z, (4,
    // 5, -3), and corner 6 is 110, giving (-1, 5, 6).
    EXPECT_EQ(box.verts[0], (Point3{-1, -2, -3}));
    EXPECT_EQ(box.verts[3], (Point3{4, 5, -3}));
    EXPECT_EQ(box.verts[6], (Point3{-1, 5, 6}));
    // Each row holds three corner indices and a smoothing group. Two neighbouring rows form one
    // side of the box and share a group, so the sides do not smooth into each other.
    const DWORD expected[12][4] = {{0, 2, 3, 2},  {3, 1, 0, 2},  {4, 5, 7, 4},  {7, 6, 4, 4},
                                   {0, 1, 5, 8},  {5, 4, 0, 8},  {1, 3, 7, 16}, {7, 5, 1, 16},
                                   {3, 2, 6, 32}, {6, 7, 3, 32}, {2, 0, 4, 64}, {4, 6, 2, 64}};
    for (int i = 0; i < 12; ++i) {
        const Face& face = box.faces[size_t(i)];
        EXPECT_EQ((std::array<DWORD, 4>{face.v[0], face.v[1], face.v[2], face.smGroup}),
                  (std::array<DWORD, 4>{expected[i][0], expected[i][1], expected[i][2], expected[i][3]}));
        EXPECT_EQ(face.flags, 0x43u);
    }
    // In the combined box the second element uses vertices 8..15.
    EXPECT_EQ(r->boxMesh().faces[12].v[0], 8u);
}

TEST(ReaderOpen, GettersAndNames) {
    TempDir dir;
    CacheFixture f = tsfixture::MovingCubes(3, 10);
    // Times are in ticks, 160 to a frame at 30 fps. Ten samples span nine steps, so the end is 800
    // + 9 * 320 = 3680, while the frame count is 10 samples times 2 frames, 20.
    f.start = 800;
    f.step = 320; // two frames at 30 fps
    f.elements[0].name = "Debris_01";
    f.elements[1].name = "debris_02";
    f.elements[2].name = "";
    auto r = Open(dir, f.bytes());
    ASSERT_TRUE(r->isLoaded());
    EXPECT_EQ(r->fileVersion(), 2);
    EXPECT_EQ(r->cacheStart(), 800);
    EXPECT_EQ(r->cacheEnd(), 800 + 9 * 320);
    EXPECT_EQ(r->cacheNumSamples(), 10);
    EXPECT_EQ(r->numFrames(), 20);
    const auto layout = f.layout();
    EXPECT_EQ(r->baseDataSize(), int64_t(layout.transform) - 256);
    EXPECT_EQ(r->sampleDataSize(), 3 * 49 * 10);

    std::vector<std::wstring> names;
    ASSERT_TRUE(r->elementNames(names));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Debris_01", L"debris_02", L""}));
    std::map<int, std::wstring> matching;
    // Matching ignores case, and ? stands for one character, so both debris names fit and the
    // empty one does not. The map's keys are element indices.
    ASSERT_TRUE(r->elementNamesMatching(L"DEBRIS_0?", matching));
    EXPECT_EQ(matching.size(), 2u);
    EXPECT_EQ(matching.at(1), L"debris_02");

    tsCacheReader missing(dir / "none.tsc");
    EXPECT_FALSE(missing.elementNames(names));
    EXPECT_EQ(missing.numFrames(), 0);
    EXPECT_EQ(missing.baseDataSize(), 0);
}

TEST(ReaderOpen, ReloadAfterReplacementClearsTheError) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    tsfixture::WriteBytes(path, {'n', 'o', 'p', 'e'});
    tsCacheReader r(path);
    EXPECT_TRUE(r.hasFailed());
    const CacheFixture f = tsfixture::MovingCubes(2, 4);
    f.writeTo(path);
    r.reload();
    EXPECT_EQ(r.errorCode(), kErrNone);
    EXPECT_TRUE(r.isLoaded());
    EXPECT_EQ(r.cacheNumNodes(), 2);
    EXPECT_EQ(r.fileSize(), 4); // measured once, at construction
}

TEST(ReaderOpen, MaterialLibraryNextToTheCache) {
    TempDir dir;
    tsfixture::MovingCubes(1, 2).writeTo(dir / "shot.tsc");
    EXPECT_EQ(tsCacheReader::MaterialLibraryPath(dir / "shot.tsc"), dir / "shot.mat");
    {
        tsCacheReader r(dir / "shot.tsc");
        EXPECT_EQ(r.firstMaterial(), nullptr); // no library is no error
        EXPECT_FALSE(r.hasFailed());
    }
    MtlBaseLib lib;
    auto tex = std::make_shared<BitmapTex>();
    tex->SetName(L"Map");
    auto mtl = std::make_shared<Mtl>();
    mtl->SetName(L"Concrete");
    // The texture goes in first, so firstMaterial must pass over it and return the first entry
    // that is a material.
    lib.AddMtl(tex);
    lib.AddMtl(mtl);
    ASSERT_TRUE(SaveMaterialLib(dir / "shot.mat", lib));
    tsCacheReader r(dir / "shot.tsc");
    ASSERT_NE(r.firstMaterial(), nullptr);
    EXPECT_EQ(r.firstMaterial()->GetName(), L"Concrete");
}
