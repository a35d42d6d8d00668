#pragma once
// The undo system: edits put restore records into an open hold; accepting the hold makes
// one undo step with a label. Undo and redo walk the accepted steps. While suspended,
// nothing is recorded (recording writes a cache with undo suspended). Main thread only.

#include <memory>
#include <string>
#include <vector>

class RestoreObj {
public:
    virtual ~RestoreObj() = default;
    // Puts back the state from before the edit; isUndo is false when called to cancel.
    virtual void Restore(bool isUndo) = 0;
    // Applies the edit again.
    virtual void Redo() = 0;
    // Called once when the hold that took the record closes, accepted or cancelled, so an
    // owner that records once per hold can clear its mark.
    virtual void EndHold() {}
    virtual std::wstring Description() const { return L"restore"; }
};

class Hold {
public:
    // Opens a hold; while one is open (or an undo or redo is running) this does nothing.
    void Begin();
    // True while a hold is open and not suspended: edits should put records then.
    bool Holding() const;
    // Takes ownership of r; ignored (and destroyed) when not holding.
    void Put(std::unique_ptr<RestoreObj> r);
    // Closes the hold as one undo step named label. A hold without records makes no step
    // and leaves the redo list alone; a new step clears it. Nothing when no hold is open.
    void Accept(const std::wstring& label);
    // Closes the hold, restores every record in reverse order and drops them.
    void Cancel();
    // Suspensions nest: recording resumes when every Suspend has its Resume.
    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspend_ > 0; }
    // True while Undo, Redo or Cancel runs records; edits made by records are not recorded.
    bool Restoring() const { return restoring_; }

    // Both refuse (false) while a hold is open, while restoring, or without a step.
    bool Undo();
    bool Redo();
    int UndoCount() const { return int(undo_.size()); }
    int RedoCount() const { return int(redo_.size()); }
    // Label of the step Undo (Redo) would take; empty when none.
    std::wstring UndoLabel() const;
    std::wstring RedoLabel() const;
    // Forgets every step and any open hold without restoring, and ends every suspension.
    void Clear();

private:
    struct Step {
        std::wstring label;
        std::vector<std::unique_ptr<RestoreObj>> records;
    };
    bool open_ = false;
    bool restoring_ = false;
    int suspend_ = 0;
    Step current_;
    std::vector<Step> undo_, redo_;
};

// The process's undo system.
Hold& TheHold();
#define theHold (TheHold())
