/*
 * Writes small cube scenes to cache files and checks the result twice over: through a reader
 * opened on the finished file, and on the raw bytes where the reader would mask or skip something.
 * The fixture keeps one list of nodes, meshes and tick ranges. Both the writer's elements and the
 * record table are built from that list, so their order agrees unless a test breaks it on purpose.
 * A test adds its nodes first, builds the writer, sets a chunk size or progress callback if it
 * needs one, calls write, and then looks at the error code, the combined material and the file.
 */
#include "cachefile/writer.h"
#include "cachefile/format.h"
#include "cachefile/reader.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace TesselTools;
using tsfixture::TempDir;

namespace {

// The sides of a cube in material order (-z, +z, -y, +x, +y, -x), two faces each.
constexpr DWORD kCubeFaces[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                     {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
// Outward normals in the side order of kCubeFaces, so face j takes entry j / 2: faces 6 and 7 have
// all their corners at x = 1 and take {1, 0, 0}.
const Point3 kSideNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};

// A unit cube at offset: material ID and smoothing group by side, varied edge visibility,
// odd faces selected, one face carrying the hidden flag (which the file does not store),
// the given map channels (vertices scaled per channel, corners turned so they differ from
// the geometric faces) and, when asked, explicit normals that differ per corner.
Mesh Cube(Point3 offset, std::vector<int> channels = {1}, bool normals = false) {
    Mesh m;
    m.setNumVerts(8);
    // The bits of i are the coordinates, x lowest: vertex 5 is binary 101 and lands at (1, 0, 1).
    // The corner indices in kCubeFaces rely on this numbering.
    for (int i = 0; i < 8; ++i) m.verts[size_t(i)] = offset + Point3{i & 1, (i >> 1) & 1, (i >> 2) & 1};
    m.setNumFaces(12);
    for (size_t j = 0; j < 12; ++j) {
        Face& f = m.faces[j];
        f.setVerts(kCubeFaces[j][0], kCubeFaces[j][1], kCubeFaces[j][2]);
        f.setMatID(MtlID(j / 2));
        f.setSmGroup(1u << (j / 2));
        // Three patterns in turn, none of them empty, so a flag stored with the wrong face or edge
        // shows up in the comparison.
        f.setEdgeVisFlags(j % 3 == 0 ? EDGE_A | EDGE_B : j % 3 == 1 ? EDGE_B | EDGE_C : EDGE_ALL);
        if (j % 2) m.faceSel.Set(j);
    }
    m.faces[4].SetHide(true);
    int numMaps = 0;
    // The count must exceed the highest channel number: {-2, 0, 3} gives 4. A negative channel
    // adds nothing, since -2 + 1 stays below the starting 0.
    for (const int c : channels) numMaps = std::max(numMaps, c + 1);
    m.setNumMaps(numMaps);
    for (const int c : channels) {
        m.setMapSupport(c, true);
        m.setNumMapVerts(c, 8);
        // The factor is positive and different for each channel: 1 for channel -2, 3 for channel
        // 0, 6 for channel 3. Swapped channels, or one wrongly filled with zeros, therefore cannot
        // compare equal.
        for (int i = 0; i < 8; ++i) m.mapVerts(c)[i] = m.verts[size_t(i)] * float(c + 3);
        for (size_t j = 0; j < 12; ++j) m.mapFaces(c)[j].setTVerts(kCubeFaces[j][1], kCubeFaces[j][2], kCubeFaces[j][0]);
    }
    if (normals) {
        // Has to come before the pointer is dereferenced below, because a mesh without specified
        // normals returns null there.
        m.SpecifyNormals();
        MeshNormalSpec& normalSet = *m.GetSpecifiedNormals();
        normalSet.SetNumFaces(12);
        normalSet.SetNumNormals(36);
        for (int j = 0; j < 12; ++j) {
            for (int k = 0; k < 3; ++k) {
                // One normal per corner, 36 in all, with nothing shared between faces: corner 2 of
                // face 5 has ID 17.
                const int id = 3 * j + k;
                // The corners of a face get x offsets of 0, 0.125 and 0.25, so corners stored in
                // the wrong order are noticed. The vectors are not unit length, and the exact
                // comparison later also demands that they come back unnormalised.
                normalSet.Normal(id) = kSideNormals[j / 2] + Point3{0.125f * float(k), 0.0f, 0.0f};
                normalSet.SetNormalExplicit(id, true);
                normalSet.Face(j).SetNormalID(k, id);
                normalSet.Face(j).SetSpecified(k, true);
            }
        }
    }
    return m;
}

// Compares what the file keeps of a mesh: vertices, faces (material ID shifted by idShift),
// selection, every map channel and, when expected, the corner normals.
void ExpectMeshStored(const Mesh& got, const Mesh& want, int idShift, bool normals, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.verts, want.verts);
    // An assertion, not an expectation, because the loop below indexes got.faces by the face count
    // of want.
    ASSERT_EQ(got.getNumFaces(), want.getNumFaces());
    for (size_t j = 0; j < want.faces.size(); ++j) {
        const Face &g = got.faces[j], &w = want.faces[j];
        EXPECT_EQ(g.v[0], w.v[0]) << j;
        EXPECT_EQ(g.v[1], w.v[1]) << j;
        EXPECT_EQ(g.v[2], w.v[2]) << j;
        EXPECT_EQ(g.getMatID(), MtlID(w.getMatID() + idShift)) << j;
        EXPECT_EQ(g.smGroup, w.smGroup) << j;
        EXPECT_EQ(g.getEdgeVisFlags(), w.getEdgeVisFlags()) << j;
        EXPECT_EQ(got.faceSel[j], want.faceSel[j]) << j;
    }
    for (int c = MAP_ALPHA; c < MAX_MESHMAPS; ++c) {
        // Checked for unsupported channels too, so a channel that the file adds to a mesh fails
        // here instead of being passed over.
        ASSERT_EQ(got.mapSupport(c), want.mapSupport(c)) << "channel " << c;
        if (!want.mapSupport(c)) continue;
        EXPECT_EQ(got.Map(c).tv, want.Map(c).tv) << "channel " << c;
        EXPECT_EQ(got.Map(c).tf, want.Map(c).tf) << "channel " << c;
    }
    // Checks both directions: normals must be present when expected and absent otherwise. A failed
    // assertion leaves this helper before the null pointer could be used below, but the calling
    // test carries on.
    ASSERT_EQ(got.GetSpecifiedNormals() != nullptr, normals);
    if (!normals) return;
    for (int j = 0; j < want.getNumFaces(); ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got.GetSpecifiedNormals()->GetNormal(j, k), want.GetSpecifiedNormals()->GetNormal(j, k));
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers
// comparing two results must first make sure there is something in them.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A transform controller that fails, as a broken host query would.
class ThrowingController : public Matrix3Controller {
public:
    // The exception leaves through the node's transform query inside write, which has to turn it
    // into an error code.
    Matrix3 GetValue(TimeValue, Interval*) const override { throw std::runtime_error("no transform"); }
    void SetValue(TimeValue, const Matrix3&) override {}
    bool IsAnimated() const override { return true; }
};

// One call of the progress callback. The defaulted equality lets a whole sequence of calls be
// compared as a vector.
struct Progress {
    uint32_t done, total;
    bool operator==(const Progress&) const = default;
};

// Nodes of a fresh scene, each with the mesh it hands the writer and its row's tick range.
class WriterTest : public testing::Test {
protected:
    struct Item {
        INode* node;
        Mesh mesh;
        int32_t startTick, endTick;
    };

    void SetUp() override {
        // Installed before any node is created. The frame rate set next is the one the reader
        // later reports as the cache's.
        SetCOREInterface(&ip);
        ip.SetFrameRate(25);
    }
    // The global interface points at a member of this fixture, so it is cleared before that member
    // is destroyed.
    void TearDown() override { SetCOREInterface(nullptr); }

    // A node moving, turning and growing over [0, 4800].
    INode* Add(std::wstring name, Mesh mesh, int32_t startTick = 0, int32_t endTick = 4800) {
        // The object gets its own copy of the mesh. The parameter is still needed afterwards, as
        // it is moved into items at the end.
        INode* node = ip.GetScene().CreateNode(std::make_shared<TriObject>(mesh), std::move(name));
        // Read before the new item is appended, so it counts from 1 and gives each node in the
        // list its own motion: the first goes from (1, 0, -1) to (3, 3, 1), the second from (2, 0,
        // -2) to (4, 6, 1). Mixed-up records would then show in the transforms.
        const float k = float(items.size() + 1);
        auto c = std::make_shared<KeyframeMatrix3Controller>();
        c->SetPositionKey(0, {k, 0.0f, -k});
        c->SetPositionKey(4800, {k + 2.0f, 3.0f * k, 1.0f});
        c->SetRotationKey(0, Quat());
        c->SetRotationKey(4800, Quat(AngAxis({0.0f, 0.6f, 0.8f}, 0.7f * k)));
        c->SetScaleKey(0, {1.0f, 1.0f, 1.0f});
        c->SetScaleKey(4800, {1.5f, 0.5f, k});
        node->SetTMController(c);
        items.push_back({node, std::move(mesh), startTick, endTick});
        return node;
    }

    // One row per item in list order, the same order in which Writer adds the elements. The writer
    // rejects a table whose row names another node, as the failure test shows.
    std::vector<RecordElement> Table() const {
        std::vector<RecordElement> table;
        for (const Item& i : items) table.push_back({i.node, i.startTick, i.endTick});
        return table;
    }

    // A writer holding a copy of every item's mesh.
    std::unique_ptr<tsCacheWriter> Writer(const std::filesystem::path& path, int32_t start, int32_t end, int32_t step,
                                          int32_t version = 2, const Matrix3& reference = Matrix3()) {
        auto w = std::make_unique<tsCacheWriter>(path, reference, start, end, step, version);
        // Copies, because the originals serve as the expected values afterwards and may go to a
        // second writer. An expectation is used since a fatal assertion cannot return from a
        // function that has a result.
        for (const Item& i : items) EXPECT_TRUE(w->addElement(i.node, std::make_unique<Mesh>(i.mesh)));
        return w;
    }

    Interface ip;
    TempDir dir;
    std::vector<Item> items;
};

} // namespace

TEST_F(WriterTest, ReadsBackAsWrittenInBothVersions) {
    Add(L"Box001", Cube({0, 0, 0}, {0, 1}, true));
    Add(L"Box002", Cube({3, 0, 0}, {0, 1}));
    const Matrix3 reference = RotateZMatrix(0.3f) * TransMatrix({-1.0f, 2.0f, 0.5f});
    const int32_t start = 160, end = 160 + 6 * 760, step = 760; // inside every row
    // Indexed by the version number itself, 1 or 2; entry 0 stays unused.
    int64_t transformOffset[3] = {};

    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        const auto path = dir / (tsfixture::Numbered("v", version) + ".tsc");
        auto w = Writer(path, start, end, step, version, reference);
        ASSERT_TRUE(w->write(Table())) << w->errorCode();
        EXPECT_EQ(w->errorCode(), kErrNone);
        // write closes the file on its own, so the reader can open it while the writer object is
        // still alive.
        EXPECT_FALSE(w->isOpen());
        EXPECT_EQ(w->combinedMaterial(), nullptr);

        tsCacheReader r(path);
        ASSERT_TRUE(r.isLoaded()) << r.errorCode();
        EXPECT_EQ(r.fileVersion(), version);
        EXPECT_EQ(r.cacheStart(), start);
        EXPECT_EQ(r.cacheEnd(), end);
        EXPECT_EQ(r.cacheStepSize(), step);
        EXPECT_EQ(r.cacheFrameRate(), 25);
        EXPECT_EQ(r.cacheNumNodes(), 2);
        ASSERT_EQ(r.cacheNumSamples(), 7);
        // Two elements of 49 bytes each per sample.
        EXPECT_EQ(r.sampleBlockSize(), 98);
        // The samples run from 160 to 4720, inside the 0 to 4800 of both rows, and no node has a
        // visibility controller, so nothing is ever invisible.
        EXPECT_FALSE(r.cacheHasVisibility());
        EXPECT_EQ(r.cacheHasSpecifiedNormals(), version == 2);
        EXPECT_EQ(r.fileSize(), r.transformDataOffset() + 7 * 98);
        transformOffset[version] = r.transformDataOffset();

        // What the reader masks or skips: only edge bits in the edge byte (not the hidden
        // flag), and zeros where no normals are stored.
        const std::vector<uint8_t> bytes = FileBytes(path);
        // An entry of the element table is the name length and its six characters, the bounds,
        // three counts, eight bytes for each of two channels and, in version 2, the normals byte:
        // 62 bytes in version 1 and 63 in version 2.
        const size_t entry = 4 + 6 + 24 + 12 + 2 * 8 + (version == 2 ? 1 : 0), record = version == 1 ? 32 : 56;
        // The table follows the 256-byte header, so in version 2 the first vertex is at 256 + 126
        // = 382.
        size_t at = 256 + 2 * entry;
        for (int n = 0; n < 2; ++n) {
            // Steps over the eight vertices. The second element's vertices directly follow the
            // first one's faces, because the map channels come after the base meshes of all
            // elements.
            at += 8 * 12;
            for (size_t j = 0; j < 12; ++j, at += record) {
                ASSERT_LE(at + record, bytes.size());
                EXPECT_EQ(bytes[at + 6], items[size_t(n)].mesh.faces[j].getEdgeVisFlags()) << n << " " << j;
                // In version 2 the first element is the one with real normals, so its bytes are
                // not zero. The reader comparison below covers them.
                if (version == 2 && n == 0) continue;
                for (size_t b = 20; b < record; ++b) EXPECT_EQ(bytes[at + b], 0) << n << " " << j << " " << b;
            }
        }

        for (int n = 0; n < 2; ++n) {
            const Mesh& want = items[size_t(n)].mesh;
            EXPECT_EQ(r.element(n).name, items[size_t(n)].node->GetName());
            // The stored bounds are those of the mesh as handed over, without the node's
            // transform.
            const Box3 box = want.getBoundingBox();
            EXPECT_EQ(r.element(n).boundsMin, box.pmin);
            EXPECT_EQ(r.element(n).boundsMax, box.pmax);
            ExpectMeshStored(r.elementMesh(n), want, 0, version == 2 && n == 0, "element " + std::to_string(n));
        }
        for (int s = 0; s < 7; ++s) {
            ASSERT_TRUE(r.loadSample(s, true));
            const TimeValue t = start + s * step;
            for (int n = 0; n < 2; ++n) {
                // The reference is applied after the node's own transform. The product depends on
                // the order, and the rows must match exactly, with no tolerance.
                const Matrix3 want = items[size_t(n)].node->GetObjTMAfterWSM(t) * reference;
                for (int row = 0; row < 4; ++row) EXPECT_EQ(r.sampleTransform(n, s)[row], want[row]) << s << n << row;
                EXPECT_TRUE(r.sampleVisible(n, s));
            }
        }
    }
    // Version 1 face records are 24 bytes shorter (no corner normals) and its table has no
    // normals byte per element.
    EXPECT_EQ(transformOffset[2] - transformOffset[1], 24 * 24 + 2);
}

// An empty range still holds the sample at its start, even though the step of 160 never fits into
// it: one element and one sample make a single 49-byte record.
TEST_F(WriterTest, OneSampleWhenStartIsEnd) {
    Add(L"Box", Cube({}));
    const auto path = dir / "one.tsc";
    ASSERT_TRUE(Writer(path, 480, 480, 160)->write(Table()));
    tsCacheReader r(path);
    ASSERT_TRUE(r.isLoaded());
    EXPECT_EQ(r.cacheNumSamples(), 1);
    EXPECT_EQ(r.cacheStart(), 480);
    EXPECT_EQ(r.cacheEnd(), 480);
    EXPECT_EQ(r.fileSize() - r.transformDataOffset(), 49);
}

// The chunk size may change how often the file is written to, but not one byte of the result.
TEST_F(WriterTest, ChunkedTransformsGiveTheBytesOfOneChunk) {
    for (int i = 0; i < 3; ++i) Add(L"Box" + std::to_wstring(i), Cube({float(i), 0, 0}));
    // 3 elements x 11 samples = 33 records. Chunks hold whole samples when they can: room
    // for 5 records (the odd bytes do not make a record) holds one sample of 3, so 11 chunks.
    // Room for 2 records is less than a sample: records in file order, 16 full chunks and
    // a last one of 1.
    struct Case {
        size_t chunkBytes;
        int chunks;
    };
    std::vector<uint8_t> bytes[3];
    const Case cases[] = {{tsCacheWriter::kChunkBytes, 1}, {5 * 49 + 17, 11}, {2 * 49, 17}};
    for (size_t k = 0; k < 3; ++k) {
        const auto path = dir / (tsfixture::Numbered("c", k) + ".tsc");
        auto w = Writer(path, 0, 4800, 480);
        w->setChunkBytesForTesting(cases[k].chunkBytes);
        int chunks = 0;
        w->setProgressCallback([&](uint32_t done, uint32_t total) {
            // Picks out the reports of transform chunks. Base mesh reports stop at (2, 3), and map
            // channel reports have a total in bytes far above 3, so neither is counted.
            chunks += done == 3 && total == 3 ? 1 : 0;
            return true;
        });
        ASSERT_TRUE(w->write(Table()));
        EXPECT_EQ(chunks, cases[k].chunks);
        bytes[k] = FileBytes(path);
    }
    // FileBytes returns nothing for a file it cannot open, and three empty vectors would compare
    // equal.
    ASSERT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(bytes[0], bytes[2]);
    tsCacheReader r(dir / "c1.tsc");
    ASSERT_TRUE(r.isLoaded());
    EXPECT_EQ(r.fileSize() - r.transformDataOffset(), 3 * 11 * 49);
}

// The file stores one channel list for all elements, the union of what they use. An element
// lacking one of those channels gets it filled in.
TEST_F(WriterTest, EveryElementGetsEveryChannel) {
    // Channels: alpha (-2), vertex colour (0), texture 1 and 3, spread over three elements.
    Add(L"UV1", Cube({}, {1}));
    Add(L"Plain", Cube({2, 0, 0}, {}));
    Add(L"Mixed", Cube({4, 0, 0}, {-2, 0, 3}));
    const auto path = dir / "ch.tsc";
    ASSERT_TRUE(Writer(path, 0, 960, 480)->write(Table()));
    tsCacheReader r(path);
    ASSERT_TRUE(r.isLoaded()) << r.errorCode();
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const Mesh& want = items[size_t(n)].mesh;
        const Mesh& got = r.elementMesh(n);
        std::vector<int> listed;
        for (const auto& entry : r.element(n).channels) listed.push_back(entry.first);
        // The union in ascending order. Channel 2 lies between used ones but no element has it, so
        // it is not listed.
        EXPECT_EQ(listed, (std::vector<int>{-2, 0, 1, 3}));
        for (const int c : listed) {
            SCOPED_TRACE(c);
            if (want.mapSupport(c)) {
                EXPECT_EQ(got.Map(c), want.Map(c));
                continue;
            }
            // Filled: one zero map vertex per vertex, map faces repeating the faces.
            EXPECT_EQ(got.Map(c).tv, std::vector<UVVert>(8, UVVert{}));
            // Stops before the loop indexes the map faces.
            ASSERT_EQ(got.Map(c).getNumFaces(), 12);
            for (size_t j = 0; j < 12; ++j) {
                const TVFace& tf = got.Map(c).tf[j];
                EXPECT_EQ((std::array<DWORD, 3>{tf.t[0], tf.t[1], tf.t[2]}),
                          (std::array<DWORD, 3>{want.faces[j].v[0], want.faces[j].v[1], want.faces[j].v[2]}));
            }
        }
    }
}

TEST_F(WriterTest, HiddenOrAbsentElementsAreRecordedInvisible) {
    // Samples at 0, 800, ..., 4800.
    INode* blinking = Add(L"Blinking", Cube({}));
    // Step keys hold their value up to the next key, so the node is off from 1600 until just
    // before 3200. That hits the samples at 1600 and 2400, while 3200 is visible again.
    auto vis = std::make_shared<KeyframeFloatController>();
    vis->SetKey({0, 1.0f, KeyInterp::Step});
    vis->SetKey({1600, 0.0f, KeyInterp::Step});
    vis->SetKey({3200, 1.0f, KeyInterp::Step});
    blinking->SetVisController(vis);
    INode* child = Add(L"Child", Cube({2, 0, 0}));
    blinking->AttachChild(child); // inherits the parent's visibility
    // Both ends of a row's range count as inside. This row covers the samples at 0, 800 and 1600;
    // the next one, from 1000 to 4800, covers 1600 up to and including the last sample.
    Add(L"EndsEarly", Cube({4, 0, 0}), 0, 2000);
    INode* late = Add(L"StartsLate", Cube({6, 0, 0}), 1000, 4800);
    late->SetVisController(std::make_shared<KeyframeFloatController>(0.25f)); // dim still counts as visible

    const std::vector<std::vector<bool>> expected = {
        {true, true, false, false, true, true, true},
        {true, true, false, false, true, true, true},
        {true, true, true, false, false, false, false},
        {false, false, true, true, true, true, true},
    };
    const auto path = dir / "vis.tsc";
    ASSERT_TRUE(Writer(path, 0, 4800, 800)->write(Table()));
    tsCacheReader r(path);
    ASSERT_TRUE(r.isLoaded());
    EXPECT_TRUE(r.cacheHasVisibility());
    for (int s = 0; s < 7; ++s) {
        ASSERT_TRUE(r.loadSample(s, true));
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(r.sampleVisible(n, s), expected[size_t(n)][size_t(s)]) << "element " << n << " sample " << s;
            // Invisible records still carry the transform.
            EXPECT_EQ(r.sampleTransform(n, s).GetTrans(), items[size_t(n)].node->GetObjTMAfterWSM(s * 800).GetTrans());
        }
    }
}

// The header stays zero until the write has succeeded, so a cancelled file is never taken for a
// finished one. The cancel points fall in the base meshes (0, 1), the map channels (2) and the
// transform chunks (4, 6).
TEST_F(WriterTest, ProgressByPhaseAndCancelInEachLeavesTheHeaderZero) {
    Add(L"A", Cube({}));
    Add(L"B", Cube({2, 0, 0}));
    const std::vector<RecordElement> table = Table();
    // 2 elements x 3 samples in chunks of 2 records: 3 chunks.
    auto run = [&](const std::filesystem::path& path, int cancelAt, std::vector<Progress>& calls) {
        auto w = Writer(path, 0, 960, 480);
        w->setChunkBytesForTesting(2 * 49);
        w->setProgressCallback([&](uint32_t done, uint32_t total) {
            calls.push_back({done, total});
            // The index of the call just recorded is compared with cancelAt, and false cancels.
            // With -1 no index matches, so the write runs to its end.
            return int(calls.size()) - 1 != cancelAt;
        });
        // Kept in a variable because the arguments of make_pair are evaluated in no fixed order,
        // and the error code must be read after the write.
        const bool ok = w->write(table);
        return std::make_pair(ok, w->errorCode());
    };

    std::vector<Progress> calls;
    ASSERT_TRUE(run(dir / "full.tsc", -1, calls).first);
    // Base meshes report elements; the map channels report bytes written after the element
    // table (8 vertices and 12 face records, then channel 1's 8 map vertices and 12 map
    // faces, per element) out of those plus the transform section; every chunk reports (N, N).
    const uint32_t base = 8 * 12 + 12 * 56, map = 8 * 12 + 12 * 12;
    // base is 96 + 672 = 768 and map is 96 + 144 = 240, so the total is 2 * 1008 + 294 = 2310 and
    // the two byte reports are 1776 and 2016.
    const uint32_t total = 2 * (base + map) + 2 * 3 * 49;
    EXPECT_EQ(calls, (std::vector<Progress>{{0, 2}, {1, 2}, {2 * base + map, total}, {2 * base + 2 * map, total},
                                            {2, 2}, {2, 2}, {2, 2}}));

    for (const int cancelAt : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(cancelAt);
        const auto path = dir / ("cancel" + std::to_string(cancelAt) + ".tsc");
        std::vector<Progress> seen;
        const auto [ok, code] = run(path, cancelAt, seen);
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, kErrCancelled);
        EXPECT_EQ(int(seen.size()), cancelAt + 1); // nothing runs after the cancel
        ASSERT_TRUE(std::filesystem::exists(path));
        const std::vector<uint8_t> bytes = FileBytes(path);
        // A file cancelled early may be shorter than the header, so just the bytes present are
        // checked. Cancelling at call 6, the last chunk, shows that the header is filled in after
        // that report.
        for (size_t i = 0; i < std::min<size_t>(bytes.size(), 256); ++i) ASSERT_EQ(bytes[i], 0) << i;
        if (cancelAt >= 4) {
            EXPECT_GT(bytes.size(), 256u); // the chunks before the cancel are there
        }
        EXPECT_FALSE(tsCacheReader(path).isLoaded());
    }
}

TEST_F(WriterTest, NamesAreStoredAsTheirEightBitBytes) {
    const struct {
        std::wstring name;
        std::string stored;
    } cases[] = {
        {L"", ""},
        {L"A", "A"},
        {L"Box001", "Box001"},
        {std::wstring(300, L'x'), std::string(300, 'x')},
        {L"W\u00fcrfel", "W\xfc" "rfel"}, // Latin-1: one byte per character
        {L"\u4e2d", "?"},                 // beyond Latin-1
        {std::wstring((1 << 20) + 7, L'y'), std::string((1 << 20) + 7, 'y')}, // past a write block
    };
    // Without map channels the table entries carry no channel list, which keeps their size down to
    // the name plus a fixed part.
    for (const auto& c : cases) Add(c.name, Cube({}, {}));
    const auto path = dir / "names.tsc";
    ASSERT_TRUE(Writer(path, 0, 0, 1)->write(Table()));
    const std::vector<uint8_t> bytes = FileBytes(path);
    size_t at = 256;
    for (const auto& c : cases) {
        ASSERT_LE(at + 4 + c.stored.size(), bytes.size());
        // The length counts stored bytes and no terminator. The empty name makes an entry of 4 +
        // 24 + 12 + 1 = 41 bytes, so the entry for "A" starts at 297.
        EXPECT_EQ(format::LoadI32(&bytes[at]), int32_t(c.stored.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[at + 4]), c.stored.size()), c.stored);
        at += 4 + c.stored.size() + 24 + 12 + 1; // bounds, three counts, no channels, normals byte
    }
    tsCacheReader r(path);
    ASSERT_TRUE(r.isLoaded());
    // The name beyond Latin-1 is left out here, since its stored question mark cannot give the
    // character back.
    EXPECT_EQ(r.element(3).name, cases[3].name);
    EXPECT_EQ(r.element(4).name, cases[4].name);
    EXPECT_EQ(r.element(6).name, cases[6].name);
}

// Covers how two nodes' materials become one and how face IDs follow. IDs first wrap to the node's
// own slots, so with three slots side 4 becomes 1, and are then shifted past the slots already
// taken: in "multi first" the second node's single slot becomes 3. A node without a material keeps
// its IDs.
TEST_F(WriterTest, MaterialsAreCombinedAndNamedAfterTheCache) {
    auto red = std::make_shared<Mtl>();
    red->SetName(L"Red");
    auto blue = std::make_shared<Mtl>();
    blue->SetName(L"Blue");
    auto three = std::make_shared<MultiMtl>();
    three->SetName(L"Three");
    three->SetNumSubMtls(3);
    for (int i = 0; i < 3; ++i) three->SetSubMtl(i, std::make_shared<Mtl>());

    struct Case {
        const char* what;
        std::shared_ptr<Mtl> a, b;
        const char* file;
        const wchar_t* name;  // of the combined material
        int subs;             // its sub-materials; -1: the shared material itself
        MtlID idsA[6], idsB[6]; // face material IDs stored, by side
    };
    const Case cases[] = {
        {"none", nullptr, nullptr, "none.tsc", nullptr, 0, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {"shared", red, red, "shot.tsc", L"shot", -1, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"unnamed file", blue, blue, ".tsc", L"TS Cache", -1, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"different", red, blue, "shot.tsc", L"shot", 2, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
        {"multi first", three, red, "take.2.tsc", L"take.2", 4, {0, 1, 2, 0, 1, 2}, {3, 3, 3, 3, 3, 3}},
        {"second only", nullptr, three, "b.tsc", L"b", -1, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties just the fixture's list. Nodes of earlier cases are not deleted by this, but the
        // writer and the table are built from the list and no longer see them.
        items.clear();
        Add(L"A", Cube({}))->SetMtl(c.a);
        Add(L"B", Cube({2, 0, 0}))->SetMtl(c.b);
        const auto path = dir / c.file;
        auto w = Writer(path, 0, 0, 1);
        ASSERT_TRUE(w->write(Table()));
        const std::shared_ptr<Mtl> combined = w->combinedMaterial();
        if (!c.name) {
            EXPECT_EQ(combined, nullptr);
        } else {
            ASSERT_NE(combined, nullptr);
            EXPECT_EQ(combined->GetName(), c.name);
            if (c.subs < 0) {
                // With a single material in play nothing new is created: the result is that same
                // object under the cache's name.
                EXPECT_EQ(combined, c.a ? c.a : c.b); // renamed in place
            } else {
                EXPECT_EQ(combined->NumSubMtls(), c.subs);
            }
        }
        tsCacheReader r(path);
        ASSERT_TRUE(r.isLoaded());
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(r.elementMatID(0, j), c.idsA[j / 2]) << j;
            EXPECT_EQ(r.elementMatID(1, j), c.idsB[j / 2]) << j;
        }
        // Cases with one shared material have renamed it, so both names are put back before the
        // next case.
        red->SetName(L"Red");
        blue->SetName(L"Blue");
    }
}

TEST_F(WriterTest, LaterMaterialsAreCombinedAgainUpToSixteenBitIDs) {
    auto red = std::make_shared<Mtl>(), blue = std::make_shared<Mtl>();
    Add(L"A", Cube({}))->SetMtl(red);
    Add(L"B", Cube({2, 0, 0}))->SetMtl(blue);
    Add(L"C", Cube({4, 0, 0}))->SetMtl(red); // shares A's material, and is combined again
    auto w = Writer(dir / "three.tsc", 0, 0, 1);
    ASSERT_TRUE(w->write(Table()));
    const std::shared_ptr<Mtl> combined = w->combinedMaterial();
    ASSERT_NE(combined, nullptr);
    ASSERT_EQ(combined->NumSubMtls(), 3);
    EXPECT_EQ(combined->GetSubMtl(0), red);
    EXPECT_EQ(combined->GetSubMtl(1), blue);
    EXPECT_EQ(combined->GetSubMtl(2), red);
    tsCacheReader r(dir / "three.tsc");
    ASSERT_TRUE(r.isLoaded());
    // Face 11 has ID 5 in the mesh, which a plain material's single slot turns into 0. Adding the
    // element's slot gives 0, 1 and 2, so the third element does not reuse slot 0 although the
    // material is the same.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(r.elementMatID(n, 11), MtlID(n));

    // Two materials of 40,000 slots: the second one's IDs would wrap onto the first one's.
    items.clear();
    for (const wchar_t* name : {L"D", L"E"}) {
        auto wide = std::make_shared<MultiMtl>();
        // The second material would start at 40000, and its slot 25536 would reach 65536, which
        // wraps to 0 in sixteen bits. The cubes themselves use just IDs 0 to 5, so the write is
        // refused for the number of slots and not for an ID in use.
        wide->SetNumSubMtls(40000);
        Add(name, Cube({}))->SetMtl(wide);
    }
    w = Writer(dir / "wide.tsc", 0, 0, 1);
    EXPECT_FALSE(w->write(Table()));
    EXPECT_EQ(w->errorCode(), kErrException);
    EXPECT_EQ(w->combinedMaterial(), nullptr);
    EXPECT_FALSE(tsCacheReader(dir / "wide.tsc").isLoaded());
}

// The expected file existence shows when each failure strikes: an empty element list or a
// mismatched table is refused before the file is created, while a failing transform query leaves
// an unfinished file behind. The empty case returns false without setting an error code.
TEST_F(WriterTest, FailuresLeaveTheirCodeAndTheFileClosed) {
    struct Case {
        const char* what;
        std::function<void()> scene;
        std::filesystem::path path;
        bool tableMatches;
        int code;
        bool fileExists;
    };
    const auto one = [this] { Add(L"A", Cube({})); };
    const std::vector<Case> cases = {
        {"no element", [] {}, dir / "empty.tsc", true, kErrNone, false},
        {"folder missing", one, dir / "missing" / "c.tsc", true, kErrFileNotFound, false},
        {"transform query throws",
         [this] { Add(L"A", Cube({}))->SetTMController(std::make_shared<ThrowingController>()); },
         dir / "throw.tsc", true, kErrException, true},
        {"a row of another node", one, dir / "table.tsc", false, kErrException, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        items.clear();
        // Runs after the list was cleared, so each case starts from its own scene; the lambdas do
        // nothing when the case table is built.
        c.scene();
        auto w = Writer(c.path, 0, 480, 160);
        std::vector<RecordElement> table = Table();
        // Replaces the node of the first row and keeps its ticks, so the node alone is what
        // disagrees with the writer's element.
        if (!c.tableMatches) table.front().node = ip.GetScene().CreateNode(nullptr, L"other");
        EXPECT_FALSE(w->write(table));
        EXPECT_EQ(w->errorCode(), c.code);
        EXPECT_FALSE(w->isOpen());
        EXPECT_EQ(std::filesystem::exists(c.path), c.fileExists);
    }
}

// The device accepts being opened and fails when data reaches it, so buffered output can report
// the failure much later than the call that produced the data.
TEST_F(WriterTest, AFullDeviceIsAFileError) {
    const std::filesystem::path full = "/dev/full";
    if (!std::filesystem::exists(full)) GTEST_SKIP() << "no full device";
    for (int i = 0; i < 3; ++i) Add(L"Box" + std::to_wstring(i), Cube({float(i), 0, 0}));
    // Small enough to fail only at the end, and long enough (3,001 samples in small chunks)
    // to fail while transform chunks are still being handed over.
    for (const int32_t end : {480, 48000}) {
        SCOPED_TRACE(end);
        auto w = Writer(full, 0, end, end == 480 ? 160 : 16);
        // Room for 30 records, or ten samples of three elements. The short run has 4 samples and
        // fits in one chunk; the long one has 3,001 samples and needs 301.
        w->setChunkBytesForTesting(30 * 49);
        int chunks = 0;
        w->setProgressCallback([&](uint32_t done, uint32_t total) {
            chunks += done == 3 && total == 3 ? 1 : 0;
            return true;
        });
        EXPECT_FALSE(w->write(Table()));
        EXPECT_EQ(w->errorCode(), kErrFile);
        EXPECT_FALSE(w->isOpen());
        if (end == 48000) {
            // All 301 chunks would be reported if the failure were noticed at the very end, so a
            // count below 300 means the loop stopped early.
            EXPECT_LT(chunks, 300) << "the failure must stop the write";
        }
    }
}
