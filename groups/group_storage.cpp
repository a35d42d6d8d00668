#include "groups/group_storage.h"

#include "groups/name_table.h"
#include "host/storage/storage.h"
#include "host/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace TesselTools {

namespace {

// Element indices are the bulk of a group chunk: they go as one block of little-endian i32,
// not one write or read call each.
void SaveIndices(ISave* isave, std::span<const int32_t> indices) {
    std::vector<uint8_t> bytes(indices.size() * 4);
    for (size_t k = 0; k < indices.size(); ++k)
        for (int b = 0; b < 4; ++b) bytes[4 * k + size_t(b)] = uint8_t(uint32_t(indices[k]) >> (8 * b));
    size_t written = 0;
    isave->Write(bytes.data(), bytes.size(), &written);
}

void SaveRecord(ISave* isave, const ElementGroup& g) {
    const std::string name = ToCStr(g.name());
    isave->WriteI32(kGroupRecordVersion);
    isave->WriteI32(int32_t(name.size()));
    size_t written = 0;
    isave->Write(name.data(), name.size(), &written);
    isave->WriteI32(int32_t(g.elements().size()));
    SaveIndices(isave, g.elements().values());
    const StoredGroupValues v = g.storedValues();
    isave->WriteI32(v.mode);
    isave->WriteBool(v.enabled);
    isave->WriteFloat(v.delay);
    isave->WriteI32(v.groupMatID);
    isave->WriteBool(v.respectActivation);
    isave->WriteFloat(v.deleteDistance);
    isave->WriteFloat(v.deleteAge);
}

// The records are read twice over only when they are malformed: first from a view of the
// chunk in registers (reads through ILoad reload its position after every store the records
// take), which says nothing of a fault; then, to report it where it lies, through ILoad.
class ViewReader {
public:
    explicit ViewReader(std::span<const uint8_t> bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    IOResult ReadI32(int32_t& v) {
        if (end_ - at_ < 4) [[unlikely]]
            return IO_ERROR;
        v = int32_t(ILoad::U32At({at_, 4}, 0));
        at_ += 4;
        return IO_OK;
    }
    IOResult ReadView(size_t n, std::span<const uint8_t>& view) {
        if (n > BytesLeft()) [[unlikely]]
            return IO_ERROR;
        view = {at_, n};
        at_ += n;
        return IO_OK;
    }
    static IOResult DecodeBool(uint8_t b, bool& v) {
        v = b == 1;
        return b > 1 ? IO_ERROR : IO_OK;
    }
    uint64_t BytesLeft() const { return uint64_t(end_ - at_); }
    static IOResult Fail(std::string_view) { return IO_ERROR; }
    const uint8_t* at() const { return at_; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

template <class In> IOResult DoesNotFit(In& in, const char* what, int32_t n) {
    if constexpr (std::is_same_v<In, ViewReader>) return IO_ERROR;
    else return in.Fail(std::string(what) + " " + std::to_string(n) + " does not fit into the group chunk");
}

// A length or count read from the file: negative or beyond what the chunk holds is malformed.
template <class In> IOResult ReadLength(In& in, const char* what, uint64_t bytesEach, int32_t& n) {
    if (in.ReadI32(n) != IO_OK) return IO_ERROR;
    if (n < 0 || uint64_t(n) * bytesEach > in.BytesLeft()) [[unlikely]]
        return DoesNotFit(in, what, n);
    return IO_OK;
}

// A record as it lies in the chunk: its name and its indices still the chunk's bytes.
struct StoredRecord {
    std::span<const uint8_t> name, indices;
    StoredGroupValues values;
};

// The rest of a record after its version.
template <class In> IOResult Read(In& in, StoredRecord& record) {
    int32_t nameLength = 0, count = 0;
    if (ReadLength(in, "group name length", 1, nameLength) != IO_OK || in.ReadView(size_t(nameLength), record.name) != IO_OK ||
        ReadLength(in, "group element count", 4, count) != IO_OK || in.ReadView(size_t(count) * 4, record.indices) != IO_OK)
        return IO_ERROR;
    // The values after the elements, taken at once.
    constexpr size_t kValueBytes = 4 + 1 + 4 + 4 + 1 + 4 + 4;
    std::span<const uint8_t> b;
    if (in.ReadView(kValueBytes, b) != IO_OK) return IO_ERROR;
    StoredGroupValues& v = record.values;
    v.mode = int32_t(ILoad::U32At(b, 0));
    v.delay = std::bit_cast<float>(ILoad::U32At(b, 5));
    v.groupMatID = int32_t(ILoad::U32At(b, 9));
    v.deleteDistance = std::bit_cast<float>(ILoad::U32At(b, 14));
    v.deleteAge = std::bit_cast<float>(ILoad::U32At(b, 18));
    if (in.DecodeBool(b[4], v.enabled) != IO_OK) return IO_ERROR;
    return in.DecodeBool(b[13], v.respectActivation);
}

// Every record of the payload into stored, with the lengths of their names and index lists
// added up.
template <class In>
GroupRecordsRead ReadRecords(In& in, std::vector<StoredRecord>& stored, size_t& nameLength, size_t& indexCount) {
    int32_t count = 0;
    if (in.ReadI32(count) != IO_OK) return GroupRecordsRead::Failed;
    // Nothing is sized by the count: every record takes bytes, so a count beyond the chunk
    // ends in a failed read. Room for as many records as the chunk can hold, at most the count.
    constexpr uint64_t kSmallestRecord = 34;
    stored.clear();
    stored.reserve(size_t(std::min<uint64_t>(uint64_t(std::max(count, 0)), in.BytesLeft() / kSmallestRecord)));
    nameLength = indexCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t version = 0;
        if (in.ReadI32(version) != IO_OK) return GroupRecordsRead::Failed;
        if (version < kGroupRecordVersion) return GroupRecordsRead::OldRecords;
        StoredRecord& r = stored.emplace_back();
        if (Read(in, r) != IO_OK) return GroupRecordsRead::Failed;
        nameLength += r.name.size();
        indexCount += r.indices.size() / 4;
    }
    return GroupRecordsRead::Loaded;
}

// The groups of records read whole. What they hold in bulk goes into two blocks the groups
// share, each of the size the records need: the names, one after another, and the indices.
std::vector<ElementGroup> GroupsOf(const std::vector<StoredRecord>& stored, size_t nameLength, size_t indexCount) {
    const std::shared_ptr<wchar_t[]> names = std::make_shared_for_overwrite<wchar_t[]>(std::max<size_t>(nameLength, 1));
    const std::shared_ptr<int32_t[]> indices = std::make_shared_for_overwrite<int32_t[]>(std::max<size_t>(indexCount, 1));
    std::vector<std::span<const uint8_t>> runs(stored.size());
    std::vector<size_t> starts(stored.size());
    for (size_t r = 0; r < stored.size(); ++r) runs[r] = stored[r].indices;
    const bool ascending = ElementSet::DecodeRuns(runs, indices.get(), starts);
    std::vector<ElementGroup> groups;
    groups.reserve(stored.size());
    wchar_t* name = names.get();
    for (size_t r = 0; r < stored.size(); ++r) {
        const StoredRecord& s = stored[r];
        // Latin-1, one byte a character, as FromCStr reads names.
        for (size_t k = 0; k < s.name.size(); ++k)
            name[k] = wchar_t(s.name[k]);
        ElementGroup::AppendStored(groups, names, {name, s.name.size()}, indices, indices.get() + starts[r], s.indices.size() / 4,
                                   ascending, s.values);
        name += s.name.size();
    }
    return groups;
}

} // namespace

IOResult SaveGroupRecords(ISave* isave, const ElementGroupList& groups) {
    isave->WriteI32(groups.size());
    for (const ElementGroup& g : groups) SaveRecord(isave, g);
    return isave->Failed() ? IO_ERROR : IO_OK;
}

GroupRecordsRead LoadGroupRecords(ILoad* iload, ElementGroupList& groups) {
    groups.clear();
    std::vector<StoredRecord> stored;
    size_t nameLength = 0, indexCount = 0;
    const std::span<const uint8_t> rest = iload->Rest();
    ViewReader view(rest);
    GroupRecordsRead read = ReadRecords(view, stored, nameLength, indexCount);
    if (read == GroupRecordsRead::Failed) {
        // Again through the chunk, for the message; it fails where the view did.
        read = ReadRecords(*iload, stored, nameLength, indexCount);
        if (read == GroupRecordsRead::Loaded) read = GroupRecordsRead::Failed;
        if (!iload->Failed()) iload->Fail("the group records do not fit into their chunk");
        return read;
    }
    if (read == GroupRecordsRead::OldRecords) return read;
    if (iload->Skip(uint64_t(view.at() - rest.data())) != IO_OK) return GroupRecordsRead::Failed;
    std::vector<ElementGroup> records = GroupsOf(stored, nameLength, indexCount);
    // Names already read are dropped without a word, as appendRecord refuses them, and empty
    // ones are numbered. A scene's names are distinct and not empty unless it was damaged:
    // that is checked on their bytes, one to a character, before they are made wide.
    NameTable<char> names(stored.size());
    const bool distinct = std::all_of(stored.begin(), stored.end(), [&](const StoredRecord& r) {
        const std::string_view name(reinterpret_cast<const char*>(r.name.data()), r.name.size());
        return !name.empty() && names.insert(name);
    });
    if (distinct) groups.appendDistinctRecords(std::move(records));
    else groups.appendRecords(std::move(records));
    return GroupRecordsRead::Loaded;
}

} // namespace TesselTools
