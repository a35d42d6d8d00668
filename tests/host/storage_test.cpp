/*
 * Exercises the chunked binary storage in memory, from raw nested chunks through BitArray up to
 * whole parameter blocks. Data is written through ISave or spelled out as bytes, then handed to an
 * ILoad, and the tests compare the values, the result codes and fragments of the error text, so
 * rewording those messages breaks them. Loading a parameter block also needs a class directory,
 * set before Load, with the post-load callbacks run before the values are checked.
 */
#include "host/storage/storage.h"

#include "host/bitarray.h"
#include "host/paramblock.h"
#include "host/storage/class_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ChunkStorageTest, NestedChunksReadBackAndUnknownOnesAreSkipped) {
    ISave s;
    s.BeginChunk(0x10);
    s.WriteU32(7);
    s.BeginChunk(0x99); // unknown to the reader
    s.WriteString(L"skip me");
    s.BeginChunk(0x11);
    s.EndChunk();
    s.EndChunk();
    s.BeginChunk(0x20);
    s.WriteFloat(-1.5f), s.WriteBool(true), s.WriteI32(-3), s.WriteU64(uint64_t{1} << 40);
    s.WriteString(L"\u00E9t\u00E9 \U0001F600");
    s.EndChunk();
    s.EndChunk();
    ASSERT_EQ(s.Depth(), 0u);
    EXPECT_EQ(s.EndChunk(), IO_ERROR); // none open

    ILoad in(s.Bytes());
    ASSERT_EQ(in.OpenChunk(), IO_OK);
    EXPECT_EQ(in.CurChunkID(), 0x10);
    // The outer chunk is the only one at the top level, so its length is the whole buffer less its
    // own header; the headers of the chunks nested in it do count.
    EXPECT_EQ(in.CurChunkLength(), s.Bytes().size() - kChunkHeaderSize);
    uint32_t u = 0;
    ASSERT_EQ(in.ReadU32(u), IO_OK);
    EXPECT_EQ(u, 7u);
    float f = 0;
    bool b = false;
    int32_t i = 0;
    uint64_t big = 0;
    std::wstring text;
    // After the leading integer the reader walks the child chunks until IO_END marks the end of
    // the parent. Chunk 0x99 is closed without being read, so CloseChunk has to step over its
    // string and the nested 0x11 to reach 0x20.
    for (;;) {
        const IOResult r = in.OpenChunk();
        if (r == IO_END) break;
        ASSERT_EQ(r, IO_OK);
        if (in.CurChunkID() == 0x20) {
            in.ReadFloat(f), in.ReadBool(b), in.ReadI32(i), in.ReadU64(big);
            ASSERT_EQ(in.ReadString(text), IO_OK);
            EXPECT_EQ(in.BytesLeft(), 0u);
            EXPECT_EQ(in.ReadU32(u), IO_ERROR); // reads stop at the chunk's end
        }
        in.CloseChunk();
        // The read past the end of 0x20 leaves the loader failed, so the loop ends here and not
        // through IO_END; another OpenChunk would return IO_ERROR and trip the assertion above.
        if (in.Failed()) break;
    }
    EXPECT_EQ(f, -1.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(big, uint64_t{1} << 40);
    EXPECT_EQ(text, L"\u00E9t\u00E9 \U0001F600");
    EXPECT_NE(in.ErrorText().find("in chunk 0x0010 > 0x0020"), std::string::npos) << in.ErrorText();
}

TEST(ChunkStorageTest, MalformedInputFailsWithAReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    ISave nested;
    // Counting from 0 through the limit opens one chunk more than the reader accepts. The writer
    // has no trouble with that depth, so the refusal comes from loading.
    for (size_t d = 0; d <= ILoad::kMaxChunkDepth; ++d) nested.BeginChunk(1);
    while (nested.Depth()) nested.EndChunk();
    const Case cases[] = {
        {"cut header", {1, 0, 5, 0}, "cut short"},
        {"longer than the data", {1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "overruns"},
        {"too deep", nested.Bytes(), "deeper"},
    };
    for (const Case& c : cases) {
        ILoad in(c.bytes);
        IOResult r = IO_OK;
        // Nothing is closed, so each success goes one level deeper; this is what drives the nested
        // case past the limit.
        while ((r = in.OpenChunk()) == IO_OK) {}
        EXPECT_EQ(r, IO_ERROR) << c.name;
        EXPECT_NE(in.ErrorText().find(c.reason), std::string::npos) << c.name << ": " << in.ErrorText();
        EXPECT_EQ(in.OpenChunk(), IO_ERROR) << "the first error sticks";
    }
    // Values: a flag byte other than 0 or 1, a count the bytes left cannot hold.
    const Bytes two = {2};
    ILoad flag(two);
    bool b = false;
    EXPECT_EQ(flag.ReadBool(b), IO_ERROR);
    // The count is little-endian: these four bytes are 0x7FFFFFFF, with only two bytes behind
    // them. Starting n at 99 shows that a refused count is set to 0 and not left as it was.
    const Bytes count = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    ILoad counted(count);
    size_t n = 99;
    EXPECT_EQ(counted.ReadCount(n, 1), IO_ERROR);
    EXPECT_EQ(n, 0u);
}

TEST(BitArrayStorageTest, RoundTripsAndRefusesMalformedBits) {
    // The sizes sit on and around the byte and 64-bit boundaries, where packing errors would show,
    // and include the empty array.
    for (size_t size : {0, 1, 7, 8, 63, 64, 65, 130}) {
        BitArray a(size);
        for (size_t i = 0; i < size; i += 3) a.Set(i);
        if (size) a.Set(size - 1);
        ISave s;
        ASSERT_EQ(a.Save(&s), IO_OK);
        // A four-byte size comes first, then the bits rounded up to whole bytes: 65 bits take 4 +
        // 9 = 13 bytes, and an empty array just 4.
        EXPECT_EQ(s.Bytes().size(), 4 + (size + 7) / 8);
        ILoad in(s.Bytes());
        // The target starts with three bits, so Load must replace the size as well as the
        // contents.
        BitArray b(3);
        ASSERT_EQ(b.Load(&in), IO_OK) << size;
        EXPECT_EQ(b, a) << size;
        EXPECT_EQ(in.BytesLeft(), 0u);
    }
    const BitArray keep(5);
    // In turn: ten bits need two bytes but one is present; three bits are declared but 0x08 sets
    // the fourth; a huge size has no data at all.
    for (const Bytes& bad : {Bytes{10, 0, 0, 0, 0xFF}, Bytes{3, 0, 0, 0, 0x08}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        BitArray b = keep;
        ILoad in(bad);
        EXPECT_EQ(b.Load(&in), IO_ERROR);
        EXPECT_EQ(b, keep) << "a failed load leaves the array alone";
    }
}

// A class whose parameter block changes between versions: the stored values of parameters
// that still exist with their type come back, the rest keep the new defaults.
class VersionedDesc : public ClassDesc {
public:
    explicit VersionedDesc(int version) : params(3, L"params", version) {
        params.AddParam(1, L"kept", TYPE_FLOAT).Default(1.0);
        params.AddParam(2, L"retyped", version == 1 ? TYPE_INT : TYPE_FLOAT).Default(4.0);
        if (version == 1) params.AddParam(3, L"dropped", TYPE_FILENAME).Default(L"old");
        params.AddParam(4, L"list", TYPE_FLOAT_TAB, PF_VARIABLE_SIZE);
        if (version == 2) params.AddParam(5, L"added", TYPE_INT).Default(9);
        // This ties the block to the class, which saving depends on: the orphan block in the test
        // below, whose descriptor no class has added, cannot be saved.
        AddParamBlockDesc(params);
    }
    bool IsPublic() const override { return false; }
    std::shared_ptr<ReferenceTarget> Create(bool) override { return nullptr; }
    const wchar_t* ClassName() const override { return L"Versioned"; }
    SClass_ID SuperClassID() const override { return 0x10; }
    // Both versions report the same ID, so data saved under version 1 finds version 2 when only
    // that one is registered.
    Class_ID ClassID() const override { return {0x56455253, 1}; }
    const wchar_t* Category() const override { return L""; }
    ParamBlockDesc2 params;
};

TEST(ParamBlockStorageTest, ValuesComeBackByIDAndType) {
    VersionedDesc v1(1), v2(2);
    IParamBlock2 old(v1.params);
    old.SetValue(1, 0, 2.5f);
    old.SetValue(2, 0, 7);
    old.SetValue(3, 0, std::wstring(L"x"));
    old.Append(4, 0.25f), old.Append(4, -8.0f);
    ISave s;
    ASSERT_EQ(old.Save(&s), IO_OK);

    ClassDirectory newer;
    newer.Register(&v2);
    ILoad in(s.Bytes());
    in.SetClasses(&newer);
    // The new block is given no descriptor here; Load finds it through the class directory, which
    // is why the check below expects the descriptor of v2.
    auto loaded = IParamBlock2::CreateForLoading();
    ASSERT_EQ(loaded->Load(&in), IO_OK) << in.ErrorText();
    ASSERT_EQ(in.RunPostLoadCallbacks(), IO_OK);
    EXPECT_EQ(&loaded->GetDesc(), &v2.params);
    EXPECT_EQ(loaded->GetFloat(1), 2.5f);
    EXPECT_EQ(loaded->GetFloat(2), 4.0f); // stored as an int: the new float keeps its default
    EXPECT_EQ(loaded->GetInt(5), 9);
    ASSERT_EQ(loaded->Count(4), 2);
    EXPECT_EQ(loaded->GetFloat(4, 0, 1), -8.0f);

    // Without the class, or without that block, the load fails.
    ClassDirectory empty;
    ILoad none(s.Bytes());
    none.SetClasses(&empty);
    EXPECT_EQ(IParamBlock2::CreateForLoading()->Load(&none), IO_ERROR);
    EXPECT_NE(none.ErrorText().find("unknown class"), std::string::npos) << none.ErrorText();
    const ParamBlockDesc2 orphanDesc(0, L"orphan");
    IParamBlock2 orphan(orphanDesc); // belongs to no class
    ISave nowhere;
    EXPECT_EQ(orphan.Save(&nowhere), IO_ERROR);

    // A parameter stored twice is refused, whether the class still has it (1) or not (3).
    const std::vector<uint8_t> bytes(s.Bytes().begin(), s.Bytes().end());
    std::vector<std::vector<uint8_t>> chunks; // the block's chunks, each with its header
    // Walks the saved bytes by hand. A header is 10 bytes, a two-byte ID and then an eight-byte
    // length that leaves the header out, so the next chunk starts at 10 + length.
    for (size_t at = 0; at + 10 <= bytes.size();) {
        uint64_t length = 0;
        // The length is little-endian, so it is built from its last byte down: 5 followed by seven
        // zero bytes gives 5.
        for (int b = 7; b >= 0; --b) length = length << 8 | bytes[at + 2 + size_t(b)];
        chunks.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + 10 + length));
        at += 10 + size_t(length);
    }
    ASSERT_EQ(chunks.size(), 5u); // the descriptor and parameters 1 to 4
    // With the descriptor at index 0 and the parameters following in ID order, the index is also
    // the parameter ID that the error message must name.
    for (const size_t repeated : {size_t(1), size_t(3)}) {
        SCOPED_TRACE(repeated);
        std::vector<uint8_t> twice = bytes;
        // The block's chunks lie at the top level with no parent length to correct, so a copy
        // added at the end is still well formed and only the repetition can be refused.
        twice.insert(twice.end(), chunks[repeated].begin(), chunks[repeated].end());
        ILoad again(twice);
        again.SetClasses(&newer);
        EXPECT_EQ(IParamBlock2::CreateForLoading()->Load(&again), IO_ERROR);
        EXPECT_NE(again.ErrorText().find("parameter " + std::to_string(repeated) + " is stored twice"), std::string::npos)
            << again.ErrorText();
    }
}

} // namespace
