#include "groups/group_storage.h"

#include "host/storage/storage.h"
#include "host/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string>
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

IOResult DoesNotFit(ILoad* iload, const char* what, int32_t n) {
    return iload->Fail(std::string(what) + " " + std::to_string(n) + " does not fit into the group chunk");
}

// A length or count read from the file: negative or beyond what the chunk holds is malformed.
// Read twice a record, so the message is made out of line.
inline IOResult ReadLength(ILoad* iload, const char* what, uint64_t bytesEach, int32_t& n) {
    if (iload->ReadI32(n) != IO_OK) return IO_ERROR;
    if (n < 0 || uint64_t(n) * bytesEach > iload->BytesLeft()) [[unlikely]]
        return DoesNotFit(iload, what, n);
    return IO_OK;
}

// A record as it lies in the chunk: its name and its indices still the chunk's bytes.
struct StoredRecord {
    std::span<const uint8_t> name, indices;
    StoredGroupValues values;
};

// The rest of a record after its version.
IOResult Read(ILoad* iload, StoredRecord& record) {
    int32_t nameLength = 0, count = 0;
    if (ReadLength(iload, "group name length", 1, nameLength) != IO_OK ||
        iload->ReadView(size_t(nameLength), record.name) != IO_OK ||
        ReadLength(iload, "group element count", 4, count) != IO_OK ||
        iload->ReadView(size_t(count) * 4, record.indices) != IO_OK)
        return IO_ERROR;
    // The values after the elements, taken at once: a scene holds hundreds of records.
    constexpr size_t kValueBytes = 4 + 1 + 4 + 4 + 1 + 4 + 4;
    std::span<const uint8_t> b;
    if (iload->ReadView(kValueBytes, b) != IO_OK) return IO_ERROR;
    StoredGroupValues& v = record.values;
    v.mode = int32_t(ILoad::U32At(b, 0));
    v.delay = std::bit_cast<float>(ILoad::U32At(b, 5));
    v.groupMatID = int32_t(ILoad::U32At(b, 9));
    v.deleteDistance = std::bit_cast<float>(ILoad::U32At(b, 14));
    v.deleteAge = std::bit_cast<float>(ILoad::U32At(b, 18));
    if (iload->DecodeBool(b[4], v.enabled) != IO_OK) return IO_ERROR;
    return iload->DecodeBool(b[13], v.respectActivation);
}

// The groups of records read whole. What they hold in bulk goes into two blocks the groups
// share, each of the size the records need: the names, one after another, and the indices.
std::vector<ElementGroup> GroupsOf(const std::vector<StoredRecord>& stored, size_t nameLength, size_t indexCount) {
    const std::shared_ptr<wchar_t[]> names = std::make_shared_for_overwrite<wchar_t[]>(std::max<size_t>(nameLength, 1));
    const std::shared_ptr<int32_t[]> indices = std::make_shared_for_overwrite<int32_t[]>(std::max<size_t>(indexCount, 1));
    std::vector<ElementGroup> groups;
    groups.reserve(stored.size());
    wchar_t* name = names.get();
    int32_t* run = indices.get();
    for (const StoredRecord& r : stored) {
        // Latin-1, one byte a character, as FromCStr reads names.
        for (size_t k = 0; k < r.name.size(); ++k)
            name[k] = wchar_t(r.name[k]);
        ElementGroup::AppendStored(groups, names, {name, r.name.size()}, ElementSet::DecodeInBlock(r.indices, indices, run),
                                   r.values);
        name += r.name.size();
        run += r.indices.size() / 4;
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
    int32_t count = 0;
    if (iload->ReadI32(count) != IO_OK) return GroupRecordsRead::Failed;
    // Nothing is sized by the count: every record takes bytes, so a count beyond the chunk
    // ends in a failed read. Room for as many records as the chunk can hold, at most the count.
    constexpr uint64_t kSmallestRecord = 34;
    std::vector<StoredRecord> stored;
    stored.reserve(size_t(std::min<uint64_t>(uint64_t(std::max(count, 0)), iload->BytesLeft() / kSmallestRecord)));
    size_t nameLength = 0, indexCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t version = 0;
        if (iload->ReadI32(version) != IO_OK) return GroupRecordsRead::Failed;
        if (version < kGroupRecordVersion) return GroupRecordsRead::OldRecords;
        StoredRecord& r = stored.emplace_back();
        if (Read(iload, r) != IO_OK) return GroupRecordsRead::Failed;
        nameLength += r.name.size();
        indexCount += r.indices.size() / 4;
    }
    std::vector<ElementGroup> records = GroupsOf(stored, nameLength, indexCount);
    // Names already read are dropped without a word, as appendRecord refuses them.
    groups.appendRecords(std::move(records));
    return GroupRecordsRead::Loaded;
}

} // namespace TesselTools
