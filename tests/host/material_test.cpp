/*
 * Builds small material trees in memory and checks how slots and libraries hold references, how
 * face IDs follow a material into a combined one, and how a library survives its text format. The
 * ID tests first fit a mesh to its own material and add the offset from CombineMaterials
 * afterwards; a face must then show the same material object as before. The file tests work in a
 * folder owned by the fixture. Loads that should fail are given a library with known content,
 * which must come out unchanged.
 */
#include "host/material.h"
#include "host/mesh/mesh.h"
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
    // With levels 0 the loop does not run and the bare leaf comes back, so Depth of the result
    // equals levels.
    std::shared_ptr<Mtl> m = Standard(L"leaf", {1.0f, 0.0f, 0.0f});
    for (int i = 0; i < levels; ++i) {
        auto multi = std::make_shared<MultiMtl>();
        multi->SetSubMtl(0, m);
        m = multi;
    }
    return m;
}

// Follows slot 0 downwards and counts the steps. A plain material or an empty slot 0 ends the
// count: Chain(2) gives 1 + 1 + 0 = 2.
int Depth(const Mtl& m) {
    return m.NumSubMtls() > 0 && m.GetSubMtl(0) ? 1 + Depth(*m.GetSubMtl(0)) : 0;
}

TEST(MultiMtlTest, SlotsGrowOnSetAndReadOutOfRangeAsEmpty) {
    MultiMtl multi;
    EXPECT_EQ(multi.GetSubMtl(0), nullptr);
    const auto red = Standard(L"red", {1.0f, 0.0f, 0.0f});
    // Setting slot 3 of an empty multi-material grows it to four slots, 0 to 3, and slot 0 is left
    // null.
    multi.SetSubMtl(3, red);
    ASSERT_EQ(multi.NumSubMtls(), 4);
    EXPECT_EQ(multi.GetSubMtl(3), red);
    EXPECT_EQ(multi.GetSubMtl(0), nullptr);
    EXPECT_EQ(multi.GetSubMtl(4), nullptr);
    EXPECT_EQ(multi.GetSubMtl(-1), nullptr);
    multi.SetSubMtl(1, red); // inside the range: no growth
    EXPECT_EQ(multi.NumSubMtls(), 4);
    // A negative count is taken as zero and drops the slots.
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
    // Passing false skips the search for duplicates, so the same object gets a second entry, at
    // index 2.
    EXPECT_EQ(lib.AddMtl(a, false), 2);
    // Null is refused with -1 and adds no entry, which is why the count below is still 3.
    EXPECT_EQ(lib.AddMtl(nullptr), -1);
    EXPECT_EQ(lib.Count(), 3);
}

// Sizes the slots before filling them, so the count equals slots.size() even when the last entries
// are null or the list is empty.
std::shared_ptr<MultiMtl> Multi(std::wstring name, std::vector<std::shared_ptr<Mtl>> slots) {
    auto m = std::make_shared<MultiMtl>();
    m->SetName(std::move(name));
    m->SetNumSubMtls(int(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i)
        m->SetSubMtl(int(i), slots[i]);
    return m;
}

Mesh MeshWithIDs(const std::vector<MtlID>& ids) {
    Mesh mesh;
    mesh.setNumFaces(int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        mesh.faces[i].setMatID(ids[i]);
    return mesh;
}

std::vector<MtlID> IDs(const Mesh& mesh) {
    std::vector<MtlID> ids;
    for (const Face& f : mesh.faces)
        ids.push_back(f.getMatID());
    return ids;
}

// What a face with this ID shows under mtl.
const Mtl* Shown(const Mtl& mtl, int id) {
    const int n = mtl.NumSubMtls();
    // The ID wraps around the slot count: with three slots, ID 5 shows slot 2. Null means an empty
    // slot. A material without slots shows itself whatever the ID.
    return n > 0 ? mtl.GetSubMtl(id % n).get() : &mtl;
}

TEST(MaterialIDTest, FitMeshIDsToMaterial) {
    // Fitting stores the wrapped ID in the face, so that an offset added later lands in the right
    // slot. With three slots, 3 % 3 = 0, 7 % 3 = 1 and 65535 % 3 = 0.
    const std::vector<MtlID> ids{0, 1, 3, 7, 65535};
    const auto plain = Standard(L"plain", {});
    const auto noSlots = Multi(L"none", {});
    const auto three = Multi(L"three", {plain, nullptr, plain});
    struct Case {
        const char* what;
        const Mtl* mtl;
        std::vector<MtlID> expected;
    } cases[] = {
        {"no material", nullptr, ids},
        {"plain", plain.get(), {0, 0, 0, 0, 0}},
        {"multi without slots", noSlots.get(), {0, 0, 0, 0, 0}},
        {"three slots", three.get(), {0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        Mesh mesh = MeshWithIDs(ids);
        // Two more attributes on the same face, to notice a fit that overwrites more than the ID.
        mesh.faces[0].smGroup = 5;
        mesh.faces[0].setEdgeVisFlags(EDGE_A | EDGE_C);
        FitMeshIDsToMaterial(mesh, c.mtl);
        EXPECT_EQ(IDs(mesh), c.expected) << c.what;
        EXPECT_EQ(mesh.faces[0].smGroup, 5u) << c.what;
        EXPECT_EQ(mesh.faces[0].getEdgeVisFlags(), EDGE_A | EDGE_C) << c.what;
    }
}

TEST(MaterialIDTest, CombineTwoPlainMaterialsShiftsTheSecond) {
    const auto red = Standard(L"red", {1, 0, 0});
    const auto blue = Standard(L"blue", {0, 0, 1});
    // Starts at a value that no result here uses, so an offset that was never written shows up.
    int32_t offset = -1;
    const auto combined = CombineMaterials(red, blue, offset);
    ASSERT_TRUE(combined);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(combined->GetName(), L"red");
    ASSERT_EQ(combined->NumSubMtls(), 2);
    EXPECT_EQ(combined->GetSubMtl(0), red);
    EXPECT_EQ(combined->GetSubMtl(1), blue);
    EXPECT_EQ(red->NumSubMtls(), 0); // the inputs stay as they were

    // The second node's faces, fitted to blue and shifted by offset, show blue.
    Mesh second = MeshWithIDs({0, 4});
    // A plain material turns both IDs into 0, so each face ends up at 0 + 1 = 1, the slot of blue.
    FitMeshIDsToMaterial(second, blue.get());
    for (const Face& f : second.faces)
        EXPECT_EQ(Shown(*combined, f.getMatID() + offset), blue.get());
}

TEST(MaterialIDTest, CombiningIntoAMultiKeepsEveryFaceLooking) {
    // Elements in recording order, each with its node's material and face IDs. The third
    // shares the first one's material and must still be combined again.
    const auto wood = Standard(L"wood", {});
    const auto glass = Standard(L"glass", {});
    const auto metal = Standard(L"metal", {});
    const auto shot = Multi(L"shot", {glass, nullptr, metal});
    struct Element {
        std::shared_ptr<Mtl> mtl;
        std::vector<MtlID> ids;
        // Stays 0 for the first material, which is used as it is, and for an element without one.
        int32_t offset = 0;
    };
    std::vector<Element> elements{
        {wood, {0, 2}},
        {shot, {0, 1, 2, 5}},
        {wood, {1}},
        {nullptr, {9}}, // no material: neither fitted nor combined
    };

    std::shared_ptr<Mtl> combined;
    std::vector<Mesh> meshes;
    for (Element& e : elements) {
        meshes.push_back(MeshWithIDs(e.ids));
        if (!e.mtl) continue;
        FitMeshIDsToMaterial(meshes.back(), e.mtl.get());
        // The first material is taken over as it is. After the first combination, combined is a
        // new object, so wood no longer equals it when it comes round again and gets a second
        // slot.
        if (!combined)
            combined = e.mtl;
        else if (e.mtl != combined)
            combined = CombineMaterials(combined, e.mtl, e.offset);
    }

    std::vector<int32_t> offsets;
    for (const Element& e : elements)
        offsets.push_back(e.offset);
    // shot goes in after the single wood slot, at 1, and takes slots 1 to 3. The second wood
    // follows at 4, which makes 1 + 3 + 1 = 5 slots.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 4, 0}));
    ASSERT_EQ(combined->NumSubMtls(), 5);
    EXPECT_EQ(combined->GetName(), L"wood");
    EXPECT_EQ(combined->GetSubMtl(2), nullptr); // shot's empty slot keeps its place
    // Combining reads the slots of shot but leaves the node's own material with its three.
    EXPECT_EQ(shot->NumSubMtls(), 3);
    EXPECT_EQ(IDs(meshes[3]), std::vector<MtlID>{9});

    // Stops before the fourth element, whose null material cannot be passed to Shown.
    for (size_t i = 0; i < 3; ++i) {
        const Element& e = elements[i];
        for (size_t f = 0; f < e.ids.size(); ++f) {
            // ID 5 on shot was fitted to 5 % 3 = 2 and is stored as 2 + 1 = 3; slot 3 of combined
            // is metal, as is slot 2 of shot. For wood, ID 2 became 0; left at 2 it would hit the
            // empty slot.
            const int stored = meshes[i].faces[f].getMatID() + e.offset;
            EXPECT_EQ(Shown(*combined, stored), Shown(*e.mtl, e.ids[f])) << "element " << i << " face " << f;
        }
    }
}

TEST(MaterialIDTest, CombineWithNullAddsNoSlots) {
    const auto red = Standard(L"red", {});
    int32_t offset = -1;
    // A null first material contributes no slot, so the second starts at 0. With a null second
    // material the offset is still the first one's slot count, 1, though nothing is placed there.
    auto combined = CombineMaterials(nullptr, red, offset);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(combined->NumSubMtls(), 1);
    EXPECT_EQ(combined->GetSubMtl(0), red);
    combined = CombineMaterials(red, nullptr, offset);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(combined->NumSubMtls(), 1);
}

class MaterialLibFileTest : public testing::Test {
protected:
    // Reuses one file name, so each call replaces the text of the call before.
    std::filesystem::path Write(const std::string& text) const {
        const auto path = dir / "lib.mat";
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before the path is returned. Binary mode keeps line breaks as the test
        // spells them.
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
        // A wrong count leaves this helper before lib[0] is read; the calling test itself goes on.
        ASSERT_EQ(lib.Count(), 1);
        EXPECT_EQ(lib[0]->GetName(), L"keep me");
    }

    tsfixture::TempDir dir;
};

TEST_F(MaterialLibFileTest, RoundTripsNestedMultiMaterialAndBitmap) {
    // Holds the characters that the format escapes (quote, backslash, line break) and others that
    // take two, three and four bytes in UTF-8. The last one is a surrogate pair where wchar_t has
    // 16 bits.
    const std::wstring tricky = L"say \"hi\"\\ \nnext line, \u00E9t\u00E9 \u4E2D \U0001F600";
    auto inner = std::make_shared<MultiMtl>();
    inner->SetName(L"inner");
    inner->SetSubMtl(1, Standard(L"glass", {0.9f, 0.95f, 1.0f}));
    auto top = std::make_shared<MultiMtl>();
    top->SetName(tricky);
    // One third has no finite decimal form, so getting the same float back depends on the writer
    // putting out enough digits.
    top->SetSubMtl(0, Standard(L"wood", {0.1f, 1.0f / 3.0f, -2.5e-7f}));
    top->SetSubMtl(2, inner);
    top->SetSubMtl(4, Standard(L"", {})); // slots 1 and 3 stay empty
    auto map = std::make_shared<BitmapTex>();
    map->SetName(L"grain \"2\"");
    // The backslashes must be doubled in the file: a single one before the m of maps would read as
    // an unknown escape and fail the load.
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
    // An unnamed black material must come back as a material and not be confused with an empty
    // slot.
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
    // The count after the name says how many of the following entries are slots of that
    // multi-material, with empty standing for a null one. Text is UTF-8, so the accented letter
    // takes two bytes.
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
    // The standard line is not indented, yet it fills the slot of m because the count of 1 claims
    // it. The numbers may be written as .25 or 1e-1.
    ASSERT_TRUE(LoadMaterialLib(Write("TSMATLIB 1\r\n\r\n\tmulti  \"m\"\t1\r\nstandard \"s\" 0.5 .25 1e-1\r\n"
                                      "   \r\nend\r\n\r\n"),
                                lib));
    ASSERT_EQ(lib.Count(), 1);
    ASSERT_EQ(lib[0]->GetName(), L"m");
    const auto sub = static_cast<const Mtl&>(*lib[0]).GetSubMtl(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->diffuse, Point3(0.5f, 0.25f, 0.1f));

    lib = Sentinel();
    // The closing line needs no line break, and a library without entries is valid: it replaces
    // the sentinel with nothing.
    ASSERT_TRUE(LoadMaterialLib(Write("TSMATLIB 1\nend"), lib));
    EXPECT_EQ(lib.Count(), 0);
}

TEST_F(MaterialLibFileTest, MalformedFilesFailAndLeaveLibraryAlone) {
    std::string deep = "TSMATLIB 1\n";
    // Far beyond the nesting limit. A reader that recursed without checking depth could run out of
    // stack here instead of returning false.
    for (int i = 0; i < 100000; ++i)
        deep += "multi \"\" 1\n";
    deep += "standard \"\" 0 0 0\nend\n";

    // Each row must fail as a whole, even where the lines before the fault are well formed. The
    // large counts probe the number itself: 4000000000 does not fit a 32-bit int, and the longest
    // one does not fit 64 bits.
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
    // The longest piece tried has size - 2 bytes and stops at "en", so none of them contains the
    // complete closing line.
    for (size_t n = 0; n + 1 < full.size(); ++n) { // dropping only the last line break is fine
        MtlBaseLib lib = Sentinel();
        EXPECT_FALSE(LoadMaterialLib(Write(full.substr(0, n)), lib)) << n << " bytes";
        ExpectSentinel(lib);
    }
}

TEST_F(MaterialLibFileTest, MissingFilesAndFolderFail) {
    MtlBaseLib lib = Sentinel();
    EXPECT_FALSE(LoadMaterialLib(dir / "none.mat", lib));
    // On some platforms a folder opens like a file and only fails on reading, so this differs from
    // the missing file above.
    EXPECT_FALSE(LoadMaterialLib(dir.path(), lib));
    ExpectSentinel(lib);
    // The parent folder has to exist; saving does not create it.
    EXPECT_FALSE(SaveMaterialLib(dir / "no such folder" / "a.mat", lib));
}

TEST_F(MaterialLibFileTest, NestingLimitHoldsForSaveAndLoad) {
    MtlBaseLib lib;
    // The limit counts multi-materials only: 32 of them plus the leaf still pass. Saving must not
    // allow more than loading does, or it would write files that cannot be read back.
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
    // Sub-materials are references, so a cycle cannot even be built: the slot refuses it.
    auto outer = std::make_shared<MultiMtl>();
    auto inner = std::make_shared<MultiMtl>();
    outer->SetSubMtl(0, inner);
    // Both refusals happen before the slots grow: outer keeps its one slot, and inner stays at
    // none although slot 2 was named.
    outer->SetSubMtl(1, outer);
    inner->SetSubMtl(2, outer);
    EXPECT_EQ(outer->NumSubMtls(), 1);
    EXPECT_EQ(outer->GetSubMtl(1), nullptr);
    EXPECT_EQ(inner->NumSubMtls(), 0);

    // Reports the same superclass as a bitmap, so saving has to look at the actual type to see
    // that the format has no entry for it.
    struct OtherMap : MtlBase {
        SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }
    };
    MtlBaseLib unknown;
    unknown.AddMtl(std::make_shared<OtherMap>());
    EXPECT_FALSE(SaveMaterialLib(dir / "unknown.mat", unknown));
}

} // namespace
