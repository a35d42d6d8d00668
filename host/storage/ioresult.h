#pragma once
// The result of a scene storage call, with the host's names and values.

enum IOResult {
    IO_OK = 0,    // done
    IO_END = 1,   // no further chunk in the one that is open
    IO_ERROR = 2, // the data is malformed, cut short or could not be written
};
