#include "groups/group_storage.h"

#include "host/storage/storage.h"
#include "host/text.h"

#include <string>
#include <vector>

namespace TesselTools {

namespace {

void SaveRecord(ISave* isave, const ElementGroup& g) {
    const std::string name = ToCStr(g.name());
    isave->WriteI32(kGroupRecordVersion);
    isave->WriteI32(int32_t(name.size()));
    size_t written = 0;
    isave->Write(name.data(), name.size(), &written);
    isave->WriteI32(int32_t(g.elements().size()));
    for (const int32_t i : g.elements()) isave->WriteI32(i);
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
    for (int32_t& e : elements)
        if (iload->ReadI32(e) != IO_OK) return IO_ERROR;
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
