/*
 * Gathers edits into one pending step while a hold is open and keeps finished steps on two stacks.
 * Accept moves the pending step onto the undo stack, and Undo and Redo run a step's records and
 * pass the whole step to the other stack. The restoring flag is up while records run and makes
 * Begin refuse, so changes made by a record can't form a step of their own.
 */
#include "host/undo.h"

#include <utility>

namespace {

// Marks a hold as restoring for the lifetime of one undo, redo or cancel.
class RestoringScope {
public:
    explicit RestoringScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RestoringScope() { flag_ = false; }
    RestoringScope(const RestoringScope&) = delete;
    RestoringScope& operator=(const RestoringScope&) = delete;

private:
    bool& flag_;
};

} // namespace

void Hold::Begin() {
    if (open_ || restoring_) return;
    open_ = true;
    current_ = Step{};
}

bool Hold::Holding() const {
    return open_ && suspend_ == 0; // no hold can be open while restoring
}

void Hold::Put(std::unique_ptr<RestoreObj> r) {
    if (r && Holding()) current_.records.push_back(std::move(r));
}

void Hold::Accept(const std::wstring& label) {
    if (!open_) return;
    open_ = false;
    // Detached before EndHold runs, so a record that looks at the hold finds it closed and empty.
    Step step = std::exchange(current_, Step{});
    for (auto& r : step.records)
        r->EndHold();
    if (step.records.empty()) return;
    step.label = label;
    redo_.clear();
    undo_.push_back(std::move(step));
}

void Hold::Cancel() {
    if (!open_) return;
    open_ = false;
    Step step = std::exchange(current_, Step{});
    {
        RestoringScope scope(restoring_);
        // Last edit first: after edits A then B, B's saved state already contains A, so B must be
        // put back before A.
        for (auto it = step.records.rbegin(); it != step.records.rend(); ++it)
            (*it)->Restore(false);
    }
    for (auto& r : step.records)
        r->EndHold();
}

void Hold::Suspend() {
    ++suspend_;
}

void Hold::Resume() {
    // An extra Resume is ignored, because a negative count would keep Holding false with nothing
    // suspended.
    if (suspend_ > 0) --suspend_;
}

bool Hold::Undo() {
    if (open_ || restoring_ || undo_.empty()) return false;
    // The step is off the list while its records run, so counts and labels read by a record leave
    // it out.
    Step step = std::move(undo_.back());
    undo_.pop_back();
    {
        RestoringScope scope(restoring_);
        for (auto it = step.records.rbegin(); it != step.records.rend(); ++it)
            (*it)->Restore(true);
    }
    redo_.push_back(std::move(step));
    return true;
}

bool Hold::Redo() {
    if (open_ || restoring_ || redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    {
        RestoringScope scope(restoring_);
        for (auto& r : step.records)
            r->Redo();
    }
    undo_.push_back(std::move(step));
    return true;
}

std::wstring Hold::UndoLabel() const {
    return undo_.empty() ? std::wstring() : undo_.back().label;
}

std::wstring Hold::RedoLabel() const {
    return redo_.empty() ? std::wstring() : redo_.back().label;
}

void Hold::Clear() {
    // Moved out first so a record whose destructor looks at the hold sees it empty.
    std::vector<Step> undo = std::move(undo_), redo = std::move(redo_);
    Step current = std::exchange(current_, Step{});
    undo_.clear();
    redo_.clear();
    open_ = false;
    suspend_ = 0;
}

Hold& TheHold() {
    static Hold hold;
    return hold;
}
