#pragma once
// Lets the user cancel a long operation and shows the wait cursor when it lasts.
//
// Progress callbacks call poll() and return its answer, so the cancel key (Escape in the
// host, Ctrl-C in the command-line tool) turns into error 7 inside the reader or writer.

#include "host/platform.h"

#include <cstdint>

namespace TesselTools {

class LongOperationGuard {
public:
    explicit LongOperationGuard(WindowingPlatform& platform = GetWindowingPlatform()) : platform_(&platform) {}
    ~LongOperationGuard() { end(); }
    LongOperationGuard(const LongOperationGuard&) = delete;
    LongOperationGuard& operator=(const LongOperationGuard&) = delete;

    // Starts the clock and swallows a cancel key press made before the operation began.
    void begin();
    // False once the cancel key was seen. After more than one whole second the wait cursor
    // is shown; until then pending timer messages are dispatched.
    bool poll();
    // Restores the cursor shown before the wait cursor.
    void end();

    bool cancelled() const { return cancelled_; }
    bool running() const { return running_; }

private:
    WindowingPlatform* platform_;
    int64_t startTime_ = 0;
    bool cancelled_ = false;
    bool running_ = false;
    bool cursorShown_ = false;
    CursorHandle savedCursor_ = 0;
};

} // namespace TesselTools
