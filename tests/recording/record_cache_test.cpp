/*
 * Records a small scene to a cache file and checks what the run leaves behind: the file as its
 * reader sees it, the material library beside it, the node list, the undo stack and the message
 * boxes. The fixture lists a keyframed brick, its child chip and a rippling sheet, and sets frames
 * 2 to 12 with a step of 3. Tests change one part of that setup, record, and compare the folder
 * and the scene with what they expect. The reader registry and the undo stack are shared by the
 * whole process, so they are cleared around the tests.
 */
#include "cachefile/reader.h"
#include "cachefile/registry.h"
#include "host/platform.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "host/text.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "recording/record_cache.h"
#include "recording/scene_analysis.h"
#include "tests/recording/recording_scene.h"
#include "tests/recording/scripted_front_end.h"
#include "tests/support/cache_fixture.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stdexcept>

using namespace TesselTools;
using namespace rectest;

namespace {

// A 3 x 3 sheet rippling in z: no three samples of a vertex on a line.
Mesh Ripple(TimeValue t) {
    // The phase is x + y + t / 300. Samples three frames apart lie 495 ticks apart, which moves
    // the phase by 1.65 radians, so the shape differs clearly from one sample to the next.
    std::vector<Point3> points;
    for (int i = 0; i < 9; ++i) {
        const float x = float(i % 3), y = float(i / 3);
        points.push_back({x, y, 0.5f * std::sin(x + y + float(t) / 300.0f)});
    }
    Mesh m = FanMesh(points);
    return m;
}

// A transform that cannot be evaluated after the first tick, as a broken rig might do.
class BrokenTM : public Matrix3Controller {
public:
    Matrix3 GetValue(TimeValue t, Interval*) const override {
        // Tick 330 is frame 2 at 165 ticks per frame, the first sample of the fixture's range.
        // Evaluation at the start therefore works and the exception comes from a later sample.
        if (t > 330) throw std::runtime_error("rig failed");
        return Matrix3();
    }
    void SetValue(TimeValue, const Matrix3&) override {}
    bool IsAnimated() const override { return true; }
};

// Reads in binary mode so that bytes compare exactly. A file that cannot be opened gives an empty
// vector, so a caller that needs a real baseline has to check for that.
std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A material nested deeper than a library file can hold.
std::shared_ptr<Mtl> NestedTooDeep() {
    // One plain material wrapped in 40 multi-materials, 41 levels in all.
    std::shared_ptr<Mtl> m = std::make_shared<Mtl>();
    for (int i = 0; i < 40; ++i) {
        auto outer = std::make_shared<MultiMtl>();
        outer->SetSubMtl(0, m);
        m = outer;
    }
    return m;
}

// Comparing the whole set of names also catches temporary files that a run forgot to remove, which
// checks on single paths would miss.
std::set<std::string> FilesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

void ExpectNear(const Matrix3& a, const Matrix3& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], 1e-4f) << "row " << r << " column " << c;
}

class RecordCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Readers and undo steps left by an earlier test would change the reader lookups and the
        // undo counts checked here.
        CacheReaderRegistry::instance().clear();
        theHold.Clear();
        Scene& scene = env.ip.GetScene();
        cacheNode = scene.CreateNode(cache, L"Cache");
        // The cache object's own node is moved: samples are stored relative to it.
        cacheNode->SetNodeTM(0, Matrix3::TransMatrix({5, -1, 2}));

        brick = scene.CreateNode(Static(QuadMesh()), L"Brick");
        auto tm = std::make_shared<KeyframeMatrix3Controller>();
        tm->SetPositionKey(0, {0, 0, 0});
        // Tick 1980 is frame 12, the end of the recorded range, so the brick is moving at all the
        // sampled frames.
        tm->SetPositionKey(1980, {12, 3, -4});
        tm->SetRotationKey(0, Quat());
        tm->SetRotationKey(1980, Quat(AngAxis({0, 0, 1}, 1.2f)));
        brick->SetTMController(tm);
        chip = scene.CreateNode(Static(QuadMesh({2, 0, 0})), L"Chip");
        // The chip has no keys of its own. Its motion comes from the brick, which shows whether
        // recording takes the full node transform and not just the local one.
        brick->AttachChild(chip);
        sheet = scene.CreateNode(Procedural(Ripple), L"Sheet");
        stone = std::make_shared<Mtl>();
        stone->SetName(L"Stone");
        cloth = std::make_shared<Mtl>();
        cloth->SetName(L"Cloth");
        // The chip gets no material, so three elements share two materials.
        brick->SetMtl(stone);
        sheet->SetMtl(cloth);

        IParamBlock2& b = cache->params();
        // The list order differs from the order in the file, where the deforming sheet comes
        // first.
        for (INode* n : {brick, chip, sheet})
            b.Append(pb_nodes, n);
        // 29 frames per second: 165 ticks per frame, and a step that does not divide the range.
        b.SetValue(pb_recStart, 0, 2);
        b.SetValue(pb_recEnd, 0, 12);
        b.SetValue(pb_recStep, 0, 3.0f);
        b.SetValue(pb_recWriteDeform, 0, 1);
        // The library takes the cache's name with another extension. Recording is expected to put
        // it there without being told.
        target = dir / "take.tsc";
        library = dir / "take.mat";
    }
    void TearDown() override {
        // A sink may hold a lambda of a test that ended early, and the platform behind it outlives
        // the fixture object.
        env.ip.SetPromptSink(nullptr);
        CacheReaderRegistry::instance().clear();
        theHold.Clear();
    }

    // Passing the target explicitly means no save prompt is needed, which matters because the
    // default front end has none.
    bool Record(bool quiet = false) { return cache->record(target.wstring(), quiet, frontEnd); }
    std::vector<INode*> Listed() const {
        std::vector<INode*> nodes;
        for (int i = 0; i < cache->params().Count(pb_nodes); ++i)
            nodes.push_back(cache->params().GetNode(pb_nodes, 0, i));
        return nodes;
    }

    // Declared first, so it is constructed before the scene objects below and destroyed after
    // them.
    ScopedInterface env{29};
    tsfixture::TempDir dir;
    std::shared_ptr<tsCache_obj> cache = std::make_shared<tsCache_obj>();
    INode *cacheNode = nullptr, *brick = nullptr, *chip = nullptr, *sheet = nullptr;
    std::shared_ptr<Mtl> stone, cloth;
    std::filesystem::path target, library;
    ScriptedBoxes boxes;
    // Keeps a pointer to the boxes, which must be declared before it. The null pointer stands for
    // no file prompts.
    RecordFrontEnd frontEnd{&boxes, nullptr};
};

} // namespace

TEST_F(RecordCacheTest, RecordsTransformsAndDeformationTheReaderPlaysBack) {
    ASSERT_TRUE(Record());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"take.tsc", "take.mat"}));

    tsCacheReader r(target);
    ASSERT_TRUE(r.isLoaded()) << r.errorCode();
    EXPECT_EQ(r.fileVersion(), 3);
    const RecordTimeline tl = MakeRecordTimeline({2, 12, 3.0f}, 165);
    ASSERT_EQ(r.cacheNumSamples(), 4); // frames 2, 5, 8, 11
    // Frame 2 times 165 ticks.
    EXPECT_EQ(r.cacheStart(), 330);
    std::vector<std::wstring> names;
    r.elementNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Sheet", L"Brick", L"Chip"})); // the deforming one leads

    // Stored transforms are relative to the cache node, so the expected value is the world
    // transform times the inverse of that node's transform. The node does not move, which makes
    // tick 0 good for all the samples.
    const Matrix3 reference = Inverse(cacheNode->GetNodeTM(0));
    // Follows the element order of the file, not that of the node list.
    const INode* order[] = {sheet, brick, chip};
    std::vector<Matrix3> transforms;
    for (int s = 0; s < r.cacheNumSamples(); ++s) {
        SCOPED_TRACE(testing::Message() << "sample " << s);
        ASSERT_TRUE(r.sampleTransforms(transforms, s));
        for (int n = 0; n < 3; ++n) {
            ExpectNear(transforms[size_t(n)], order[n]->GetObjTMAfterWSM(tl.tick(s)) * reference);
            // Rows start at the first sample's tick: sample 0 is visible at 29 fps too.
            EXPECT_TRUE(r.sampleVisible(n, s)) << "element " << n;
        }
        // Every sample, the last included, shows the shape at its own tick.
        std::vector<float> deformed;
        r.evaluateDeformation({float(s)}, kLoadStream, deformed);
        const Mesh expected = Ripple(tl.tick(s));
        // The sheet is the one deforming element, so the stream holds its nine vertices, 27
        // floats, and nothing for the brick or the chip.
        ASSERT_EQ(deformed.size(), expected.verts.size() * 3);
        for (size_t v = 0; v < expected.verts.size(); ++v)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(deformed[3 * v + size_t(c)], expected.verts[v][c], 1e-4f);
    }

    // The object plays the new file, with the library's material, named after the file, and
    // through the reader recording opened: the finished file is parsed once.
    const tsCacheReader* attached = CacheReaderRegistry::instance().readerOf(&cache->playbackState());
    ASSERT_NE(attached, nullptr);
    cache->UpdateMesh(0);
    // The same pointer after an update shows that playback reused the reader instead of opening
    // the file again.
    EXPECT_EQ(cache->reader(), attached);
    EXPECT_TRUE(cache->meshValid());
    EXPECT_EQ(cache->mesh.getNumVerts(), 9 + 4 + 4);
    ASSERT_TRUE(cacheNode->GetMtl());
    EXPECT_EQ(cacheNode->GetMtl()->GetName(), L"take");
    EXPECT_EQ(cacheNode->GetMtl()->NumSubMtls(), 2);
    EXPECT_EQ(cache->params().GetStr(pb_fileName), target.wstring());
    EXPECT_EQ(cache->params().GetInt(pb_playStart), 2);
    EXPECT_EQ(cache->params().GetInt(pb_explodeStart), 2);
    // The explode range ends at the end frame that was set, 12, although the last sample lies at
    // frame 11.
    EXPECT_EQ(cache->params().GetInt(pb_explodeEnd), 12);

    // Emptying the node list is the one undo step of the run.
    EXPECT_FALSE(theHold.IsSuspended());
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(theHold.UndoCount(), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Empty node list");
    ASSERT_TRUE(theHold.Undo());
    // Undo has to restore the original order as well as the members.
    EXPECT_EQ(Listed(), (std::vector<INode*>{brick, chip, sheet}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(Listed().empty());
}

TEST_F(RecordCacheTest, NothingToCacheTouchesNoFile) {
    struct Case {
        const char* what;
        bool quiet;
        bool writerRefuses; // recordable, but no mesh at the start tick
    };
    const Case cases[] = {{"no candidates", false, false}, {"quiet", true, false}, {"no mesh", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        IParamBlock2& b = cache->params();
        // Nodes appended by the previous case would otherwise still be listed.
        b.SetCount(pb_nodes, 0);
        // The list is not empty, but neither the cache's own node nor a light can be recorded, so
        // no candidate remains.
        b.Append(pb_nodes, cacheNode);
        b.Append(pb_nodes, env.ip.GetScene().CreateNode(std::make_shared<GenLight>(), L"Light"));
        if (c.writerRefuses)
            b.Append(pb_nodes,
                     env.ip.GetScene().CreateNode(
                         std::make_shared<NoRenderObject>([](TimeValue) { return QuadMesh(); }), L"Ghost"));
        EXPECT_FALSE(Record(c.quiet));
        EXPECT_TRUE(FilesIn(dir.path()).empty());
        EXPECT_FALSE(theHold.IsSuspended());
        // Quiet suppresses the box. The return value still tells the caller that nothing was
        // recorded.
        ASSERT_EQ(boxes.shown.size(), c.quiet ? 0u : 1u);
        if (!c.quiet) {
            EXPECT_EQ(boxes.shown[0].kind, Box::Warning);
            EXPECT_EQ(boxes.shown[0].text, L"Nothing to cache!");
            EXPECT_EQ(boxes.shown[0].caption, L"Error!");
        }
    }
}

TEST_F(RecordCacheTest, CancelOrFailureLeavesThePreviousCacheAndLibrary) {
    // A successful run empties the node list by default, and the runs below need it filled.
    cache->params().SetValue(pb_recClearNodeList, 0, 0);
    ASSERT_TRUE(Record(true));
    const std::vector<uint8_t> oldCache = Bytes(target), oldLibrary = Bytes(library);
    // Without this, two unreadable libraries would compare as equal further down.
    ASSERT_FALSE(oldLibrary.empty());
    cache->UpdateMesh(0);
    ASSERT_EQ(cache->mesh.getNumVerts(), 17);
    cache->setRolloutWindow(true);

    enum How { kEscape, kBrokenTransform, kUnwritableLibrary };
    struct Case {
        const char* what;
        How how;
        bool quiet;
        std::wstring message; // empty: none
    };
    const Case cases[] = {
        {"Escape during the write", kEscape, false, L""},
        {"a failing write", kBrokenTransform, false, L"Unhandled exception."},
        {"a failing write, quiet", kBrokenTransform, true, L""},
        // The cache is complete, but its library cannot be written: the run fails and the
        // old library stays with the old cache.
        {"a library that cannot be written", kUnwritableLibrary, false, L"Unknown file error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        INode* extra = env.ip.GetScene().CreateNode(Static(QuadMesh()), L"Extra");
        cache->params().Append(pb_nodes, extra);
        const std::vector<INode*> listed = Listed();
        if (c.how == kEscape) {
            // The cancel is requested from inside the run, when the status text announces the
            // write, so it arrives after the writing phase has begun.
            env.ip.SetPromptSink([](const std::wstring& text) {
                if (text.starts_with(L"Writing Cache")) GetConsolePlatform().RequestCancel();
            });
        } else if (c.how == kBrokenTransform) {
            extra->SetTMController(std::make_shared<BrokenTM>());
        } else {
            extra->SetMtl(NestedTooDeep());
        }
        EXPECT_FALSE(Record(c.quiet));
        // Removed before the next case, which would otherwise be cancelled as well and never reach
        // its own failure.
        env.ip.SetPromptSink(nullptr);

        EXPECT_EQ(Bytes(target), oldCache);
        EXPECT_EQ(Bytes(library), oldLibrary);
        // Besides the old pair nothing may remain, no half-written file either.
        EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"take.tsc", "take.mat"}));
        EXPECT_FALSE(theHold.IsSuspended());
        EXPECT_EQ(Listed(), listed);
        // A run that ends early must still put its progress display back to idle.
        EXPECT_EQ(cache->progress().done(), -1);
        EXPECT_FALSE(cache->progress().statusOverride());
        ASSERT_EQ(boxes.shown.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(boxes.shown[0].kind, Box::Error);
            EXPECT_EQ(boxes.shown[0].text, c.message);
            EXPECT_EQ(boxes.shown[0].caption, L"Write Error!");
        }
        // A tick other than the 0 used before makes the object evaluate again. Had the new file
        // been taken, the extra quad would give 21 vertices instead of 17.
        cache->UpdateMesh(TimeValue(1 + int(c.how))); // still the old file
        EXPECT_EQ(cache->mesh.getNumVerts(), 17);
        // Takes the extra node off the end again, so the next case starts from the three fixture
        // nodes.
        cache->params().Delete(pb_nodes, cache->params().Count(pb_nodes) - 1, 1);
    }
}

TEST_F(RecordCacheTest, LibraryIsReplacedOrRemovedWithTheCache) {
    struct Case {
        const char* what;
        bool save, materials, libraryAfter;
    };
    const Case cases[] = {
        {"saved", true, true, true},
        {"not asked for", false, true, false},
        {"no material to save", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A stale library lies beside the target before each run, so the test can tell replaced
        // from removed. A library that does not belong to the new cache must not stay next to it.
        tsfixture::WriteBytes(library, {'o', 'l', 'd'});
        cache->params().SetValue(pb_recSaveMaterial, 0, c.save ? 1 : 0);
        cache->params().SetValue(pb_recClearNodeList, 0, 0);
        // The chip has no material in the first place, so clearing these two leaves nothing to
        // save even though saving is switched on.
        brick->SetMtl(c.materials ? stone : nullptr);
        sheet->SetMtl(c.materials ? cloth : nullptr);
        ASSERT_TRUE(Record(true));
        EXPECT_EQ(std::filesystem::exists(library), c.libraryAfter);
        if (c.libraryAfter) {
            MtlBaseLib lib;
            ASSERT_TRUE(LoadMaterialLib(library, lib));
            ASSERT_EQ(lib.Count(), 1);
            EXPECT_EQ(lib[0]->GetName(), L"take");
        }
        EXPECT_EQ(Listed().size(), 3u);
    }
}

TEST_F(RecordCacheTest, EveryObjectPlayingTheFileSeesTheNewCache) {
    // Three cubes give 24 vertices and the recorded scene gives 17, so the vertex count tells
    // which file an object is playing.
    tsfixture::MovingCubes(3, 11).writeTo(target);
    auto other = std::make_shared<tsCache_obj>();
    other->params().SetValue(pb_fileName, 0, target.wstring());
    INode* bare = env.ip.GetScene().CreateNode(other, L"Other");
    INode* dressed = env.ip.GetScene().CreateNode(other, L"Dressed");
    auto own = std::make_shared<Mtl>();
    dressed->SetMtl(own);
    // Makes the second object load the old file, so that the recording replaces a file already in
    // use by others.
    other->UpdateMesh(0);
    ASSERT_EQ(other->mesh.getNumVerts(), 24);
    cache->params().SetValue(pb_fileName, 0, target.wstring());
    cache->UpdateMesh(0);
    // The cache node and the dressed node carry the same material and differ in selection, which
    // decides below whether that material is replaced.
    cacheNode->SetSelected(true);
    cacheNode->SetMtl(own);

    // Without an explicit path the object's file parameter supplies the target. The front end has
    // no prompts to fall back on.
    ASSERT_TRUE(cache->record(std::nullopt, false, frontEnd)); // the set file, no question
    other->UpdateMesh(0);
    EXPECT_EQ(other->mesh.getNumVerts(), 17);
    ASSERT_TRUE(bare->GetMtl());
    EXPECT_EQ(bare->GetMtl()->GetName(), L"take");
    // An unselected node that has a material keeps it. The bare node had none and was given the
    // new one.
    EXPECT_EQ(dressed->GetMtl(), own);
    EXPECT_EQ(cacheNode->GetMtl()->GetName(), L"take"); // selected: its own material is replaced
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RecordCacheTest, WithoutAFileTheSavePromptProposesTheNodeName) {
    ScriptedDialogs dialogs;
    FolderHistory history;
    const CacheFilePrompts prompts{dialogs, boxes, history, dir.path()};
    const RecordFrontEnd withPrompts{&boxes, &prompts};

    // No answers are scripted yet, so the dialog reports Cancel. The request is recorded all the
    // same.
    EXPECT_FALSE(cache->record(std::nullopt, false, withPrompts)); // cancelled
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].fileName, L"Cache.tsc");
    EXPECT_TRUE(FilesIn(dir.path()).empty());

    dialogs.answers = {{FileDialogAnswer::Button::Ok, dir.path(), L"chosen"}};
    // Rewinds the script so that the new answer is the next one handed out.
    dialogs.next = 0;
    ASSERT_TRUE(cache->record(std::nullopt, false, withPrompts));
    EXPECT_EQ(cache->params().GetStr(pb_fileName), (dir / "chosen.tsc").wstring());
    // The typed name had no extension. The cache gets the default one and the library follows the
    // chosen name, not the node's.
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"chosen.tsc", "chosen.mat"}));
    EXPECT_TRUE(boxes.shown.empty());
}

// What a run would write and hold is counted before anything is sampled; past a limit the
// run stops there, and nothing is written.

TEST_F(RecordCacheTest, TheEstimateCountsTheFileTheWriterWrites) {
    // Five texture vertices on one quad: the writer gives the other elements a channel 1 of
    // one map vertex per vertex.
    Mesh textured = QuadMesh({4, 0, 0});
    // Map channels count from 0, so channel 1 needs a count of two. Its support is switched on
    // before its vertices and faces are touched.
    textured.setNumMaps(2);
    textured.setMapSupport(1, true);
    textured.setNumMapVerts(1, 5);
    // For the quad's two triangles this gives 0, 1, 4 and 0, 2, 4, all below the five map
    // vertices.
    for (size_t f = 0; f < textured.faces.size(); ++f) textured.mapFaces(1)[f].setTVerts(0, DWORD(f + 1), 4);
    cache->params().Append(pb_nodes, env.ip.GetScene().CreateNode(Static(textured), L"Textured"));

    const RecordRange range{2, 12, 3.0f};
    const std::vector<RecordElement> table =
        BuildElementTable(CollectRecordCandidates(*cache, cache->recordSettings().nodes), range, false, 165);
    // Has to happen before Record, which empties the node list the table is built from.
    const RecordEstimate e = EstimateRecording(table, MakeRecordTimeline(range, 165), true);
    EXPECT_EQ(e.elements, 4u);
    EXPECT_EQ(e.vertices, 9u + 4 + 4 + 4);
    EXPECT_EQ(e.samples, 4);
    EXPECT_EQ(e.deformingElements, 1u); // only the sheet's object is valid for less than its range
    EXPECT_EQ(e.deformingVertices, 9u);

    ASSERT_TRUE(Record());
    tsCacheReader r(target);
    ASSERT_TRUE(r.isLoaded());
    // The plain file bytes cover what lies ahead of the deformation data, so they must equal the
    // offset where that data starts.
    EXPECT_EQ(e.fileBytes, uint64_t(r.deformDataOffset()));
    // The ripple keeps every sample as a key: the section is as large as it can be.
    EXPECT_EQ(e.totalBytes(), std::filesystem::file_size(target));
}

TEST_F(RecordCacheTest, ARunPastALimitIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        RecordLimits limits;
        bool quiet;
        RecordLimit refused;
        const wchar_t* says;
    };
    // The forced case has to stay last: it writes the target, while the refused cases expect an
    // empty folder.
    const Case cases[] = {
        {"cache size", {1000, 0, false}, false, RecordLimit::CacheSize, L"more than the limit of 1000 B"},
        {"cache size, quiet", {1000, 0, false}, true, RecordLimit::CacheSize, nullptr},
        {"memory", {kCacheSizeLimit, 1000, false}, false, RecordLimit::Memory, L"in memory"},
        {"forced", {1000, 1000, true}, false, RecordLimit::None, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        LimitRefusal refusal;
        const RecordFrontEnd limited{&boxes, nullptr, c.limits, &refusal};
        cache->params().SetValue(pb_recClearNodeList, 0, 0);
        const bool recorded = cache->record(target.wstring(), c.quiet, limited);
        EXPECT_EQ(recorded, c.refused == RecordLimit::None);
        // The refusal is filled in for quiet runs too, where no box tells the reason.
        EXPECT_EQ(refusal.limit, c.refused);
        EXPECT_FALSE(theHold.IsSuspended());
        if (recorded) {
            EXPECT_TRUE(std::filesystem::exists(target));
            continue;
        }
        // These limits can be overridden by the force flag, as the last case does, unlike the
        // format limit tested below.
        EXPECT_TRUE(refusal.forcible);
        EXPECT_TRUE(FilesIn(dir.path()).empty());
        ASSERT_EQ(boxes.shown.size(), c.says ? 1u : 0u);
        if (!c.says) continue;
        EXPECT_EQ(boxes.shown[0].kind, Box::Error);
        EXPECT_EQ(boxes.shown[0].caption, L"Cache Too Large");
        EXPECT_NE(boxes.shown[0].text.find(L"3 elements of 17 vertices and 11 faces in all, 4 samples"), std::wstring::npos)
            << ToUTF8(boxes.shown[0].text);
        EXPECT_NE(boxes.shown[0].text.find(c.says), std::wstring::npos) << ToUTF8(boxes.shown[0].text);
    }

    // Past what a cache file can hold, forcing does not help: five elements over 10 million frames.
    std::filesystem::remove(target);
    std::filesystem::remove(library);
    boxes.shown.clear();
    for (int i = 0; i < 2; ++i) cache->params().Append(pb_nodes, env.ip.GetScene().CreateNode(Static(QuadMesh()), L"More"));
    cache->params().SetValue(pb_recWriteDeform, 0, 0);
    cache->params().SetValue(pb_recStep, 0, 1.0f);
    // Step 1 from frame 2 gives 9,999,999 samples. The last tick, 1,650,000,000, still fits a
    // signed 32-bit value, so it is the file size that fails and not the time range.
    cache->params().SetValue(pb_recEnd, 0, 10000000);
    LimitRefusal refusal;
    const RecordFrontEnd forced{&boxes, nullptr, {kCacheSizeLimit, 0, true}, &refusal};
    EXPECT_FALSE(cache->record(target.wstring(), false, forced));
    EXPECT_EQ(refusal.limit, RecordLimit::FormatSize);
    EXPECT_FALSE(refusal.forcible);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find(L"more than a cache file can hold"), std::wstring::npos);
}

TEST_F(RecordCacheTest, MaterialsPastSixteenBitIDsAreRefused) {
    // The slots stay empty. Their number alone decides how many material IDs an element takes up.
    auto wide = [](int slots) {
        auto m = std::make_shared<MultiMtl>();
        m->SetNumSubMtls(slots);
        return m;
    };
    // The sheet leads the table (it deforms), then the brick: 40,000 and 40,000 slots.
    sheet->SetMtl(wide(40000));
    brick->SetMtl(wide(40000));
    EXPECT_FALSE(Record());
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Box::Error);
    EXPECT_NE(boxes.shown[0].text.find(L"80000 material IDs, more than the 65536 a cache can hold"), std::wstring::npos);

    // 65,536 IDs in all still fit: the brick's faces start at the sheet's 25,536 slots.
    boxes.shown.clear();
    // 25,536 and 40,000 slots make exactly 65,536, so the highest ID is 65,535, the last one that
    // 16 bits can hold.
    sheet->SetMtl(wide(25536));
    ASSERT_TRUE(Record());
    EXPECT_TRUE(boxes.shown.empty());
    tsCacheReader r(target);
    ASSERT_TRUE(r.isLoaded());
    // Element 1 is the brick. Its own slot 0 is shifted up by the slots of the sheet ahead of it.
    EXPECT_EQ(r.elementMatID(1, 0), MtlID(25536));
}

