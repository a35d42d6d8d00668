#include "host/storage/scene_file.h"

#include "host/storage/scene_format.h"
#include "tests/host/scene_fixture.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <utility>

namespace {

using namespace scenefixture;
using Bytes = std::vector<uint8_t>;

Bytes SaveBytes(Interface& ip) {
    Bytes out;
    const SceneFileResult r = SaveSceneToBytes(ip, out);
    EXPECT_TRUE(r.ok) << r.message;
    return out;
}

Bytes SampleBytes() {
    Interface ip;
    BuildScene(ip);
    return SaveBytes(ip);
}

// An interface that knows Widget and holds one node, so a failed load can be seen to leave
// the scene alone.
struct Target {
    Interface ip;
    Target() {
        ip.GetClassDirectory().Register(&WidgetDesc());
        ip.GetScene().CreateNode(nullptr, L"Keep");
    }
    bool Untouched() const { return ip.GetScene().NumNodes() == 1 && ip.GetScene().GetNode(0)->GetName() == L"Keep"; }
};

// Where a chunk lies in a scene file: its header offset and payload length.
struct Place {
    size_t header = 0;
    size_t payload = 0;
    uint64_t length = 0;
};

// The chunks along path, each step an ID and which of the chunks of that ID (from 0).
std::vector<Place> Find(const Bytes& bytes, std::vector<std::pair<USHORT, int>> path) {
    ILoad in(bytes);
    uint8_t header[scenefile::kHeaderSize];
    size_t read = 0;
    in.Read(header, sizeof header, &read);
    std::vector<Place> out;
    for (auto [id, nth] : path) {
        for (;;) {
            const size_t at = size_t(in.Offset());
            if (in.OpenChunk() != IO_OK) ADD_FAILURE() << "chunk not found";
            if (in.Failed()) return out;
            if (in.CurChunkID() == id && nth-- == 0) {
                out.push_back({at, size_t(in.Offset()), in.CurChunkLength()});
                break;
            }
            in.CloseChunk();
        }
    }
    return out;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
}
void AddLength(Bytes& b, const Place& p, int64_t delta) {
    uint64_t len = p.length + uint64_t(delta);
    for (int i = 0; i < 8; ++i) b[p.header + 2 + size_t(i)] = uint8_t(len >> (8 * i));
}

// Inserts a whole chunk at offset at, growing the chunks around it.
void Insert(Bytes& b, const std::vector<Place>& parents, size_t at, USHORT id, const Bytes& payload) {
    Bytes chunk = {uint8_t(id), uint8_t(id >> 8)};
    for (int i = 0; i < 8; ++i) chunk.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    b.insert(b.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    for (const Place& p : parents) AddLength(b, p, int64_t(chunk.size()));
}

using scenefile::kDataChunk;
using scenefile::kObjectChunk;
using scenefile::kObjectsChunk;
using scenefile::kObjectTableChunk;
using scenefile::kRefsChunk;

// The reference chunk of object i: payload starts with the slot count, then (target, held).
Place Refs(const Bytes& b, int object) {
    return Find(b, {{kObjectsChunk, 0}, {kObjectChunk, object}, {kRefsChunk, 0}}).back();
}
uint32_t RefTarget(const Bytes& b, int object, int slot) { return Get32(b, Refs(b, object).payload + 4 + 5 * size_t(slot)); }

TEST(SceneFileTest, RoundTripKeepsEverythingAndTheBytes) {
    Interface original;
    BuildScene(original);
    const std::string before = Fingerprint(original);
    const Bytes first = SaveBytes(original);

    Target loaded;
    const SceneFileResult r = LoadSceneFromBytes(loaded.ip, first);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(Fingerprint(loaded.ip), before);
    EXPECT_EQ(SaveBytes(loaded.ip), first);

    // The loaded objects are live: the instance is one object, the material one material.
    Scene& scene = loaded.ip.GetScene();
    INode* box = scene.GetINodeByName(L"Box");
    INode* lid = scene.GetINodeByName(L"Lid");
    ASSERT_TRUE(box && lid);
    EXPECT_EQ(box->GetObjectRef(), lid->GetObjectRef());
    EXPECT_EQ(box->ShareObject().get(), box->GetObjectRef());
    EXPECT_EQ(box->GetMtl(), lid->GetMtl());
    auto* widget = dynamic_cast<Widget*>(scene.GetINodeByName(L"Widget")->GetObjectRef());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->pb()->GetOwner(), widget);
    EXPECT_EQ(widget->pb()->GetNode(kWTarget), scene.GetINodeByName(L"Omni"));
    // Deleting a node the block references empties the entry, as for a block never saved.
    scene.DeleteNode(scene.GetINodeByName(L"Omni"));
    EXPECT_EQ(widget->pb()->GetNode(kWTarget), nullptr);
}

TEST(SceneFileTest, SavesThroughAFileAndLoadsItBack) {
    tsfixture::TempDir dir;
    Interface original;
    BuildScene(original);
    const auto path = dir / "shot.tss";
    ASSERT_TRUE(SaveScene(original, path).ok);
    ASSERT_TRUE(SaveScene(original, path).ok); // replacing works too
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
    Target loaded;
    const SceneFileResult r = LoadScene(loaded.ip, path);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(Fingerprint(loaded.ip), Fingerprint(original));

    EXPECT_FALSE(SaveScene(original, dir / "no folder" / "a.tss").ok);
}

// What is not a scene file is refused with its reason, and a FIFO without waiting on it.
TEST(SceneFileTest, WhatIsNoFileFailsWithItsReason) {
    tsfixture::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.tss").c_str(), 0600), 0);
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {dir / "missing.tss", "No such file or directory"},
        {dir.path(), "not a regular file"},
        {dir / "pipe.tss", "not a regular file"},
    };
    for (const auto& c : cases) {
        Target loaded;
        const SceneFileResult r = LoadScene(loaded.ip, c.path);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(c.path.string()), std::string::npos) << r.message;
    }
}

TEST(SceneFileTest, EveryCutOfAFileFailsAndLeavesTheSceneAlone) {
    const Bytes bytes = SampleBytes();
    Target t;
    for (size_t n = 0; n < bytes.size(); ++n) {
        const SceneFileResult r = LoadSceneFromBytes(t.ip, std::span(bytes.data(), n));
        ASSERT_FALSE(r.ok) << "a file cut to " << n << " bytes loaded";
        ASSERT_FALSE(r.message.empty());
        ASSERT_TRUE(t.Untouched()) << n;
    }
}

TEST(SceneFileTest, MalformedFilesFailWithAReason) {
    const Bytes good = SampleBytes();
    // Node 0 is Box: slot 0 its mesh object, slot 1 its PRS controller.
    const int tri = int(RefTarget(good, 0, 0));
    const int prs = int(RefTarget(good, 0, 1));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"signature", [](Bytes& b) { b[0] = 'X'; }, "signature"},
        {"version", [](Bytes& b) { Put32(b, 4, 2); }, "version 2"},
        {"absurd object count",
         [](Bytes& b) { Put32(b, Find(b, {{kObjectTableChunk, 0}})[0].payload, 0xFFFFFFFF); }, "does not fit"},
        {"more objects than the file holds",
         [](Bytes& b) {
             const Place table = Find(b, {{kObjectTableChunk, 0}})[0];
             const uint32_t count = Get32(b, table.payload);
             const Bytes extra(size_t(4) * 100000, 0); // class 0 each
             b.insert(b.begin() + std::ptrdiff_t(table.payload + 4), extra.begin(), extra.end());
             AddLength(b, table, int64_t(extra.size()));
             Put32(b, table.payload, count + 100000);
         },
         "cannot fit"},
        {"absurd class count", [](Bytes& b) { Put32(b, Find(b, {{scenefile::kClassesChunk, 0}})[0].payload, 1u << 30); },
         "does not fit"},
        {"chunk overruns its parent", [](Bytes& b) { AddLength(b, Refs(b, 0), 1000); }, "overruns"},
        {"reference out of range", [](Bytes& b) { Put32(b, Refs(b, 0).payload + 4, 9999); }, "names object 9999"},
        {"reference loop", [&](Bytes& b) { Put32(b, Refs(b, prs).payload + 4, uint32_t(prs)); }, "loop"},
        {"node held as an object", [](Bytes& b) { Put32(b, Refs(b, 0).payload + 4, 1); }, "holds a node"},
        // The node's transform controller, borrowed instead of held, would be gone once the
        // load ends, leaving the node without one.
        {"borrowed reference nothing holds", [](Bytes& b) { b[Refs(b, 0).payload + 4 + 5 + 4] = 0; }, "which nothing holds"},
        {"wrong kind of target", [&](Bytes& b) { Put32(b, Refs(b, 0).payload + 4 + 5, uint32_t(tri)); },
         "node 'Box' references"},
        {"face past the vertices",
         [&](Bytes& b) {
             const Place faces = Find(b, {{kObjectsChunk, 0}, {kObjectChunk, tri}, {kDataChunk, 0}, {0x0001, 0}, {0x0002, 0}}).back();
             Put32(b, faces.payload + 4, 8);
         },
         "uses vertex 8 of 8"},
        {"wire colour out of range",
         [](Bytes& b) {
             const Place colour = Find(b, {{kObjectsChunk, 0}, {kObjectChunk, 0}, {kDataChunk, 0}, {0x0004, 0}}).back();
             Put32(b, colour.payload + 4, 0x7FC00000); // green becomes NaN
         },
         "wire colour"},
        {"bytes after the end", [](Bytes& b) { b.push_back(0); }, "follow the end"},
        {"node its own parent",
         [](Bytes& b) {
             const Place scene = Find(b, {{scenefile::kSceneChunk, 0}})[0];
             Put32(b, scene.payload + 16 + 4, 0); // Box's first child becomes Box
         },
         "its own"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        Target t;
        const SceneFileResult r = LoadSceneFromBytes(t.ip, bad);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.name << ": " << r.message;
        EXPECT_TRUE(t.Untouched()) << c.name;
    }
}

TEST(SceneFileTest, UnknownClassFailsTheLoad) {
    const Bytes bytes = SampleBytes();
    Interface ip; // without Widget
    ip.GetScene().CreateNode(nullptr, L"Keep");
    const SceneFileResult r = LoadSceneFromBytes(ip, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("unknown class 'Widget'"), std::string::npos) << r.message;
    EXPECT_EQ(ip.GetScene().NumNodes(), 1);
}

TEST(SceneFileTest, UnknownChunksAreSkipped) {
    Interface original;
    BuildScene(original);
    const std::string expected = Fingerprint(original);
    g_writeFutureChunk = true; // inside a plug-in object's data
    Bytes bytes = SaveBytes(original);
    g_writeFutureChunk = false;
    // Beside an object's references, inside a host object's data, and at the top level.
    const std::vector<Place> object = Find(bytes, {{kObjectsChunk, 0}, {kObjectChunk, 1}});
    Insert(bytes, object, object[1].payload, 0x0500, {1, 2, 3});
    const std::vector<Place> data = Find(bytes, {{kObjectsChunk, 0}, {kObjectChunk, 0}, {kDataChunk, 0}});
    Insert(bytes, data, data[2].payload, 0x0400, {4, 5});
    Insert(bytes, {}, Find(bytes, {{scenefile::kSceneChunk, 0}})[0].header, 0x0600, {});

    Target t;
    const SceneFileResult r = LoadSceneFromBytes(t.ip, bytes);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(Fingerprint(t.ip), expected);
}

// Files written before nodes stored their wire colour: the node keeps the default.
TEST(SceneFileTest, NodeWithoutAStoredWireColourKeepsTheDefault) {
    Bytes bytes = SampleBytes();
    const Place colour = Find(bytes, {{kObjectsChunk, 0}, {kObjectChunk, 0}, {kDataChunk, 0}, {0x0004, 0}}).back();
    bytes[colour.header] = 0x44; // an ID no reader knows, as good as absent
    Target t;
    const SceneFileResult r = LoadSceneFromBytes(t.ip, bytes);
    ASSERT_TRUE(r.ok) << r.message;
    INode* box = t.ip.GetScene().GetINodeByName(L"Box");
    ASSERT_NE(box, nullptr);
    Interface fresh;
    EXPECT_EQ(box->GetWireColor(), fresh.GetScene().CreateNode(nullptr, L"New")->GetWireColor());
    EXPECT_NE(box->GetWireColor(), Point3(0.25f, 0.5f, 1.0f));
}

TEST(SceneFileTest, SavingRefusesWhatCouldNotLoadBack) {
    {
        Interface ip; // Widget not registered
        ip.GetScene().CreateNode(std::make_shared<Widget>(false), L"W");
        Bytes out;
        const SceneFileResult r = SaveSceneToBytes(ip, out);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("not registered"), std::string::npos) << r.message;
    }
    {
        Interface ip; // a chain of materials deeper than a load accepts
        auto top = std::make_shared<MultiMtl>();
        auto at = top;
        for (int i = 0; i < kMaxReferenceDepth + 1; ++i) {
            auto next = std::make_shared<MultiMtl>();
            at->SetSubMtl(0, next);
            at = next;
        }
        ip.GetScene().CreateNode(nullptr, L"N")->SetMtl(top);
        Bytes out;
        const SceneFileResult r = SaveSceneToBytes(ip, out);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("deeper"), std::string::npos) << r.message;
    }
    {
        Interface ip; // a node referencing a node of another scene
        Interface other;
        INode* stranger = other.GetScene().CreateNode(nullptr, L"Stranger");
        auto widget = std::make_shared<Widget>(false);
        ip.GetClassDirectory().Register(&WidgetDesc());
        widget->pb()->SetValue(kWTarget, 0, stranger);
        ip.GetScene().CreateNode(widget, L"W");
        Bytes out;
        EXPECT_FALSE(SaveSceneToBytes(ip, out).ok);
    }
}

TEST(SceneFileTest, EmptySceneRoundTrips) {
    Interface ip;
    const Bytes bytes = SaveBytes(ip);
    Target t;
    ASSERT_TRUE(LoadSceneFromBytes(t.ip, bytes).ok);
    EXPECT_EQ(t.ip.GetScene().NumNodes(), 0);
    EXPECT_EQ(SaveBytes(t.ip), bytes);
}

} // namespace
