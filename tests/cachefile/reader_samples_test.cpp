/*
 * Checks how tsCacheReader loads samples, the per-element transforms and visibility flags, on
 * demand or all at once, and how it reports memory use and deformation data. Samples() builds
 * caches whose values follow from the element and sample numbers, so expected transforms can be
 * worked out by hand. Other tests shrink, replace or patch the file to see when the reader refuses
 * it. Samples that were read stay in memory until they are unloaded, reloaded or dropped by a
 * failed preload.
 */
#include "cachefile/reader.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

using namespace TesselTools;
using tsfixture::CacheFixture;
using tsfixture::TempDir;

namespace {

// Element n at sample s: translation (n + 10 s, 2 n, -s), visible unless n + s is odd.
CacheFixture Samples(int elements, int samples) {
    CacheFixture f;
    for (int n = 0; n < elements; ++n) f.elements.push_back(tsfixture::CubeElement(tsfixture::Numbered("E", n)));
    for (int s = 0; s < samples; ++s) {
        std::vector<tsfixture::Record> block{size_t(elements)};
        for (int n = 0; n < elements; ++n) {
            auto& r = block[size_t(n)];
            // The twelve floats are four rows of three, the last row being the translation in m[9]
            // to m[11]. Element 1 at sample 2 gets the x axis (3, 0, 0) and the translation (21,
            // 2, -2), and 1 + 2 is odd, so it is hidden.
            r.m[0] = 1.0f + float(s); // x axis scaled per sample
            r.m[9] = float(n + 10 * s);
            r.m[10] = float(2 * n);
            r.m[11] = float(-s);
            r.visible = (n + s) % 2 ? 0 : 1;
        }
        f.samples.push_back(block);
    }
    return f;
}

} // namespace

TEST(ReaderSamples, LoadSampleDecodesEveryRecord) {
    TempDir dir;
    Samples(3, 4).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    ASSERT_TRUE(r.isLoaded());
    ASSERT_TRUE(r.loadSample(2, false));
    EXPECT_TRUE(r.isSampleLoaded(2));
    EXPECT_FALSE(r.isSampleLoaded(1));
    const Matrix3 m = r.sampleTransform(1, 2);
    EXPECT_EQ(m.GetRow(0), (Point3{3, 0, 0}));
    EXPECT_EQ(m.GetTrans(), (Point3{21, 2, -2}));
    EXPECT_EQ(m.GetIdentFlags(), 0u);
    EXPECT_TRUE(r.sampleVisible(0, 2));
    EXPECT_FALSE(r.sampleVisible(1, 2));
    // Unloaded samples give the identity and hidden.
    EXPECT_TRUE(r.sampleTransform(0, 1).IsIdentity());
    EXPECT_FALSE(r.sampleVisible(0, 1));
}

TEST(ReaderSamples, LoadedSampleDoesNotTouchTheFile) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    const CacheFixture f = Samples(2, 3);
    f.writeTo(path);
    tsCacheReader r(path);
    // Without this the handle would stay open while samples are still missing, and the later read
    // would not go through the reopen check.
    r.setKeepFileOpen(false);
    ASSERT_TRUE(r.ensureSample(0));
    EXPECT_FALSE(r.isOpen()); // closed after each read when not kept open
    std::filesystem::resize_file(path, f.layout().transform + 10);
    EXPECT_TRUE(r.loadSample(0, false));
    EXPECT_FALSE(r.loadSample(2, false)); // the reopen finds a file of another size
    EXPECT_EQ(r.errorCode(), kErrInvalidCache);
    EXPECT_TRUE(r.fileChanged());
}

// A cache replaced under its name (a writer renames its finished file over the old one)
// has another layout: reading it at the old offsets gives garbage transforms.
TEST(ReaderSamples, ReopenRefusesAnotherFileAtThePath) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    Samples(2, 4).writeTo(path);
    // Writes under another name and renames over the old file, so an already open handle keeps the
    // old contents. Writing straight to the path would change the file under that handle.
    auto replace = [&] {
        Samples(5, 40).writeTo(dir / "new.tsc");
        std::filesystem::rename(dir / "new.tsc", path);
    };

    tsCacheReader perSample(path);
    perSample.setKeepFileOpen(false);
    ASSERT_TRUE(perSample.ensureSample(0));
    replace();
    EXPECT_FALSE(perSample.ensureSample(1));
    EXPECT_EQ(perSample.errorCode(), kErrInvalidCache);
    EXPECT_TRUE(perSample.fileChanged());
    EXPECT_FALSE(perSample.isSampleLoaded(1));
    EXPECT_FALSE(perSample.ensureSample(2)); // and at every later reopen
    EXPECT_TRUE(perSample.fileChanged());
    EXPECT_EQ(perSample.sampleTransform(0, 0).GetTrans(), (Point3{0, 0, 0})); // what was read stays

    // A reload takes the new file as the cache.
    perSample.reload();
    ASSERT_TRUE(perSample.isLoaded());
    EXPECT_EQ(perSample.cacheNumNodes(), 5);
    EXPECT_TRUE(perSample.ensureSample(30));
    EXPECT_FALSE(perSample.fileChanged());

    // A handle kept open goes on reading the file it opened.
    Samples(2, 4).writeTo(path);
    tsCacheReader stream(path);
    ASSERT_TRUE(stream.ensureSample(0));
    replace();
    // The handle opened before the rename still reads the old cache: element 1 at sample 3 gives
    // (1 + 30, 2, -3).
    ASSERT_TRUE(stream.ensureSample(3));
    EXPECT_EQ(stream.sampleTransform(1, 3).GetTrans(), (Point3{31, 2, -3}));
    EXPECT_FALSE(stream.hasFailed());
}

TEST(ReaderSamples, NonRegularFilesAreRefusedWithoutBlocking) {
    TempDir dir;
    tsCacheReader folder(dir.path());
    EXPECT_EQ(folder.errorCode(), kErrFileNotFound);
    // The error code is the same as for a missing file; fault() tells a file of the wrong kind
    // from a system error such as ENOENT.
    EXPECT_EQ(folder.fault(), tsCacheBase::kFaultNotRegular);
    const auto fifo = dir / "pipe.tsc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tsCacheReader pipe(fifo); // a plain open would wait here for a writer
    EXPECT_EQ(pipe.errorCode(), kErrFileNotFound);
    EXPECT_EQ(pipe.fault(), tsCacheBase::kFaultNotRegular);

    tsCacheReader missing(dir / "none.tsc");
    EXPECT_EQ(missing.fault(), tsCacheBase::kFaultSystem);
    EXPECT_EQ(missing.systemError(), ENOENT);
}

TEST(ReaderSamples, EnsureSampleAndAllSamplesLoaded) {
    TempDir dir;
    Samples(2, 3).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    EXPECT_FALSE(r.ensureSample(-1));
    EXPECT_FALSE(r.ensureSample(3));
    for (int s = 0; s < 3; ++s) ASSERT_TRUE(r.ensureSample(s));
    EXPECT_TRUE(r.allSamplesLoaded());
    // With every sample in memory a read that does not ask to stay open closed the file.
    EXPECT_FALSE(r.isOpen());
    r.unloadSamples();
    EXPECT_FALSE(r.allSamplesLoaded());
    EXPECT_TRUE(r.info()->loadedSamples.IsEmpty());

    tsCacheReader none(dir / "none.tsc");
    EXPECT_FALSE(none.allSamplesLoaded());
    EXPECT_FALSE(none.ensureSample(0));
}

TEST(ReaderSamples, PreloadReportsBytesAndStopsOnCancel) {
    TempDir dir;
    Samples(2, 5).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    r.setProgressCallback([&](uint32_t done, uint32_t total) {
        reports.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(r.preloadAllSamples());
    ASSERT_EQ(reports.size(), 5u);
    // Two records of 49 bytes make 98 for a sample, and five samples make 490. The callback runs
    // after each sample with the bytes done so far.
    EXPECT_EQ(reports[0], (std::pair<uint32_t, uint32_t>{98, 490}));
    EXPECT_EQ(reports[4], (std::pair<uint32_t, uint32_t>{490, 490}));
    EXPECT_TRUE(r.allSamplesLoaded());
    EXPECT_TRUE(r.isOpen()); // preloading leaves the file open

    r.reload();
    // Returning false cancels, but the sample read before the callback is kept, so one sample
    // stays loaded. The count of 1 below relies on the reload having emptied the set first.
    r.setProgressCallback([](uint32_t, uint32_t) { return false; });
    EXPECT_FALSE(r.preloadAllSamples());
    EXPECT_EQ(r.errorCode(), kErrCancelled);
    EXPECT_FALSE(r.hasFailed());
    EXPECT_EQ(r.info()->loadedSamples.NumberSet(), 1u);
}

TEST(ReaderSamples, PreloadWithoutSamplesReadsNothing) {
    TempDir dir;
    Samples(2, 0).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    ASSERT_TRUE(r.isLoaded()) << r.errorCode();
    int calls = 0;
    r.setProgressCallback([&](uint32_t, uint32_t) { return ++calls, true; });
    EXPECT_TRUE(r.preloadAllSamples());
    EXPECT_EQ(calls, 0);
    // With no samples there is nothing left to load, so this is true, whereas a reader whose file
    // is missing answers false.
    EXPECT_TRUE(r.allSamplesLoaded());
}

TEST(ReaderSamples, PreloadFailureDropsEverySample) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    const CacheFixture f = Samples(2, 4);
    f.writeTo(path);
    tsCacheReader r(path);
    ASSERT_TRUE(r.loadSample(0, true));
    // Closing makes the preload reopen the path and compare the size. A handle still open would
    // skip that comparison.
    r.close();
    std::filesystem::resize_file(path, f.layout().transform + 2 * 98 + 5);
    EXPECT_FALSE(r.preloadAllSamples()); // the reopen finds a file of another size
    EXPECT_EQ(r.errorCode(), kErrInvalidCache);
    ASSERT_TRUE(r.isLoaded());
    EXPECT_TRUE(r.info()->loadedSamples.IsEmpty());
}

TEST(ReaderSamples, SampleTransformsListsEveryElement) {
    TempDir dir;
    Samples(3, 2).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    std::vector<Matrix3> out;
    // Loads the sample itself, so no loadSample is needed first. Element 2 at sample 1 gives (2 +
    // 10, 4, -1).
    ASSERT_TRUE(r.sampleTransforms(out, 1));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].GetTrans(), (Point3{12, 4, -1}));
    EXPECT_FALSE(r.sampleTransforms(out, 2));

    tsCacheReader none(dir / "none.tsc");
    EXPECT_FALSE(none.sampleTransforms(out, 0));
    EXPECT_EQ(none.errorCode(), kErrFileNotOpen);
    // The failed call also empties the list, so the entries of the earlier call cannot be taken
    // for its result.
    EXPECT_TRUE(out.empty());
}

TEST(ReaderSamples, MemoryUsageCountsSamplesAndKeys) {
    TempDir dir;
    CacheFixture f = Samples(2, 4);
    f.version = 3;
    tsfixture::Deformation d;
    d.recordCount = 3;
    d.elementVertexCounts = {8};
    d.keySamples = {0, 3};
    d.keys.assign(2, std::vector<Point3>(8, Point3{1, 2, 3}));
    f.deform = d;
    f.writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    ASSERT_TRUE(r.isLoaded()) << r.errorCode();
    uint64_t total = 0, loaded = 0;
    r.memoryUsage(total, loaded);
    // Four samples of 98 bytes and two keys of 8 vertices at 12 bytes each: 392 + 192 = 584.
    // Nothing counts as loaded until a sample is read, which then adds 98.
    EXPECT_EQ(total, 4u * 98 + 2u * 8 * 12);
    EXPECT_EQ(loaded, 0u);
    ASSERT_TRUE(r.loadSample(1, false));
    r.memoryUsage(total, loaded);
    EXPECT_EQ(loaded, 98u);

    const DeformIndex* idx = r.deformIndex();
    ASSERT_NE(idx, nullptr);
    EXPECT_TRUE(idx->indexLoaded);
    EXPECT_EQ(idx->recordCount, 3);
    EXPECT_EQ(idx->keyCount, 2);
    EXPECT_EQ(idx->vertexCount, 8);
    EXPECT_EQ(idx->keySamples, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(r.deformDataOffset(), int32_t(f.layout().deform));
}

TEST(ReaderSamples, UnusableDeformationSectionsCountAsNone) {
    struct Case {
        const char* what;
        // Gets the fixture and the bytes already built from it. An edit either changes the fixture
        // and builds the bytes again or patches the bytes directly.
        std::function<void(CacheFixture&, std::vector<uint8_t>&)> edit;
    };
    auto withDeform = [] {
        CacheFixture f = Samples(2, 2);
        f.version = 3;
        tsfixture::Deformation d;
        d.recordCount = 1;
        d.elementVertexCounts = {8};
        d.keySamples = {0, 1};
        d.keys.assign(2, std::vector<Point3>(8));
        f.deform = d;
        return f;
    };
    const std::vector<Case> cases = {
        {"empty section", [](CacheFixture& f, auto& b) { f.deform.reset(), b = f.bytes(); }},
        {"key data cut short", [](CacheFixture&, auto& b) { b.resize(b.size() - 1); }},
        {"vertex count differs from the element", [](CacheFixture& f, auto& b) {
             // The keys shrink to 7 vertices as well, so the section agrees with itself and
             // differs only from the cube's 8 vertices.
             f.deform->elementVertexCounts = {7};
             f.deform->keys.assign(2, std::vector<Point3>(7));
             b = f.bytes();
         }},
        {"more deforming elements than elements", [](CacheFixture& f, auto& b) {
             f.deform->elementVertexCounts = {8, 8, 8};
             f.deform->keys.assign(2, std::vector<Point3>(24));
             b = f.bytes();
         }},
        {"huge key count", [](CacheFixture& f, auto& b) {
             format::StoreI32(b.data() + f.layout().deform + 4, 0x7FFFFFFF);
         }},
        {"key and vertex counts whose byte count wraps", [](CacheFixture& f, auto& b) {
             // At 12 bytes a vertex the two counts ask for about 5.5e19 bytes, more than 64 bits
             // can hold, so a wrapped product must not pass for a size that fits the file.
             format::StoreI32(b.data() + f.layout().deform + 4, 0x7FFFFFFF);
             format::StoreI32(b.data() + f.layout().deform + 8, 0x7FFFFFFF);
         }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        CacheFixture f = withDeform();
        auto bytes = f.bytes();
        c.edit(f, bytes);
        tsfixture::WriteBytes(dir / "c.tsc", bytes);
        tsCacheReader r(dir / "c.tsc");
        // Bad deformation data does not cost the cache: it loads, and the index exists but stays
        // empty. A null index is kept for versions without the section.
        ASSERT_TRUE(r.isLoaded()) << c.what;
        const DeformIndex* idx = r.deformIndex();
        ASSERT_NE(idx, nullptr) << c.what;
        EXPECT_FALSE(idx->indexLoaded) << c.what;
        EXPECT_EQ(idx->keyCount, 0) << c.what;
    }
    // Versions 1 and 2 have no deformation section at all.
    Samples(1, 1).writeTo(dir / "v2.tsc");
    tsCacheReader v2(dir / "v2.tsc");
    EXPECT_EQ(v2.deformIndex(), nullptr);
}
