#pragma once
// The undo system: edits put restore records into an open hold; accepting the hold makes
// one undo step with a label. Undo and redo walk the accepted steps. While suspended,
// nothing is recorded (recording writes a cache with undo suspended).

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
    virtual std::wstring Description() const { return L"restore"; }
};

class Hold {
public:
    void Begin();
    // True while a hold is open and not suspended: edits should put records then.
    bool Holding() const;
    // Takes ownership of r; ignored (and destroyed) when not holding.
    void Put(std::unique_ptr<RestoreObj> r);
    // Closes the hold as one undo step named label (nothing when it holds no record).
    void Accept(const std::wstring& label);
    // Closes the hold and restores every record in reverse order.
    void Cancel();
    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspend_ > 0; }

    bool Undo();
    bool Redo();
    int UndoCount() const { return int(undo_.size()); }
    int RedoCount() const { return int(redo_.size()); }
    // Label of the step Undo would undo; empty when none.
    std::wstring UndoLabel() const;
    void Clear();

private:
    struct Step {
        std::wstring label;
        std::vector<std::unique_ptr<RestoreObj>> records;
    };
    bool open_ = false;
    int suspend_ = 0;
    Step current_;
    std::vector<Step> undo_, redo_;
};

// The process's undo system.
Hold& TheHold();
#define theHold (TheHold())
