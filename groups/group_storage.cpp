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

// A length or count read from the file: negative or beyond what the chunk holds is malformed.
IOResult ReadLength(ILoad* iload, const char* what, uint64_t bytesEach, int32_t& n) {
    if (iload->ReadI32(n) != IO_OK) return IO_ERROR;
    if (n < 0 || uint64_t(n) * bytesEach > iload->BytesLeft())
        return iload->Fail(std::string(what) + " " + std::to_string(n) + " does not fit into the group chunk");
    return IO_OK;
}

// The element indices of every record of a chunk, in one block: no more than the chunk's
// bytes can hold.
struct IndexBlock {
    std::shared_ptr<int32_t[]> indices;
    size_t capacity = 0, used = 0;
};

// The rest of a record after its version.
IOResult ReadRecord(ILoad* iload, IndexBlock& block, std::vector<ElementGroup>& records) {
    int32_t nameLength = 0;
    std::span<const uint8_t> name;
    if (ReadLength(iload, "group name length", 1, nameLength) != IO_OK || iload->ReadView(size_t(nameLength), name) != IO_OK)
        return IO_ERROR;
    int32_t count = 0;
    std::span<const uint8_t> stored;
    if (ReadLength(iload, "group element count", 4, count) != IO_OK || iload->ReadView(size_t(count) * 4, stored) != IO_OK)
        return IO_ERROR;
    StoredGroupValues v;
    iload->ReadI32(v.mode);
    iload->ReadBool(v.enabled);
    iload->ReadFloat(v.delay);
    iload->ReadI32(v.groupMatID);
    iload->ReadBool(v.respectActivation);
    iload->ReadFloat(v.deleteDistance);
    if (iload->ReadFloat(v.deleteAge) != IO_OK) return IO_ERROR;
    // Every index read so far came out of the chunk, so the block still has room.
    int32_t* run = block.indices.get() + block.used;
    block.used += size_t(count);
    records.push_back(ElementGroup::FromStored(FromCStr({reinterpret_cast<const char*>(name.data()), name.size()}),
                                               ElementSet::DecodeInBlock(stored, block.indices, run), v));
    return IO_OK;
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
    // ends in a failed read.
    std::vector<ElementGroup> records;
    // Room for as many records as the chunk can hold, at most the count.
    constexpr uint64_t kSmallestRecord = 34;
    records.reserve(size_t(std::min<uint64_t>(uint64_t(std::max(count, 0)), iload->BytesLeft() / kSmallestRecord)));
    IndexBlock block;
    block.capacity = size_t(iload->BytesLeft() / 4);
    if (count > 0 && block.capacity > 0) block.indices = std::make_shared_for_overwrite<int32_t[]>(block.capacity);
    for (int32_t i = 0; i < count; ++i) {
        int32_t version = 0;
        if (iload->ReadI32(version) != IO_OK) return GroupRecordsRead::Failed;
        if (version < kGroupRecordVersion) return GroupRecordsRead::OldRecords;
        if (ReadRecord(iload, block, records) != IO_OK) return GroupRecordsRead::Failed;
    }
    // Names already read are dropped without a word, as appendRecord refuses them.
    groups.appendRecords(std::move(records));
    return GroupRecordsRead::Loaded;
}

} // namespace TesselTools
