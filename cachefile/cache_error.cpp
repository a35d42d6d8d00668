/*
 * Maps an error code to a string literal, which callers must not free; codes 2 and 4 share one
 * text, so the message alone cannot tell them apart.
 */
#include "cachefile/cache_error.h"

namespace TesselTools {

const wchar_t* CacheErrorText(int code) {
    switch (code) {
    case kErrFileNotFound: return L"File not found.";
    case kErrFileNotOpen: return L"Unknown file error.";
    case kErrReadPastEOF: return L"Read past EOF.";
    case kErrFile: return L"Unknown file error.";
    case kErrException: return L"Unhandled exception.";
    case kErrInvalidCache: return L"Invalid cache file.";
    case kErrCancelled: return L"Operation cancelled.";
    default: return L"";
    }
}

} // namespace TesselTools
