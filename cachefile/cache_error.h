#pragma once
// Error codes left behind by every reader and writer operation.

#include <string>

namespace TesselTools {

enum CacheError : int {
    kErrNone = 0,
    kErrFileNotFound = 1,     // the file cannot be opened
    kErrFileNotOpen = 2,      // an operation needed the file open and it is not
    kErrReadPastEOF = 3,      // a read stopped at the end of the file
    kErrFile = 4,             // any other read, write or positioning failure
    kErrException = 5,        // an exception inside an encoder or the mesh building
    kErrInvalidCache = 6,     // the header fails validation
    kErrCancelled = 7,        // the progress callback asked to cancel
};

// The message of a code; empty for 0 and for unknown codes.
const wchar_t* CacheErrorText(int code);

} // namespace TesselTools
