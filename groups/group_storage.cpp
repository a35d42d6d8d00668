#include "groups/group_storage.h"

#include "host/storage/storage.h"
#include "host/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace TesselTools {

namespace {

// Element indices are the bulk of a group chunk: they go as one block of little-endian i32,
// not one write or read call each.
void SaveIndices(ISave* isave, const std::vector<int32_t>& indices) {
    std::vector<uint8_t> bytes(indices.size() * 4);
    for (size_t k = 0; k < indices.size(); ++k)
        for (int b = 0; b < 4; ++b) bytes[4 * k + size_t(b)] = uint8_t(uint32_t(indices[k]) >> (8 * b));
    size_t written = 0;
    isave->Write(bytes.data(), bytes.size(), &written);
}

IOResult LoadIndices(ILoad* iload, std::vector<int32_t>& indices) {
    size_t read = 0;
    if (iload->Read(indices.data(), indices.size() * 4, &read) != IO_OK) return IO_ERROR;
    if constexpr (std::endian::native != std::endian::little)
        for (int32_t& i : indices) {
            uint8_t b[4];
            std::memcpy(b, &i, 4);
            i = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        }
    return IO_OK;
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

// The rest of a record after its version.
IOResult ReadRecord(ILoad* iload, std::vector<ElementGroup>& records) {
    int32_t nameLength = 0;
    if (ReadLength(iload, "group name length", 1, nameLength) != IO_OK) return IO_ERROR;
    std::string name(static_cast<size_t>(nameLength), '\0');
    size_t read = 0;
    if (iload->Read(name.data(), name.size(), &read) != IO_OK) return IO_ERROR;
    int32_t count = 0;
    if (ReadLength(iload, "group element count", 4, count) != IO_OK) return IO_ERROR;
    std::vector<int32_t> elements(static_cast<size_t>(count));
    if (LoadIndices(iload, elements) != IO_OK) return IO_ERROR;
    StoredGroupValues v;
    iload->ReadI32(v.mode);
    iload->ReadBool(v.enabled);
    iload->ReadFloat(v.delay);
    iload->ReadI32(v.groupMatID);
    iload->ReadBool(v.respectActivation);
    iload->ReadFloat(v.deleteDistance);
    if (iload->ReadFloat(v.deleteAge) != IO_OK) return IO_ERROR;
    records.push_back(ElementGroup::FromStored(FromCStr(name), ElementSet(std::move(elements)), v));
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
    for (int32_t i = 0; i < count; ++i) {
        int32_t version = 0;
        if (iload->ReadI32(version) != IO_OK) return GroupRecordsRead::Failed;
        if (version < kGroupRecordVersion) return GroupRecordsRead::OldRecords;
        if (ReadRecord(iload, records) != IO_OK) return GroupRecordsRead::Failed;
    }
    // Names already read are dropped without a word, as appendRecord refuses them.
    groups.appendRecords(std::move(records));
    return GroupRecordsRead::Loaded;
}

} // namespace TesselTools
