/*
 * Checks the undo history by putting records that log every call they receive, then comparing the
 * log with the expected order of calls. The fixture works on the one hold returned by TheHold(),
 * so each test clears it before and after; otherwise steps from one test would show in the counts
 * of the next. Step() builds history by opening a hold, putting records and accepting it under a
 * label, and Take() empties the log so that the next expectation sees just the calls made since.
 */
#include "host/undo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs every call it receives as "<call> <name>".
class Record : public RestoreObj {
public:
    // The record keeps a reference to the log and writes to it even from its destructor, so the
    // log must outlive every record in the hold.
    Record(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Record() override { log_.push_back("gone " + name_); }
    void Restore(bool isUndo) override { log_.push_back((isUndo ? "undo " : "cancel ") + name_); }
    void Redo() override { log_.push_back("redo " + name_); }
    void EndHold() override { log_.push_back("end " + name_); }

private:
    Log& log_;
    std::string name_;
};

class HoldTest : public testing::Test {
protected:
    void SetUp() override { hold.Clear(); }
    // Runs before the fixture's members are destroyed, so records still in the history write their
    // "gone" lines while the log exists.
    void TearDown() override { hold.Clear(); }

    // Ownership passes to the hold. A record it refuses is destroyed at once, which shows as a
    // "gone" line.
    void Put(const std::string& name) { hold.Put(std::make_unique<Record>(log, name)); }
    // One accepted step holding the named records.
    void Step(const std::wstring& label, const std::vector<std::string>& names) {
        hold.Begin();
        for (const auto& n : names)
            Put(n);
        hold.Accept(label);
    }
    Log Take() { return std::exchange(log, {}); }

    Hold& hold = TheHold();
    Log log;
};

TEST_F(HoldTest, UndoRestoresInReverseAndRedoReplaysInOrder) {
    Step(L"one", {"a", "b"});
    Step(L"two", {"c"});
    // EndHold reaches the records when their step is accepted, in the order they were put.
    EXPECT_EQ(Take(), (Log{"end a", "end b", "end c"}));
    EXPECT_EQ(hold.UndoCount(), 2);
    EXPECT_EQ(hold.UndoLabel(), L"two");

    ASSERT_TRUE(hold.Undo());
    EXPECT_EQ(hold.UndoLabel(), L"one");
    EXPECT_EQ(hold.RedoLabel(), L"two");
    ASSERT_TRUE(hold.Undo());
    EXPECT_FALSE(hold.Undo());
    // The newest step goes first, and within a step the last record goes first: c, then b, then a.
    EXPECT_EQ(Take(), (Log{"undo c", "undo b", "undo a"}));
    EXPECT_EQ(hold.UndoLabel(), L"");
    EXPECT_EQ(hold.RedoCount(), 2);

    ASSERT_TRUE(hold.Redo());
    // Redo starts with the step that was undone last, so "one" comes back before "two".
    EXPECT_EQ(hold.UndoLabel(), L"one");
    EXPECT_EQ(hold.RedoLabel(), L"two");
    ASSERT_TRUE(hold.Redo());
    EXPECT_FALSE(hold.Redo());
    EXPECT_EQ(Take(), (Log{"redo a", "redo b", "redo c"}));
    EXPECT_EQ(hold.UndoCount(), 2);
    EXPECT_EQ(hold.RedoLabel(), L"");
}

TEST_F(HoldTest, NewStepDropsRedoButAnEmptyAcceptDoesNot) {
    Step(L"one", {"a"});
    Step(L"two", {"b"});
    ASSERT_TRUE(hold.Undo());
    Take();

    // No record is put, so accepting makes no step: the undone "two" stays available for redo.
    Step(L"nothing", {});
    EXPECT_EQ(hold.UndoCount(), 1);
    EXPECT_EQ(hold.RedoCount(), 1);
    EXPECT_EQ(hold.UndoLabel(), L"one");

    Step(L"three", {"c"});
    // The new record gets its EndHold before the redo step holding b is destroyed.
    EXPECT_EQ(Take(), (Log{"end c", "gone b"}));
    EXPECT_EQ(hold.RedoCount(), 0);
    EXPECT_EQ(hold.UndoLabel(), L"three");
}

TEST_F(HoldTest, CancelRestoresInReverseAndMakesNoStep) {
    Step(L"kept", {"k"});
    ASSERT_TRUE(hold.Undo()); // a redo step, which a cancel must not touch
    Take();

    hold.Begin();
    Put("a");
    Put("b");
    hold.Cancel();
    // Restore runs with isUndo false, newest record first. After that both records get EndHold and
    // are destroyed, each time in the order they were put.
    EXPECT_EQ(Take(), (Log{"cancel b", "cancel a", "end a", "end b", "gone a", "gone b"}));
    EXPECT_FALSE(hold.Holding());
    EXPECT_EQ(hold.UndoCount(), 0);
    EXPECT_EQ(hold.RedoLabel(), L"kept");

    hold.Cancel(); // no hold open
    // With no hold open, accepting adds no step, whatever the label.
    hold.Accept(L"late");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(hold.UndoCount(), 0);
}

TEST_F(HoldTest, RecordsAreTakenOnlyWhileHolding) {
    Put("outside");
    hold.Begin();
    Put("a");
    hold.Begin(); // nested: the same hold stays open
    // Suspensions are counted: two calls here need two Resume calls before records are taken
    // again.
    hold.Suspend();
    hold.Suspend();
    EXPECT_TRUE(hold.IsSuspended());
    EXPECT_FALSE(hold.Holding());
    Put("suspended");
    hold.Resume();
    EXPECT_FALSE(hold.Holding()); // one suspension left
    Put("still suspended");
    hold.Resume();
    hold.Resume(); // unbalanced: no effect
    EXPECT_TRUE(hold.Holding());
    Put("b");
    hold.Suspend();
    hold.Accept(L"step"); // accepting while suspended keeps what was taken
    hold.Resume();
    // Refused records die inside Put, so their lines come before the "end" lines, which wait for
    // Accept. Record a is still there because the nested Begin did not start over.
    EXPECT_EQ(Take(), (Log{"gone outside", "gone suspended", "gone still suspended", "end a", "end b"}));

    ASSERT_EQ(hold.UndoCount(), 1);
    ASSERT_TRUE(hold.Undo());
    EXPECT_EQ(Take(), (Log{"undo b", "undo a"}));
}

TEST_F(HoldTest, UndoAndRedoAreRefusedWhileAHoldIsOpen) {
    Step(L"one", {"a"});
    Step(L"two", {"b"});
    ASSERT_TRUE(hold.Undo());
    Take();
    hold.Begin();
    // One step is ready on each side, so it is the open hold alone that makes both calls fail.
    EXPECT_FALSE(hold.Undo());
    EXPECT_FALSE(hold.Redo());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(hold.UndoCount(), 1);
    EXPECT_EQ(hold.RedoCount(), 1);
    // An empty accept adds no step but closes the hold, which lets Undo work again.
    hold.Accept(L"empty");
    EXPECT_TRUE(hold.Undo());
}

// A record whose restore edits again, as a real edit would: nothing it puts or begins
// may end up in the history.
class Reentrant : public RestoreObj {
public:
    explicit Reentrant(Log& log) : log_(log) {}
    void Restore(bool) override { Edit(); }
    void Redo() override { Edit(); }

private:
    void Edit() {
        log_.push_back(theHold.Restoring() ? "restoring" : "not restoring");
        theHold.Begin();
        theHold.Put(std::make_unique<Record>(log_, "inner"));
        // By now the inner record has been refused and destroyed, so "gone inner" is logged before
        // this line.
        log_.push_back(theHold.Undo() ? "nested undo" : "no nested undo");
    }
    Log& log_;
};

TEST_F(HoldTest, EditsMadeByRecordsAreNotRecorded) {
    // Gives the nested Undo a step it could take; with an empty history its refusal would prove
    // nothing.
    Step(L"other", {"x"});
    hold.Begin();
    hold.Put(std::make_unique<Reentrant>(log));
    hold.Accept(L"edit");
    Take();

    ASSERT_TRUE(hold.Undo());
    ASSERT_TRUE(hold.Redo());
    const Log once{"restoring", "gone inner", "no nested undo"};
    Log twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Take(), twice);
    EXPECT_FALSE(hold.Restoring());
    EXPECT_EQ(hold.UndoCount(), 2);
    EXPECT_EQ(hold.UndoLabel(), L"edit");

    hold.Begin();
    hold.Put(std::make_unique<Reentrant>(log));
    hold.Cancel();
    // A cancel restores the record too, so it gives the same three lines as one undo, and the
    // nested Begin leaves no hold open.
    EXPECT_EQ(Take(), once);
    EXPECT_FALSE(hold.Holding());
    EXPECT_EQ(hold.UndoCount(), 2);
}

TEST_F(HoldTest, ClearForgetsEverything) {
    Step(L"one", {"a"});
    Step(L"two", {"b"});
    ASSERT_TRUE(hold.Undo());
    hold.Begin();
    Put("open");
    hold.Suspend();
    // Drops the "end" and "undo" lines. Left are a in the undo history, b in the redo history and
    // "open" in a suspended hold, so Clear has all three places to empty.
    Take();

    hold.Clear();
    Log gone = Take();
    // The order of destruction is not part of what is checked.
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (Log{"gone a", "gone b", "gone open"})); // destroyed, never restored
    EXPECT_EQ(hold.UndoCount(), 0);
    EXPECT_EQ(hold.RedoCount(), 0);
    EXPECT_FALSE(hold.IsSuspended());
    EXPECT_FALSE(hold.Holding());
    hold.Begin(); // the old hold is closed: this opens a fresh one
    EXPECT_TRUE(hold.Holding());
}

} // namespace
