#pragma once
// A windowing platform for tests: the cancel key goes down once on demand (pressed) or at
// a chosen query (pressAt, counting every query from 1), the clock is set by hand, and
// wait-cursor changes and timer pumps are counted.

#include "host/platform.h"

#include <utility>

namespace tsfixture {

class FakePlatform : public WindowingPlatform {
public:
    static constexpr CursorHandle kWaitCursor = 42;

    bool CancelKeyPressed() override { return ++polls == pressAt || std::exchange(pressed, false); }
    int64_t NowSeconds() override { return now; }
    CursorHandle ShowWaitCursor() override {
        ++waitShown;
        return std::exchange(current, kWaitCursor);
    }
    void RestoreCursor(CursorHandle c) override { current = c; }
    void PumpTimerMessages() override { ++pumps; }

    bool pressed = false;
    int pressAt = -1;
    int polls = 0;
    int64_t now = 100;
    int waitShown = 0, pumps = 0;
    CursorHandle current = 7;
};

} // namespace tsfixture
