/*
 * Checks, as tables of rules, how one element's play state, the playback settings and the
 * visibility flag stored in the cache combine into what is shown. DecideVisibility yields a
 * presence and a reason; the material choice and the explode keys are then tested from a presence
 * given directly, so a fault in one step does not blur the next. The last test covers the step
 * before these, where viewport or render options become the hide and delete settings. No cache
 * file is needed, since the functions work on plain values.
 */
#include "cachefile/element_visibility.h"

#include <gtest/gtest.h>

using namespace TesselTools;

namespace {

using enum Presence;
using enum VisibilityReason;

// One element's inputs to the decision.
struct Inputs {
    // The defaults describe an element in range and visible in the cache, so a row names just the
    // inputs that depart from that.
    bool removedByGroup = false, inPlayRange = true, notStarted = false, storedVisible = true;
    bool hideFaces = false, deleteFaces = false;
};

ElementPlayState Element(const Inputs& in) {
    ElementPlayState e;
    e.removedByGroup = in.removedByGroup;
    e.inPlayRange = in.inPlayRange;
    e.notStarted = in.notStarted;
    return e;
}

// Fields not copied here keep the defaults of PlaybackSettings.
PlaybackSettings Settings(const Inputs& in) {
    PlaybackSettings s;
    s.hideFaces = in.hideFaces;
    s.deleteFaces = in.deleteFaces;
    return s;
}

} // namespace

TEST(ElementVisibility, OneRowPerRule) {
    struct Row {
        const char* rule;
        Inputs in;
        ElementVisibility expected;
    };
    // The rows fix the order of the tests: delete group first, then play range, then stored flag.
    // An element that is out of range and also stored hidden is therefore removed as kOutOfRange,
    // and hideFaces has no say.
    const Row rows[] = {
        {"in range and visible in the cache", {}, {kShown, kPlaying}},
        {"visible in the cache: the hide settings do nothing", {.hideFaces = true, .deleteFaces = true}, {kShown, kPlaying}},
        {"a delete group removes it", {.removedByGroup = true}, {kRemoved, kRemovedByGroup}},
        {"the group wins over the range", {.removedByGroup = true, .inPlayRange = false}, {kRemoved, kRemovedByGroup}},
        {"out of range after the end", {.inPlayRange = false}, {kRemoved, kOutOfRange}},
        {"out of range before the start", {.inPlayRange = false, .notStarted = true}, {kRemoved, kNotStarted}},
        {"the range wins over the stored flag",
         {.inPlayRange = false, .storedVisible = false, .hideFaces = true},
         {kRemoved, kOutOfRange}},
        {"not started but held: shown", {.notStarted = true}, {kShown, kPlaying}},
        {"stored hidden under Delete Faces", {.storedVisible = false, .deleteFaces = true}, {kRemoved, kStoredHidden}},
        {"stored hidden: deleting wins over hiding",
         {.storedVisible = false, .hideFaces = true, .deleteFaces = true},
         {kRemoved, kStoredHidden}},
        {"stored hidden under Hide Faces", {.storedVisible = false, .hideFaces = true}, {kHidden, kStoredHidden}},
        {"stored hidden, neither: shown", {.storedVisible = false}, {kShown, kStoredHidden}},
    };
    for (const Row& r : rows) {
        const ElementVisibility v = DecideVisibility(Element(r.in), Settings(r.in), r.in.storedVisible);
        EXPECT_EQ(v.presence, r.expected.presence) << r.rule;
        EXPECT_EQ(v.reason, r.expected.reason) << r.rule;
    }
}

TEST(ElementVisibility, MaterialFollowsPresence) {
    struct Row {
        const char* rule;
        Presence presence;
        int32_t override, renderMatID;
        bool applyMatID;
        int32_t expected;
    };
    // A removed element gets -1 whatever else is set. Otherwise a group's override wins, and the
    // render's ID is used on hidden elements only: with override 7 and render ID 5 a hidden
    // element gets 7, without the override 5.
    const Row rows[] = {
        {"nothing applies", kShown, -1, 5, true, -1},
        {"a group's override on a shown element", kShown, 7, -1, false, 7},
        {"a group's override on a hidden element, over the render's", kHidden, 7, 5, true, 7},
        {"no material on a removed element", kRemoved, 7, 5, true, -1},
        {"the render's Set Mat ID on a hidden element", kHidden, -1, 5, true, 5},
        {"Set Mat ID off", kHidden, -1, 5, false, -1},
        {"Set Mat ID without an ID", kHidden, -1, -1, true, -1},
        {"Set Mat ID leaves shown elements alone", kShown, -1, 5, true, -1},
    };
    for (const Row& r : rows) {
        ElementPlayState e;
        e.matIDOverride = r.override;
        // In these rows -1 stands for no override, so the flag must stay off for it.
        e.matIDOverrideSet = r.override >= 0;
        PlaybackSettings s;
        s.applyMatID = r.applyMatID;
        s.matID = r.renderMatID;
        EXPECT_EQ(DecideMaterial({r.presence, kPlaying}, e, s), r.expected) << r.rule;
    }
}

TEST(ElementVisibility, ExplodeKeys) {
    struct Row {
        const char* rule;
        Presence presence;
        bool notStarted;
        int32_t inORT;
        bool hidden, gone;
    };
    // Hidden covers more than gone: a removed element that has not started is hidden but may still
    // appear, so it must not count as gone. A shown one that has not started is hidden under
    // kOrtHide and not under kOrtHold.
    const Row rows[] = {
        {"shown", kShown, false, kOrtHide, false, false},
        {"hidden in the mesh", kHidden, false, kOrtHold, true, false},
        {"removed after it started: gone", kRemoved, false, kOrtHold, true, true},
        {"removed before it started: waits", kRemoved, true, kOrtHide, true, false},
        {"shown but not started under Hide", kShown, true, kOrtHide, true, false},
        {"not started under Hold", kShown, true, kOrtHold, false, false},
    };
    for (const Row& r : rows) {
        ElementPlayState e;
        e.notStarted = r.notStarted;
        PlaybackSettings s;
        s.inORT = r.inORT;
        const ElementVisibility v{r.presence, kPlaying};
        EXPECT_EQ(KeyedHidden(v, e, s), r.hidden) << r.rule;
        EXPECT_EQ(Gone(v, e), r.gone) << r.rule;
    }
}

TEST(ElementVisibility, SettingsTreatStoredHiddenElements) {
    struct Row {
        const char* rule;
        StoredHiddenTreatment got, expected;
    };
    // The viewport arguments are hide, delete and playing. While playing, delete is ignored and
    // hide alone decides, so (true, true, true) hides where (true, true, false) deletes.
    const Row rows[] = {
        {"viewport: delete wins", ViewportTreatment(true, true, false), {false, true}},
        {"viewport: while playing only hidden", ViewportTreatment(true, true, true), {true, false}},
        {"viewport: hide only", ViewportTreatment(true, false, false), {true, false}},
        {"viewport: playing, neither", ViewportTreatment(false, true, true), {false, false}},
        {"render: deleted", RenderTreatment(false), {false, true}},
        {"render: Don't Delete shows it", RenderTreatment(true), {false, false}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got.hideFaces, r.expected.hideFaces) << r.rule;
        EXPECT_EQ(r.got.deleteFaces, r.expected.deleteFaces) << r.rule;
    }
}
