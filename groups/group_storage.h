#pragma once
// The element groups of an object in a scene file: the payload of the object's group chunk.
//
//   groupCount                       i32
//   per group, in list order:
//     recordVersion                  i32, written as kGroupRecordVersion
//     nameLength, name               i32, that many bytes of Latin-1 (no terminating zero)
//     elementCount, elements         i32, that many i32 indices, ascending
//     mode                           i32 (stored unclamped)
//     enabled                        bool (one byte)
//     delay                          f32
//     groupMatID                     i32 (0-based)
//     respectActivation              bool
//     deleteDistance, deleteAge      f32, f32
//
// The identifier, deleteByAge, deleteByDistance and the selected index are not stored.

#include "groups/element_group.h"
#include "host/storage/ioresult.h"

#include <cstdint>

class ISave;
class ILoad;

namespace TesselTools {

inline constexpr int32_t kGroupRecordVersion = 5;

// Writes the payload into the chunk the caller has open.
IOResult SaveGroupRecords(ISave* isave, const ElementGroupList& groups);

enum class GroupRecordsRead {
    Loaded,     // the stored groups were appended
    OldRecords, // a record older than kGroupRecordVersion: no groups were kept
    Failed,     // the payload is malformed (cut, or a count the chunk cannot hold); no groups kept
};

// Reads the payload of the open chunk into groups, which is cleared first. Records go through
// appendRecord: an empty name gets a unique one, a name already read is dropped. On a
// failure the reason is recorded in iload (ILoad::Fail). Whatever the outcome nothing is
// selected.
GroupRecordsRead LoadGroupRecords(ILoad* iload, ElementGroupList& groups);

} // namespace TesselTools
