#include "host/material.h"
#include "tests/support/cache_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

std::shared_ptr<Mtl> Standard(std::wstring name, Point3 diffuse) {
    auto m = std::make_shared<Mtl>();
    m->SetName(std::move(name));
    m->diffuse = diffuse;
    return m;
}

// levels multi-materials, each holding the next in slot 0, around one standard material.
std::shared_ptr<Mtl> Chain(int levels) {
    std::shared_ptr<Mtl> m = Standard(L"leaf", {1.0f, 0.0f, 0.0f});
    for (int i = 0; i < levels; ++i) {
        auto multi = std::make_shared<MultiMtl>();
        multi->SetSubMtl(0, m);
        m = multi;
    }
    return m;
}

int Depth(const Mtl& m) {
    return m.NumSubMtls() > 0 && m.GetSubMtl(0) ? 1 + Depth(*m.GetSubMtl(0)) : 0;
}

TEST(MultiMtlTest, SlotsGrowOnSetAndReadOutOfRangeAsEmpty) {
    MultiMtl multi;
    EXPECT_EQ(multi.GetSubMtl(0), nullptr);
    const auto red = Standard(L"red", {1.0f, 0.0f, 0.0f});
    multi.SetSubMtl(3, red);
    ASSERT_EQ(multi.NumSubMtls(), 4);
    EXPECT_EQ(multi.GetSubMtl(3), red);
    EXPECT_EQ(multi.GetSubMtl(0), nullptr);
    EXPECT_EQ(multi.GetSubMtl(4), nullptr);
    EXPECT_EQ(multi.GetSubMtl(-1), nullptr);
    multi.SetSubMtl(1, red); // inside the range: no growth
    EXPECT_EQ(multi.NumSubMtls(), 4);
    multi.SetNumSubMtls(-2);
    EXPECT_EQ(multi.NumSubMtls(), 0);
}

TEST(MaterialLibTest, AddMtlFindsDuplicatesByIdentity) {
    MtlBaseLib lib;
    const auto a = Standard(L"same", {});
    const auto b = Standard(L"same", {});
    EXPECT_EQ(lib.AddMtl(a), 0);
    EXPECT_EQ(lib.AddMtl(b), 1); // equal content, different object
    EXPECT_EQ(lib.AddMtl(a), 0);
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.AddMtl(a, false), 2);
    EXPECT_EQ(lib.AddMtl(nullptr), -1);
    EXPECT_EQ(lib.Count(), 3);
}

class MaterialLibFileTest : public testing::Test {
protected:
    std::filesystem::path Write(const std::string& text) const {
        const auto path = dir / "lib.mat";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A library with content, to see that failed loads leave it alone.
    static MtlBaseLib Sentinel() {
        MtlBaseLib lib;
        lib.AddMtl(Standard(L"keep me", {0.25f, 0.5f, 0.75f}));
        return lib;
    }
    static void ExpectSentinel(const MtlBaseLib& lib) {
        ASSERT_EQ(lib.Count(), 1);
        EXPECT_EQ(lib[0]->GetName(), L"keep me");
    }

    tsfixture::TempDir dir;
};

TEST_F(MaterialLibFileTest, RoundTripsNestedMultiMaterialAndBitmap) {
    const std::wstring tricky = L"say \"hi\"\\ \nnext line, \u00E9t\u00E9 \u4E2D \U0001F600";
    auto inner = std::make_shared<MultiMtl>();
    inner->SetName(L"inner");
    inner->SetSubMtl(1, Standard(L"glass", {0.9f, 0.95f, 1.0f}));
    auto top = std::make_shared<MultiMtl>();
    top->SetName(tricky);
    top->SetSubMtl(0, Standard(L"wood", {0.1f, 1.0f / 3.0f, -2.5e-7f}));
    top->SetSubMtl(2, inner);
    top->SetSubMtl(4, Standard(L"", {})); // slots 1 and 3 stay empty
    auto map = std::make_shared<BitmapTex>();
    map->SetName(L"grain \"2\"");
    map->fileName = L"C:\\maps\\b\u00F6rk\n.png";

    MtlBaseLib saved;
    saved.AddMtl(top);
    saved.AddMtl(map);
    saved.AddMtl(Standard(L"plain", {1.0f, 0.0f, 0.0f}));
    const auto path = dir / "shot.mat";
    ASSERT_TRUE(SaveMaterialLib(path, saved));

    MtlBaseLib lib = Sentinel(); // replaced, not appended to
    ASSERT_TRUE(LoadMaterialLib(path, lib));
    ASSERT_EQ(lib.Count(), 3);

    const auto* multi = dynamic_cast<const MultiMtl*>(lib[0].get());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetName(), tricky);
    ASSERT_EQ(multi->NumSubMtls(), 5);
    ASSERT_NE(multi->GetSubMtl(0), nullptr);
    EXPECT_EQ(multi->GetSubMtl(0)->GetName(), L"wood");
    EXPECT_EQ(multi->GetSubMtl(0)->diffuse, Point3(0.1f, 1.0f / 3.0f, -2.5e-7f)); // bit exact
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    EXPECT_EQ(multi->GetSubMtl(3), nullptr);
    ASSERT_NE(multi->GetSubMtl(4), nullptr);
    EXPECT_EQ(multi->GetSubMtl(4)->GetName(), L"");
    EXPECT_EQ(multi->GetSubMtl(4)->NumSubMtls(), 0);

    const auto* nested = dynamic_cast<const MultiMtl*>(multi->GetSubMtl(2).get());
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetName(), L"inner");
    ASSERT_EQ(nested->NumSubMtls(), 2);
    EXPECT_EQ(nested->GetSubMtl(0), nullptr);
    ASSERT_NE(nested->GetSubMtl(1), nullptr);
    EXPECT_EQ(nested->GetSubMtl(1)->diffuse, Point3(0.9f, 0.95f, 1.0f));

    const auto* bitmap = dynamic_cast<const BitmapTex*>(lib[1].get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_EQ(bitmap->GetName(), L"grain \"2\"");
    EXPECT_EQ(bitmap->fileName, L"C:\\maps\\b\u00F6rk\n.png");

    ASSERT_EQ(lib[2]->SuperClassID(), MATERIAL_CLASS_ID);
    EXPECT_EQ(dynamic_cast<const MultiMtl*>(lib[2].get()), nullptr);
    EXPECT_EQ(lib[2]->GetName(), L"plain");
}

TEST_F(MaterialLibFileTest, WritesTheDocumentedText) {
    auto multi = std::make_shared<MultiMtl>();
    multi->SetName(L"a\"b\\c\nd\u00E9");
    multi->SetSubMtl(1, Standard(L"red", {1.0f, 0.0f, 0.5f}));
    auto map = std::make_shared<BitmapTex>();
    map->SetName(L"m");
    map->fileName = L"x.png";
    MtlBaseLib lib;
    lib.AddMtl(multi);
    lib.AddMtl(map);
    const auto path = dir / "doc.mat";
    ASSERT_TRUE(SaveMaterialLib(path, lib));
    EXPECT_EQ(Read(path), "TSMATLIB 1\n"
                          "multi \"a\\\"b\\\\c\\nd\xC3\xA9\" 2\n"
                          "  empty\n"
                          "  standard \"red\" 1 0 0.5\n"
                          "bitmap \"m\" \"x.png\"\n"
                          "end\n");
}

TEST_F(MaterialLibFileTest, ReadsHandEditedLayout) {
    // Windows line breaks, blank lines, other indentation, an empty library entry list.
    MtlBaseLib lib;
    ASSERT_TRUE(LoadMaterialLib(Write("TSMATLIB 1\r\n\r\n\tmulti  \"m\"\t1\r\nstandard \"s\" 0.5 .25 1e-1\r\n"
                                      "   \r\nend\r\n\r\n"),
                                lib));
    ASSERT_EQ(lib.Count(), 1);
    ASSERT_EQ(lib[0]->GetName(), L"m");
    const auto sub = static_cast<const Mtl&>(*lib[0]).GetSubMtl(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->diffuse, Point3(0.5f, 0.25f, 0.1f));

    lib = Sentinel();
    ASSERT_TRUE(LoadMaterialLib(Write("TSMATLIB 1\nend"), lib));
    EXPECT_EQ(lib.Count(), 0);
}

TEST_F(MaterialLibFileTest, MalformedFilesFailAndLeaveLibraryAlone) {
    std::string deep = "TSMATLIB 1\n";
    for (int i = 0; i < 100000; ++i)
        deep += "multi \"\" 1\n";
    deep += "standard \"\" 0 0 0\nend\n";

    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"header only, no end", "TSMATLIB 1\n"},
        {"other version", "TSMATLIB 2\nend\n"},
        {"other magic", "TSMATLIX 1\nend\n"},
        {"header with extras", "TSMATLIB 1 x\nend\n"},
        {"unknown entry", "TSMATLIB 1\nshiny \"x\"\nend\n"},
        {"empty as an entry", "TSMATLIB 1\nempty\nend\n"},
        {"bitmap in a slot", "TSMATLIB 1\nmulti \"m\" 1\nbitmap \"b\" \"f\"\nend\n"},
        {"too few colour values", "TSMATLIB 1\nstandard \"s\" 1 0\nend\n"},
        {"too many colour values", "TSMATLIB 1\nstandard \"s\" 1 0 0 0\nend\n"},
        {"colour not a number", "TSMATLIB 1\nstandard \"s\" 1 0 x\nend\n"},
        {"colour with junk", "TSMATLIB 1\nstandard \"s\" 1 0 0.5f\nend\n"},
        {"colour quoted", "TSMATLIB 1\nstandard \"s\" 1 0 \"0\"\nend\n"},
        {"name not quoted", "TSMATLIB 1\nstandard s 1 0 0\nend\n"},
        {"unterminated name", "TSMATLIB 1\nstandard \"s 1 0 0\nend\n"},
        {"name across lines", "TSMATLIB 1\nbitmap \"a\nb\" \"f\"\nend\n"},
        {"unknown escape", "TSMATLIB 1\nbitmap \"a\\t\" \"f\"\nend\n"},
        {"escape at line end", "TSMATLIB 1\nbitmap \"a\\\nend\n"},
        {"no space after name", "TSMATLIB 1\nbitmap \"a\"\"f\"\nend\n"},
        {"bitmap without file", "TSMATLIB 1\nbitmap \"a\"\nend\n"},
        {"fewer slots than counted", "TSMATLIB 1\nmulti \"m\" 3\nempty\nempty\nend\n"},
        {"negative count", "TSMATLIB 1\nmulti \"m\" -1\nend\n"},
        {"absurd count", "TSMATLIB 1\nmulti \"m\" 4000000000\nempty\nend\n"},
        {"count beyond 64 bits", "TSMATLIB 1\nmulti \"m\" 99999999999999999999999\nend\n"},
        {"nesting too deep", deep},
        {"text after end", "TSMATLIB 1\nend\nstandard \"s\" 1 0 0\n"},
    };
    for (const auto& c : cases) {
        MtlBaseLib lib = Sentinel();
        EXPECT_FALSE(LoadMaterialLib(Write(c.text), lib)) << c.what;
        ExpectSentinel(lib);
    }
}

TEST_F(MaterialLibFileTest, EveryTruncationOfAValidFileFails) {
    auto multi = std::make_shared<MultiMtl>();
    multi->SetName(L"m");
    multi->SetSubMtl(0, Standard(L"s", {0.5f, 0.5f, 0.5f}));
    multi->SetSubMtl(2, Chain(2));
    MtlBaseLib saved;
    saved.AddMtl(multi);
    ASSERT_TRUE(SaveMaterialLib(dir / "full.mat", saved));
    const std::string full = Read(dir / "full.mat");
    ASSERT_EQ(full.substr(full.size() - 4), "end\n");
    for (size_t n = 0; n + 1 < full.size(); ++n) { // dropping only the last line break is fine
        MtlBaseLib lib = Sentinel();
        EXPECT_FALSE(LoadMaterialLib(Write(full.substr(0, n)), lib)) << n << " bytes";
        ExpectSentinel(lib);
    }
}

TEST_F(MaterialLibFileTest, MissingFilesAndFolderFail) {
    MtlBaseLib lib = Sentinel();
    EXPECT_FALSE(LoadMaterialLib(dir / "none.mat", lib));
    EXPECT_FALSE(LoadMaterialLib(dir.path(), lib));
    ExpectSentinel(lib);
    EXPECT_FALSE(SaveMaterialLib(dir / "no such folder" / "a.mat", lib));
}

TEST_F(MaterialLibFileTest, NestingLimitHoldsForSaveAndLoad) {
    MtlBaseLib lib;
    lib.AddMtl(Chain(32));
    ASSERT_TRUE(SaveMaterialLib(dir / "deep.mat", lib));
    MtlBaseLib loaded;
    ASSERT_TRUE(LoadMaterialLib(dir / "deep.mat", loaded));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(Depth(static_cast<const Mtl&>(*loaded[0])), 32);

    MtlBaseLib tooDeep;
    tooDeep.AddMtl(Chain(33));
    EXPECT_FALSE(SaveMaterialLib(dir / "deeper.mat", tooDeep));
}

TEST_F(MaterialLibFileTest, SaveRefusesWhatItCannotWrite) {
    auto loop = std::make_shared<MultiMtl>();
    loop->SetSubMtl(1, loop);
    MtlBaseLib cyclic;
    cyclic.AddMtl(loop);
    EXPECT_FALSE(SaveMaterialLib(dir / "loop.mat", cyclic));
    loop->SetSubMtl(1, nullptr); // break the cycle so the material can be freed

    struct OtherMap : MtlBase {
        SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }
    };
    MtlBaseLib unknown;
    unknown.AddMtl(std::make_shared<OtherMap>());
    EXPECT_FALSE(SaveMaterialLib(dir / "unknown.mat", unknown));
}

} // namespace
