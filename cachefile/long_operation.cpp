/*
 * Times an operation from begin, lets repeated poll calls detect cancellation, and has end undo
 * the cursor change.
 */
#include "cachefile/long_operation.h"

namespace TesselTools {

void LongOperationGuard::begin() {
    if (!running_) platform_->OperationBegan();
    running_ = true;
    startTime_ = platform_->NowSeconds();
    cancelled_ = false;
    (void)platform_->CancelKeyPressed();
    cursorShown_ = false;
    savedCursor_ = 0;
}

bool LongOperationGuard::poll() {
    if (platform_->CancelKeyPressed()) {
        cancelled_ = true;
        return false;
    }
    // Once the wait cursor is up only the cancel key is watched.
    if (cursorShown_) return true;
    // With startTime_ at 10, a reading of 11 leaves the cursor alone and 12 changes it.
    if (platform_->NowSeconds() - startTime_ > 1) {
        savedCursor_ = platform_->ShowWaitCursor();
        cursorShown_ = true;
    }
    platform_->PumpTimerMessages();
    return true;
}

// Clears both flags it tests, so the destructor's call after an explicit end makes no platform
// calls.
void LongOperationGuard::end() {
    if (cursorShown_) platform_->RestoreCursor(savedCursor_);
    cancelled_ = false;
    cursorShown_ = false;
    savedCursor_ = 0;
    if (running_) platform_->OperationEnded();
    running_ = false;
}

} // namespace TesselTools
