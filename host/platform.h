#pragma once
// What long operations need from the windowing layer: the cancel key, a clock and the
// wait cursor. Inside the host these are the Escape key, the system clock and the mouse
// cursor; a console front end supplies its own (Ctrl-C as the cancel key).

#include <atomic>
#include <cstdint>

using CursorHandle = intptr_t;

class WindowingPlatform {
public:
    virtual ~WindowingPlatform() = default;
    // True when the cancel key is down or was pressed since the previous call.
    virtual bool CancelKeyPressed() = 0;
    // Wall-clock time in whole seconds.
    virtual int64_t NowSeconds() = 0;
    // Shows the wait cursor and returns the cursor it replaced.
    virtual CursorHandle ShowWaitCursor() = 0;
    virtual void RestoreCursor(CursorHandle previous) = 0;
    // Dispatches pending timer messages only, so user input cannot re-enter a running operation.
    virtual void PumpTimerMessages() {}
    // A long operation starts or ends; a console uses this to route Ctrl-C to it.
    virtual void OperationBegan() {}
    virtual void OperationEnded() {}
};

// The platform of a program without windows: cancel is requested from outside (a signal
// handler may call RequestCancel), the clock is the system clock, and there is no cursor.
class ConsolePlatform : public WindowingPlatform {
public:
    bool CancelKeyPressed() override { return cancel_.exchange(false); }
    int64_t NowSeconds() override;
    CursorHandle ShowWaitCursor() override { return 0; }
    void RestoreCursor(CursorHandle) override {}
    void OperationBegan() override { running_.fetch_add(1); }
    void OperationEnded() override { running_.fetch_sub(1); }

    // Async-signal-safe.
    void RequestCancel() { cancel_.store(true); }
    bool OperationRunning() const { return running_.load() > 0; }

private:
    std::atomic<bool> cancel_{false};
    std::atomic<int> running_{0};
};

// The process's platform; ConsolePlatform unless a front end installs another.
WindowingPlatform& GetWindowingPlatform();
// Installs p (nullptr restores the console platform). The caller keeps p alive.
void SetWindowingPlatform(WindowingPlatform* p);
ConsolePlatform& GetConsolePlatform();

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();
